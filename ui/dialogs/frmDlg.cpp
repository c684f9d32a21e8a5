/*
 * Puts file questions to the user through the given prompt and checks the answers. The public
 * functions differ only in the kind of dialog they pass to ask(), which fills the request, applies
 * the default extension and enforces the flags. An empty string stands for both a cancelled dialog
 * and a refused answer, so callers cannot tell them apart.
 */
#include "ui/dialogs/frmDlg.h"

#include "core/common/UserPrompt.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

namespace korvane {

namespace {

QString ask(UserPrompt &prompt, FileDialogRequest::Kind kind, QWidget *parent, const QString &titre,
            const QString &filter, const QString &fileName, const QString &defaultext, unsigned flags,
            const QString &folder)
{
    FileDialogRequest r;
    r.initialDir = folder.isEmpty() ? frmDlg::StartFolder(QString()) : folder;
    r.kind = kind;
    r.title = titre;
    r.filter = filter;
    r.fileName = fileName;
    r.defaultExt = defaultext;
    r.flags = flags;
    const std::optional<QString> answer = prompt.fileDialog(parent, r);
    if (!answer || answer->isEmpty())
        return {};
    // The extension is added before the checks, so they test the name that is returned: "list"
    // with the default "txt" has to exist as "list.txt" under FileMustExist.
    const QString path = withDefaultExtension(*answer, defaultext);
    const QFileInfo info(path);
    if ((flags & PathMustExist) && !info.absoluteDir().exists())
        return {};
    // isFile() is also false for a folder, so choosing one is refused here.
    if ((flags & FileMustExist) && !info.isFile())
        return {};
    return info.absoluteFilePath();
}

} // namespace

QString frmDlg::StartFolder(const QString &currentFile)
{
    if (!currentFile.isEmpty()) {
        const QFileInfo info(currentFile);
        // Only the folder has to exist; the file itself may have been moved or deleted.
        if (info.absoluteDir().exists())
            return info.absolutePath();
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString frmDlg::FileNew(UserPrompt &prompt, QWidget *p, const QString &t, const QString &f, const QString &n,
                        const QString &e, unsigned flags, const QString &folder)
{
    return ask(prompt, FileDialogRequest::Save, p, t, f, n, e, flags, folder);
}

QString frmDlg::FileOpen(UserPrompt &prompt, QWidget *p, const QString &t, const QString &f, const QString &n,
                         const QString &e, unsigned flags, const QString &folder)
{
    return ask(prompt, FileDialogRequest::Open, p, t, f, n, e, flags, folder);
}

QString frmDlg::FileExport(UserPrompt &prompt, QWidget *p, const QString &t, const QString &f, const QString &n,
                           const QString &e, unsigned flags, const QString &folder)
{
    // The same request as FileNew; any difference between the two comes from the caller's
    // arguments.
    return ask(prompt, FileDialogRequest::Save, p, t, f, n, e, flags, folder);
}

} // namespace korvane
