// MountWatcher: notices the disks that come and go in the drive table while it runs.
//
// It watches the mount table (the kernel's table through POLLPRI; a plain file, as tests and
// the KORVANE_MOUNT_TABLE variable give, through file-change notices on it and its folder, so
// it may be replaced or come later), and on each change
// lists the drive table again and reports every disk that appeared or disappeared since the
// last listing, the drive table's rules deciding what is a disk (no kernel or system file
// systems; the user's folder mappings are not disks that come and go). The drives present at
// start() are taken as known. Reports come on the thread of the watcher, a fraction of a
// second after the change, so that a burst of mounts is listed once. It borrows the drive
// table for its whole life; it never writes a catalogue.
#pragma once

#include "platform/drives/DriveTable.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

namespace korvane {

namespace db {
class Database;
}

// The mount table the program reads: KORVANE_MOUNT_TABLE when set, else the kernel's.
QString mountTablePath();
// The text of the mount table at mountTablePath(), "" when it cannot be read.
QByteArray readMountTable();

struct DiskChange {
    bool appeared = false; // else it disappeared
    platform::DriveInfo drive;
};

// What changed between two listings of the drive table: a letter that now holds another
// disk (another root or serial) is the old one disappearing and the new one appearing.
QList<DiskChange> diskChanges(const QList<platform::DriveInfo> &before, const QList<platform::DriveInfo> &after);

// The volume of a catalogue that a disk is, found as adding a volume finds it: by serial
// number (update method 0, and whenever updates are off), or by label and drive letter
// (method 1; the first of several).
struct CatalogueMatch {
    bool found = false;
    qint32 volId = 0;
    QString description;
    QDateTime recorded;
};
CatalogueMatch matchDisk(db::Database &db, const platform::DriveInfo &drive, bool update, int updateMethod);

class MountWatcher final : public QObject {
    Q_OBJECT
public:
    MountWatcher(platform::DriveTable &table, const QString &mountTable, QObject *parent = nullptr);
    ~MountWatcher() override;

    // Lists the drives present now and watches from then on; false when the mount table
    // cannot be watched.
    bool start();
    void stop();
    bool isRunning() const;
    // Lists the drive table again now and reports what changed.
    void rescan();

signals:
    void diskAppeared(const platform::DriveInfo &drive);
    void diskDisappeared(const platform::DriveInfo &drive);

private:
    QList<platform::DriveInfo> listDisks();
    struct Watch;

    platform::DriveTable &m_table;
    QString m_path;
    QList<platform::DriveInfo> m_known;
    std::unique_ptr<Watch> m_watch;
};

} // namespace korvane
