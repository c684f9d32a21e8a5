/*
 * Turns change notices on a mount table into signals about single disks. A notice only restarts a
 * short timer; when that runs out, rescan() lists the drive table, compares the listing with
 * m_known and emits one signal per difference. The mount table is only the trigger here, while the
 * drive table supplies the facts. m_known and m_watch are the state kept between calls, set by
 * start() and emptied by stop(). matchDisk() stands apart and looks a drive up in a catalogue.
 */
#include "core/drives/MountWatcher.h"

#include "core/db/VolumeRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace korvane {

namespace {
const char kKernelTable[] = "/proc/self/mountinfo";
// Each notice starts the wait afresh: notices at 0, 150 and 300 ms give one rescan at about 500
// ms.
const int kSettleMs = 200; // mounts come in bursts (a disk with several partitions)
} // namespace

QString mountTablePath()
{
    const QString injected = qEnvironmentVariable("KORVANE_MOUNT_TABLE");
    return injected.isEmpty() ? QString::fromLatin1(kKernelTable) : injected;
}

QByteArray readMountTable()
{
    QFile f(mountTablePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll(); // a proc file: size() is 0, readAll reads to the end
}

QList<DiskChange> diskChanges(const QList<platform::DriveInfo> &before, const QList<platform::DriveInfo> &after)
{
    // The label does not count, so a relabelled disk is no change. With D at serial 5 before and
    // serial 9 after, the result is D/5 disappeared, then D/9 appeared.
    auto same = [](const platform::DriveInfo &a, const platform::DriveInfo &b) {
        return a.letter == b.letter && a.root == b.root && a.serial == b.serial;
    };
    auto in = [&](const platform::DriveInfo &d, const QList<platform::DriveInfo> &list) {
        return std::any_of(list.begin(), list.end(), [&](const platform::DriveInfo &o) { return same(d, o); });
    };
    QList<DiskChange> out;
    for (const platform::DriveInfo &d : before)
        if (!in(d, after))
            out.append({false, d});
    for (const platform::DriveInfo &d : after)
        if (!in(d, before))
            out.append({true, d});
    return out;
}

CatalogueMatch matchDisk(db::Database &db, const platform::DriveInfo &drive, bool update, int updateMethod)
{
    CatalogueMatch m;
    std::optional<db::VolumeRecord> v;
    // Serial 0 is never looked up, so such a drive matches nothing here. With updates on, a method
    // other than 0 or 1 also finds nothing.
    if (!update || updateMethod == 0) {
        if (drive.serial != 0)
            v = db::ReadVolumeRow(db, qint32(drive.serial));
    } else if (updateMethod == 1) {
        const auto list = db::ListVolumesByLabel(db, drive.label, QString(QChar(drive.letter)));
        if (list && !list->isEmpty())
            v = list->first();
    }
    if (!v)
        return m;
    m.found = true;
    m.volId = v->VolID;
    m.description = v->VolName;
    m.recorded = v->VolDateInsertion;
    return m;
}

// The kernel's table signals a change as POLLPRI on an open descriptor; a plain file is
// watched with its folder, since a test or a script replaces it by a rename.
struct MountWatcher::Watch {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QFileSystemWatcher> files;
    QTimer settle;
    ~Watch()
    {
        // The notifier goes while its descriptor is still open, since it must not watch a closed
        // or reused number.
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

MountWatcher::MountWatcher(platform::DriveTable &table, const QString &mountTable, QObject *parent)
    : QObject(parent), m_table(table), m_path(mountTable)
{
}

MountWatcher::~MountWatcher() = default;

bool MountWatcher::isRunning() const { return m_watch != nullptr; }

QList<platform::DriveInfo> MountWatcher::listDisks()
{
    QList<platform::DriveInfo> out;
    for (char l : m_table.letters())
        if (const auto d = m_table.drive(l); d && !d->mapped)
            out.append(*d);
    return out;
}

bool MountWatcher::start()
{
    stop();
    auto w = std::make_unique<Watch>();
    w->settle.setSingleShot(true);
    w->settle.setInterval(kSettleMs);
    connect(&w->settle, &QTimer::timeout, this, &MountWatcher::rescan);
    const QByteArray path = QFile::encodeName(m_path);
    struct statfs sf;
    if (::statfs(path.constData(), &sf) == 0 && sf.f_type == PROC_SUPER_MAGIC) {
        w->fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (w->fd < 0)
            return false;
        w->notifier = std::make_unique<QSocketNotifier>(w->fd, QSocketNotifier::Exception);
        // The timer lives inside the heap-allocated Watch, so this pointer stays good when w is
        // moved into m_watch below.
        QTimer *settle = &w->settle;
        connect(w->notifier.get(), &QSocketNotifier::activated, this, [settle] { settle->start(); });
    } else {
        // The file may come later: its folder is watched for it.
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!QFileInfo(folder).isDir())
            return false;
        w->files = std::make_unique<QFileSystemWatcher>();
        if (QFileInfo(m_path).isFile())
            w->files->addPath(m_path);
        w->files->addPath(folder);
        QFileSystemWatcher *files = w->files.get();
        QTimer *settle = &w->settle;
        auto changed = [this, files, settle] {
            if (!files->files().contains(m_path) && QFileInfo(m_path).isFile())
                files->addPath(m_path); // replaced by a rename: watch the new file
            settle->start();
        };
        connect(files, &QFileSystemWatcher::fileChanged, this, changed);
        connect(files, &QFileSystemWatcher::directoryChanged, this, changed);
    }
    // Listed after the watch is set up, so a disk mounted in between is either in this listing or
    // brings a notice. m_watch is set last: a failed start leaves isRunning() false.
    m_known = listDisks();
    m_watch = std::move(w);
    return true;
}

void MountWatcher::stop()
{
    // The settle timer goes with the Watch, so a rescan still waiting is dropped.
    m_watch.reset();
    m_known.clear();
}

void MountWatcher::rescan()
{
    if (m_watch && m_watch->fd >= 0) {
        // Reading the descriptor to its end acknowledges the change.
        char buf[4096];
        ::lseek(m_watch->fd, 0, SEEK_SET);
        while (::read(m_watch->fd, buf, sizeof buf) > 0) {
        }
    }
    const QList<platform::DriveInfo> now = listDisks();
    const QList<DiskChange> changes = diskChanges(m_known, now);
    // Stored before the signals, so a slot that calls rescan() compares with this listing and does
    // not report the same changes again.
    m_known = now;
    for (const DiskChange &c : changes) {
        if (c.appeared)
            emit diskAppeared(c.drive);
        else
            emit diskDisappeared(c.drive);
    }
}

} // namespace korvane
