/*
 * Turns the program's message and file requests into modal Qt dialogs, and what the user did back
 * into the caller's terms. Both kinds find their owner window through the same lookup and block
 * until the dialog closes. For a message, one list of answers drives the buttons, the Escape
 * choice and the way from the click back to an answer. A file request yields one path, or nothing
 * on a cancel or a failed folder check.
 */
#include "ui/common/QtUserPrompt.h"

#include "core/app/AppState.h"
#include "ui/common/FormStyle.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

namespace korvane {

namespace {

// QT_LOGGING_RULES=korvane.prompt.info=true names each box as it opens, for scripts that
// drive the program.
Q_LOGGING_CATEGORY(lcPrompt, "korvane.prompt", QtWarningMsg)

QMessageBox::StandardButton standardButton(MsgAnswer a)
{
    switch (a) {
    case MsgAnswer::Ok: return QMessageBox::Ok;
    case MsgAnswer::Cancel: return QMessageBox::Cancel;
    case MsgAnswer::Abort: return QMessageBox::Abort;
    case MsgAnswer::Retry: return QMessageBox::Retry;
    case MsgAnswer::Ignore: return QMessageBox::Ignore;
    case MsgAnswer::Yes: return QMessageBox::Yes;
    case MsgAnswer::No: return QMessageBox::No;
    }
    // Reached only by a value outside the enumeration; with no default label, the compiler can
    // warn about an enumerator left out.
    return QMessageBox::Ok;
}

QMessageBox::Icon icon(MsgIcon i)
{
    switch (i) {
    case MsgIcon::None: return QMessageBox::NoIcon;
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// A null or non-widget parent falls back to the active window, which can itself be null; the
// dialog then has no owner.
QWidget *widgetOf(QObject *o)
{
    if (auto *w = qobject_cast<QWidget *>(o))
        return w;
    return QApplication::activeWindow();
}

} // namespace

MsgAnswer QtUserPrompt::message(QObject *parent, const MessageRequest &r)
{
    QMessageBox box(widgetOf(parent));
    box.setIcon(icon(r.icon));
    box.setWindowTitle(r.title.isEmpty() ? m_state.AppName : r.title);
    box.setText(r.text);
    QList<MsgAnswer> answers;
    for (int pos = 1; pos <= buttonCount(r.buttons); ++pos)
        answers << buttonAnswer(r.buttons, pos);
    for (MsgAnswer a : answers)
        box.addButton(standardButton(a));
    box.setDefaultButton(standardButton(buttonAnswer(r.buttons, r.defaultButton)));
    // Escape answers Cancel if it is offered, otherwise No; with neither, Qt's own choice stands.
    if (answers.contains(MsgAnswer::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    else if (answers.contains(MsgAnswer::No))
        box.setEscapeButton(QMessageBox::No);
    qCInfo(lcPrompt).noquote() << "message box:" << r.text;
    if (!box.parentWidget()) {
        // Owned by no window (at start-up, over the centred splash): centred too, not in a corner.
        box.show(); // the box takes its size when shown
        centerOnScreen(&box);
    }
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (MsgAnswer a : answers)
        if (standardButton(a) == clicked)
            return a;
    // Reached when the click matches none of the offered answers: Cancel is preferred, then the
    // last button. The list must not be empty here.
    return answers.contains(MsgAnswer::Cancel) ? MsgAnswer::Cancel : answers.back();
}

std::optional<QString> QtUserPrompt::fileDialog(QObject *parent, const FileDialogRequest &r)
{
    if (r.kind == FileDialogRequest::Folder) {
        QFileDialog dlg(widgetOf(parent), r.title, r.initialDir);
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return std::nullopt;
        return dlg.selectedFiles().front();
    }
    QFileDialog dlg(widgetOf(parent), r.title, r.initialDir, qtFilter(r.filter));
    dlg.setAcceptMode(r.kind == FileDialogRequest::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Only opening with FileMustExist insists on an existing file; saving has to accept a new name
    // whatever the flags.
    dlg.setFileMode(r.kind == FileDialogRequest::Save || !(r.flags & FileMustExist) ? QFileDialog::AnyFile
                                                                                    : QFileDialog::ExistingFile);
    if (!r.defaultExt.isEmpty())
        dlg.setDefaultSuffix(r.defaultExt);
    // QFileDialog asks before overwriting by default, so a missing flag has to switch that off.
    if (!(r.flags & OverwritePrompt))
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
    if (!r.fileName.isEmpty())
        dlg.selectFile(r.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    QString path = withDefaultExtension(dlg.selectedFiles().front(), r.defaultExt);
    // Tests the folder, not the file: /data/new.txt passes when /data exists. A refusal looks the
    // same to the caller as a cancel.
    if ((r.flags & PathMustExist) && !QFileInfo(path).absoluteDir().exists())
        return std::nullopt;
    return path;
}

} // namespace korvane
