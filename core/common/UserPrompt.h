// UserPrompt: the one seam through which the program asks the user something.
//
// Message boxes and file dialogs of every window go through the PromptSeam of the
// application context. The windowed front end installs the Qt dialogs into it; tests install
// a scripted answerer. The data layer never calls it: it reports failures and the window
// decides what to show.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace korvane {

enum class MsgButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgAnswer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageRequest {
    QString text;
    QString title;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    int defaultButton = 1; // 1 = first button, 2 = second, 3 = third
};

// Flags of the file dialogs, with the meanings the windows rely on.
enum FileDialogFlag : unsigned {
    OverwritePrompt = 0x2, // confirm before replacing an existing file
    HideReadOnly = 0x4,
    PathMustExist = 0x800,  // the folder typed must exist
    FileMustExist = 0x1000, // only existing files may be chosen
};

struct FileDialogRequest {
    enum Kind { Open, Save, Folder } kind = Open; // Folder: an existing folder, no filter
    QString title;
    QString filter;     // "Korvane (*.vdb)|*.vdb": description|patterns pairs
    QString fileName;   // proposed name or path
    QString defaultExt; // added when the typed name has no extension, e.g. "vdb"
    QString initialDir;
    unsigned flags = 0;
};

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    virtual MsgAnswer message(QObject *parent, const MessageRequest &request) = 0;
    // The chosen full path, or nullopt when the user cancelled.
    virtual std::optional<QString> fileDialog(QObject *parent, const FileDialogRequest &request) = 0;
};

// The seam itself: it answers through the prompt installed in it. Until one is installed,
// every question is answered with the request's default button and every file dialog is
// cancelled.
class PromptSeam final : public UserPrompt {
public:
    MsgAnswer message(QObject *parent, const MessageRequest &request) override;
    std::optional<QString> fileDialog(QObject *parent, const FileDialogRequest &request) override;
    // Installs `p` (not owned; nullptr restores the defaults) and returns the previous one.
    UserPrompt *install(UserPrompt *p);

private:
    UserPrompt *m_installed = nullptr;
};

// Shorthand for a message box.
MsgAnswer MsgBox(UserPrompt &prompt, QObject *parent, const QString &text, MsgButtons buttons, MsgIcon icon,
                 const QString &title, int defaultButton = 1);

// The answer a button of a set stands for, by position from 1; the first for an
// out-of-range position.
MsgAnswer buttonAnswer(MsgButtons buttons, int position);
// How many buttons the set has.
int buttonCount(MsgButtons buttons);

// Converts "Desc|*.a;*.b|Desc2|*.c" into Qt's "Desc (*.a *.b);;Desc2 (*.c)" filter text.
QString qtFilter(const QString &vbFilter);

// Adds `.defaultExt` to a file name that has no extension of its own.
QString withDefaultExtension(const QString &path, const QString &defaultExt);

} // namespace korvane
