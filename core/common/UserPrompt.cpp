#include "core/common/UserPrompt.h"

#include <QFileInfo>
#include <QStringList>

namespace korvane {

namespace {

class DefaultPrompt final : public UserPrompt {
public:
    MsgAnswer message(QObject *, const MessageRequest &r) override
    {
        return buttonAnswer(r.buttons, r.defaultButton);
    }
    std::optional<QString> fileDialog(QObject *, const FileDialogRequest &) override
    {
        return std::nullopt;
    }
};

DefaultPrompt g_default;
UserPrompt *g_prompt = &g_default;

} // namespace

UserPrompt &prompt() { return *g_prompt; }

UserPrompt *setPrompt(UserPrompt *p)
{
    UserPrompt *old = g_prompt == &g_default ? nullptr : g_prompt;
    g_prompt = p ? p : &g_default;
    return old;
}

MsgAnswer MsgBox(QObject *parent, const QString &text, MsgButtons buttons, MsgIcon icon,
                 const QString &title, int defaultButton)
{
    return prompt().message(parent, MessageRequest{text, title, buttons, icon, defaultButton});
}

namespace {

const QList<MsgAnswer> &buttonSet(MsgButtons buttons)
{
    using A = MsgAnswer;
    static const QList<A> sets[] = {
        {A::Ok},
        {A::Ok, A::Cancel},
        {A::Abort, A::Retry, A::Ignore},
        {A::Yes, A::No, A::Cancel},
        {A::Yes, A::No},
        {A::Retry, A::Cancel},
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
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        QString desc = parts[i];
        // Descriptions often already show their patterns: "Korvane (*.vdb)".
        const qsizetype paren = desc.indexOf(u'(');
        if (paren > 0)
            desc = desc.left(paren).trimmed();
        out << QStringLiteral("%1 (%2)").arg(desc, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

QString withDefaultExtension(const QString &path, const QString &defaultExt)
{
    if (path.isEmpty() || defaultExt.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + u'.' + defaultExt;
}

} // namespace korvane
