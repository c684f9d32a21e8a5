// VolumeCommands: the browser window's commands that add, update, rename and delete volumes,
// its lookups from a tree key to its volume, and the drive lookups of its explorer command.
//
// An object binds the commands to the application context and to the window they run over
// (both borrowed; they must outlive it); the wiring in ui/app makes one per command. The
// commands change the catalogue only through the context's Catalogue, whose signals move the
// browser's tree, list and selection and refresh the property sheets; what they read of a
// volume (description, type, drive letter, label) comes from the catalogue too. Each command
// that changes the catalogue first closes the search window and gives up when the user keeps
// a running search. The drive table is the context's. Main thread only.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace korvane {

class AppContext;
class LogicalDrive;

// The window the commands run over.
struct VolumeCommandHost {
    QWidget *window = nullptr;         // owns the dialogs and messages; its status panes show progress
    std::function<bool()> closeSearch; // false when the user keeps a running search; empty: no search window
};

// Waits until `drive` can be read: while it cannot, asks Retry/Cancel (titled AppName, owned
// by `parent`). False when the user cancels.
bool CheckDriveReady(AppContext &ctx, LogicalDrive &drive, QWidget *parent = nullptr);

class VolumeCommands {
public:
    VolumeCommands(AppContext &ctx, VolumeCommandHost host) : m_ctx(ctx), m_host(std::move(host)) {}

    void File_VolAdd();
    // The add command for the disk in `letter`, without the drive chooser first (a disk just
    // plugged in, a folder mapped to a letter); the another-volume question opens the chooser.
    void File_VolAddDrive(const QString &letter);
    // Maps `folder` (asked for with a folder dialog when "") to a drive letter as the user's
    // own mappings are, then adds that drive. The mapping stays for later updates.
    void File_VolAddFolder(const QString &folder = QString());
    void File_VolUpdate(const QString &lpKey);
    void File_VolRename(const QString &lpKey);
    void File_VolDelete(const QString &lpKey);

    // For the key of a tree node (volume or folder): the VolID of its volume (0 when the
    // key names no volume), and that volume's stored drive letter and label ("" when the
    // volume is not in the catalogue).
    qint32 z_GetDriveID(const QString &lpKey) const;
    QString z_GetDrive(const QString &lpKey) const;
    QString z_GetDriveReelName(const QString &lpKey) const;

private:
    enum class Decision { Record, Skip };
    void addFrom(QString letter);
    Decision decide(qint32 &id, QString &description, const QString &letter, const QString &label);
    bool askCopy(qint32 &id);
    bool hasVolume(qint32 id) const;
    qint32 newVolumeId() const;
    bool closeSearch() const;

    AppContext &m_ctx;
    VolumeCommandHost m_host;
};

// The explorer command's drive lookups: the ready check of a letter (false when the user
// cancels), the label of the disk now in it, the label stored for a volume key ("" for
// another key or a volume not in the catalogue), and the folder the letter stands for on
// this machine ("" when unknown).
bool waitDriveReady(AppContext &ctx, QWidget *parent, QChar letter);
QString driveLabel(AppContext &ctx, QChar letter);
QString storedLabel(AppContext &ctx, const QString &volumeKey);
QString driveFolder(AppContext &ctx, QChar letter);

} // namespace korvane
