// VolumeCommands: the browser window's commands that add, update, rename and delete volumes,
// and its lookups from a tree key to its volume.
//
// An object binds the commands to the application context and one browser window (both
// borrowed; they must outlive it); the hooks make one per command. Each command that changes
// the catalogue first closes the search window and gives up when the user keeps a running
// search. The catalogue and the drive table are the context's. Main thread only.
#pragma once

#include <QString>

class QWidget;

namespace korvane {

class AppContext;
class LogicalDrive;
class frmMain;
struct BrowserHooks;

// Waits until `drive` can be read: while it cannot, asks Retry/Cancel (titled AppName, owned
// by `parent`). False when the user cancels.
bool CheckDriveReady(AppContext &ctx, LogicalDrive &drive, QWidget *parent = nullptr);

class VolumeCommands {
public:
    VolumeCommands(AppContext &ctx, frmMain &main) : m_ctx(ctx), m_main(main) {}

    void File_VolAdd();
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
    Decision decide(qint32 &id, QString &description, const QString &letter, const QString &label);
    bool askCopy(qint32 &id);
    bool hasNode(qint32 id) const;
    QString nodeText(const QString &key) const;
    void recorded(qint32 id, const QString &description, int type);

    bool closeSearch() const;

    AppContext &m_ctx;
    frmMain &m_main;
};

// Plugs the volume commands and the explorer's drive hooks into the browser, on the
// context's catalogue and drive table.
void connectVolumeCommands(AppContext &ctx, BrowserHooks &hooks);

} // namespace korvane
