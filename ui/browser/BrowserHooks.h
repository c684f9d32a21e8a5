// BrowserHooks: the commands of the browser window that call into other windows.
//
// The property sheets, the search window, the options and export dialogs and the volume
// commands are separate windows. Each is reached through one hook here; a command whose
// hook is empty is shown disabled, never run as a silent no-op. Each browser window owns
// its hooks, given at construction; connectExternalCommands() in ui/app/ConnectCommands.cpp
// is the one place where the windows are plugged in.
#pragma once

#include <QString>
#include <functional>

namespace korvane {

class frmMain;

struct BrowserHooks {
    // CloseSearch: false when a search runs and the user keeps it. Empty: no search window
    // exists, so there is nothing to close.
    std::function<bool()> closeSearch;
    // CloseAll of the property-sheet manager. Empty: no sheet can be open. (The sheets of a
    // volume that changed follow the catalogue on their own.)
    std::function<void()> closeAllSheets;

    std::function<void(frmMain &, const QString &key)> showProperty; // View_Property
    std::function<void(frmMain &, qint32 volId)> showSearch;         // Util_Search
    std::function<void(frmMain &)> showDuplicates;                   // Util_Duplicates
    std::function<void(frmMain &, qint32 volId)> showSingleCopies;   // Util_SingleCopies
    std::function<bool(frmMain &)> showOptions;                      // Util_Options: true on OK
    // File_Export: the choice of volumes ("" when cancelled), then the writing of it into the
    // file the user named (which the writer opens, and refuses when it must).
    std::function<QString(frmMain &)> chooseExport;
    std::function<bool(frmMain &, const QString &choice, const QString &path)> writeExport;

    std::function<void(frmMain &)> volAdd;
    // File_VolAddFolder and a folder dropped on the window: "" asks for the folder.
    std::function<void(frmMain &, const QString &folder)> volAddFolder;
    std::function<void(frmMain &, const QString &key)> volDelete;
    std::function<void(frmMain &, const QString &key)> volUpdate;
    std::function<void(frmMain &, const QString &key)> volRename;

    // The explorer command needs the drives: a ready check (false when the user cancels),
    // the label of the disk now in the drive, the label stored for a volume key, and the
    // folder the drive letter stands for on this machine ("" when unknown).
    std::function<bool(frmMain &, QChar letter)> waitDriveReady;
    std::function<QString(QChar letter)> driveLabel;
    std::function<QString(const QString &volumeKey)> storedLabel;
    std::function<QString(QChar letter)> driveFolder;

    bool canExplore() const { return waitDriveReady && driveLabel && storedLabel && driveFolder; }
    bool canExport() const { return chooseExport && writeExport; }
};

} // namespace korvane
