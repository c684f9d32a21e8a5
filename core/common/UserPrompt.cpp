/*
 * Forwards questions to whichever prompt is installed in the PromptSeam, and holds helpers for
 * button sets, file filters and extensions. With nothing installed, message() takes its answer
 * from buttonAnswer(), so the button sets below also decide the unattended answers.
 */
#include "core/common/UserPrompt.h"

#include <QFileInfo>
#include <QStringList>

namespace korvane {

MsgAnswer PromptSeam::message(QObject *parent, const MessageRequest &r)
{
    return m_installed ? m_installed->message(parent, r) : buttonAnswer(r.buttons, r.defaultButton);
}

std::optional<QString> PromptSeam::fileDialog(QObject *parent, const FileDialogRequest &r)
{
    return m_installed ? m_installed->fileDialog(parent, r) : std::nullopt;
}

UserPrompt *PromptSeam::install(UserPrompt *p)
{
    UserPrompt *old = m_installed;
    m_installed = p;
    return old;
}

MsgAnswer MsgBox(UserPrompt &prompt, QObject *parent, const QString &text, MsgButtons buttons, MsgIcon icon,
                 const QString &title, int defaultButton)
{
    return prompt.message(parent, MessageRequest{text, title, buttons, icon, defaultButton});
}

namespace {

const QList<MsgAnswer> &buttonSet(MsgButtons buttons)
{
    using A = MsgAnswer;
    // Indexed by the value of MsgButtons, so the order must follow that enum. Within a set the
    // order fixes the positions: YesNo at 2 is No.
    static const QList<A> sets[] = {
        {A::Ok},         {A::Ok, A::Cancel},    {A::Abort, A::Retry, A::Ignore}, {A::Yes, A::No, A::Cancel},
        {A::Yes, A::No}, {A::Retry, A::Cancel},
    };
    return sets[static_cast<int>(buttons)];
}

} // namespace

int buttonCount(MsgButtons buttons) { return int(buttonSet(buttons).size()); }

MsgAnswer buttonAnswer(MsgButtons buttons, int position)
{
    const auto &set = buttonSet(buttons);
    if (position < 1 || position > set.size())
        return set.front();
    return set[position - 1];
}

QString qtFilter(const QString &vbFilter)
{
    const QStringList parts = vbFilter.split(u'|');
    QStringList out;
    // Steps through description and pattern pairs; a last part without a partner is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        QString desc = parts[i];
        // Descriptions often already show their patterns: "Korvane (*.vdb)".
        const qsizetype paren = desc.indexOf(u'(');
        // Cut so that the patterns do not appear twice; a description that begins with the
        // parenthesis is kept whole.
        if (paren > 0)
            desc = desc.left(paren).trimmed();
        out << QStringLiteral("%1 (%2)").arg(desc, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

QString withDefaultExtension(const QString &path, const QString &defaultExt)
{
    // With vdb as the default, list becomes list.vdb, while list.txt keeps its own extension.
    if (path.isEmpty() || defaultExt.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + u'.' + defaultExt;
}

} // namespace korvane
