// frmDlg: the three file questions of the program, through the given prompt.
//
// Each returns the chosen full path, or "" when the user cancels or the answer breaks a
// flag's rule (FileMustExist, PathMustExist). A name typed without extension comes back
// with the default extension. Confirming the replacement of an existing file
// (OverwritePrompt) is the dialog's part. Nothing is kept between calls. The dialog starts in
// `folder`, by default StartFolder("").
#pragma once

#include <QString>

class QWidget;

namespace korvane {

class UserPrompt;

class frmDlg {
public:
    // The folder of the open catalogue `currentFile`, else the user's documents folder (never
    // the program's own, which may not be writable).
    static QString StartFolder(const QString &currentFile);

    static QString FileNew(UserPrompt &prompt, QWidget *frmParent, const QString &titre, const QString &filter,
                           const QString &fileName, const QString &defaultext, unsigned flags,
                           const QString &folder = {});
    static QString FileOpen(UserPrompt &prompt, QWidget *frmParent, const QString &titre, const QString &filter,
                            const QString &fileName, const QString &defaultext, unsigned flags,
                            const QString &folder = {});
    static QString FileExport(UserPrompt &prompt, QWidget *frmParent, const QString &titre, const QString &filter,
                              const QString &fileName, const QString &defaultext, unsigned flags,
                              const QString &folder = {});
};

} // namespace korvane
