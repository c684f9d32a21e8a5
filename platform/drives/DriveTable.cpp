/*
 * Works out which letter stands for which file system or folder, and describes the drive behind
 * it. A setting named by the bare letter maps that letter to a folder and wins over mounted disks.
 * For the rest, candidates() reduces the mount table to one entry per file system and assign()
 * gives these letters, storing new choices in the settings. describe() then fills a DriveInfo,
 * with the user's overrides applied last. letters(), drive() and mapFolder() work from the current
 * mount table, so even a query can write a remembered letter.
 */
#include "platform/drives/DriveTable.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// rdev of every device named in a /dev/disk/by-* folder -> the link's name.
QHash<dev_t, QByteArray> linksByDevice(const char *folder)
{
    // A folder that cannot be opened gives an empty map, and looking up a device in it then yields
    // an empty name.
    QHash<dev_t, QByteArray> map;
    DIR *d = ::opendir(folder);
    if (!d)
        return map;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st;
        // Flag 0 makes fstatat follow the link, so st_rdev is the number of the disk it points to.
        if (::fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISBLK(st.st_mode))
            map.insert(st.st_rdev, decodeUdevName(QByteArray(e->d_name)));
    }
    ::closedir(d);
    return map;
}

// Asks the source's device node first, because a file system such as btrfs is mounted under an
// anonymous number that is not its disk's and would match no link in /dev/disk.
dev_t deviceOf(const MountEntry &m)
{
    struct stat st;
    if (m.source.startsWith("/dev/") && ::stat(m.source.constData(), &st) == 0 && S_ISBLK(st.st_mode))
        return st.st_rdev;
    return makedev(m.major, m.minor);
}

bool isDirectory(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char kFirstAuto = 'D';

} // namespace

DriveTable::DriveTable(DriveSettings &settings, MountSource mounts, DeviceProbe probe, VolumeIdProbe volumeIds)
    : m_settings(settings), m_mounts(std::move(mounts)), m_probe(std::move(probe)), m_volumeIds(std::move(volumeIds))
{
}

// Reads the setting named letter plus suffix, such as "DLabel". A blank value counts as not set,
// so clearing a setting is enough to drop a mapping or an override.
std::optional<QString> DriveTable::key(char letter, const char *suffix) const
{
    auto v = m_settings.value(QString(QChar(letter)) + QString::fromLatin1(suffix));
    if (v && v->trimmed().isEmpty())
        return std::nullopt;
    return v;
}

QList<DriveTable::Candidate> DriveTable::candidates()
{
    const QList<MountEntry> all = parseMountInfo(m_mounts());
    // A mount point mounted over again shows only the last mount.
    QHash<QByteArray, int> lastAt;
    for (int i = 0; i < all.size(); ++i)
        lastAt.insert(all[i].mountPoint, i);
    QList<MountEntry> visible;
    // Hiding is judged before virtual mounts are dropped, so a virtual file system mounted on top
    // still hides the disk mount beneath it.
    for (int i = 0; i < all.size(); ++i)
        if (lastAt.value(all[i].mountPoint) == i && !isVirtualFileSystem(all[i]))
            visible.append(all[i]);
    // One letter per file system: bind mounts of it are folders of that drive. The root
    // mount, then the mount of the whole file system, then the first one wins.
    auto rank = [](const MountEntry &m) { return m.mountPoint == "/" ? 0 : m.root == "/" ? 1 : 2; };
    QHash<quint64, int> best;
    for (int i = 0; i < visible.size(); ++i) {
        // Packs the device number into one key: 8:1 becomes 0x0000000800000001.
        const quint64 dev = (quint64(visible[i].major) << 32) | visible[i].minor;
        auto it = best.find(dev);
        if (it == best.end())
            best.insert(dev, i);
        else if (rank(visible[i]) < rank(visible[*it]))
            *it = i;
    }
    // Read only when a device cannot be: one link per label, so of two disks with the same
    // label only one has it there.
    std::optional<QHash<dev_t, QByteArray>> uuids, labels;
    QList<Candidate> out;
    for (int i = 0; i < visible.size(); ++i) {
        const quint64 dev = (quint64(visible[i].major) << 32) | visible[i].minor;
        if (best.value(dev) != i)
            continue;
        Candidate c;
        c.mount = visible[i];
        c.facts = m_probe ? m_probe(c.mount.major, c.mount.minor) : DeviceFacts{};
        // Entries with major 0 and no /dev/ source, such as network shares and RAM disks, keep an
        // empty UUID and label; identityOf then builds on source or mount point.
        if (c.mount.major != 0 || c.mount.source.startsWith("/dev/")) {
            if (auto ids = m_volumeIds ? m_volumeIds(c.mount.source, c.mount.major, c.mount.minor) : std::nullopt) {
                c.uuid = ids->uuid;
                c.label = ids->label;
            } else {
                // Both folders are read at most once per call, when the first disk needs them, and
                // serve the disks after it.
                if (!uuids) {
                    uuids = linksByDevice("/dev/disk/by-uuid");
                    labels = linksByDevice("/dev/disk/by-label");
                }
                const dev_t rdev = deviceOf(c.mount);
                c.uuid = uuids->value(rdev);
                c.label = labels->value(rdev);
            }
        }
        c.identity = identityOf(c.mount, c.uuid);
        out.append(c);
    }
    // A fixed order makes the choice of new letters depend on the mount points, not on the order
    // in which things were mounted.
    std::sort(out.begin(), out.end(),
              [](const Candidate &a, const Candidate &b) { return a.mount.mountPoint < b.mount.mountPoint; });
    return out;
}

// Gives letters in three rounds: fixed places for the root and floppies, then letters remembered
// from earlier runs, then free letters for new disks. Mapped letters are skipped throughout. The
// result comes out in letter order, since it is read from a QMap.
QList<std::pair<char, DriveTable::Candidate>> DriveTable::assign()
{
    QList<Candidate> pool = candidates();
    QMap<char, Candidate> taken;
    auto mapped = [&](char l) { return key(l, "").has_value(); };

    QList<Candidate> rest;
    char floppy = 'A';
    for (const Candidate &c : pool) {
        // The root file system takes C without storing it. If the user mapped C to a folder, the
        // root joins the rest and gets a letter like other disks.
        if (c.mount.mountPoint == "/" && !mapped('C'))
            taken.insert('C', c);
        else if (isFloppy(c.mount, c.facts) && floppy <= 'B' && !mapped(floppy))
            taken.insert(floppy++, c);
        else
            rest.append(c);
    }
    // Several letters can remember one identity (two copies of a disk share their UUID): each
    // disk takes the next of them, so no run has to give out a letter again.
    QHash<QByteArray, QList<char>> remembered;
    for (char l = kFirstAuto; l <= 'Z'; ++l)
        if (auto id = key(l, "Device"))
            remembered[id->toUtf8()].append(l);

    QList<Candidate> fresh;
    // Remembered disks are settled before new ones, so a new disk cannot take a letter that
    // belongs to one present now. If D and F both remember the same identity, the first such disk
    // gets D and the second F.
    for (const Candidate &c : rest) {
        char l = 0;
        for (char r : remembered.value(c.identity))
            if (!l && !mapped(r) && !taken.contains(r))
                l = r;
        if (l)
            taken.insert(l, c);
        else
            fresh.append(c);
    }
    for (const Candidate &c : fresh) {
        char chosen = 0;
        // The first round leaves alone letters remembered for absent disks, so that those find
        // their letter again when they return.
        for (char l = kFirstAuto; l <= 'Z' && !chosen; ++l)
            if (!mapped(l) && !taken.contains(l) && !key(l, "Device"))
                chosen = l;
        // Out of letters: take one remembered for a disk that is not here now.
        for (char l = kFirstAuto; l <= 'Z' && !chosen; ++l)
            if (!mapped(l) && !taken.contains(l))
                chosen = l;
        // With D to Z all used, the remaining disks get no letter and do not show up as drives.
        if (!chosen)
            break;
        taken.insert(chosen, c);
        // Written at once, under a key such as "EDevice", so the next call already finds the disk
        // among the remembered ones. When the letter came from the second loop, this replaces the
        // absent disk's entry.
        m_settings.setValue(QString(QChar(chosen)) + QStringLiteral("Device"), QString::fromUtf8(c.identity));
    }
    QList<std::pair<char, Candidate>> list;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        list.append({it.key(), it.value()});
    return list;
}

// A mapped letter is listed even when its folder does not exist; drive() then reports it with
// rootExists false.
QList<char> DriveTable::letters()
{
    QList<char> out;
    const auto auto_ = assign();
    for (char l = 'A'; l <= 'Z'; ++l) {
        if (key(l, "").has_value()) {
            out.append(l);
            continue;
        }
        for (const auto &p : auto_)
            if (p.first == l)
                out.append(l);
    }
    return out;
}

void DriveTable::applyOverrides(DriveInfo &info) const
{
    const char l = info.letter;
    if (auto v = key(l, "Label"))
        info.label = *v;
    if (auto v = key(l, "FileSystem"))
        info.fileSystem = *v;
    // The serial is read as hex of at most 8 characters: "1234ABCD" is taken, while "1234-ABCD"
    // does not parse and leaves the drive's own serial in place.
    if (auto v = key(l, "Serial")) {
        bool ok = false;
        const uint s = v->trimmed().toUInt(&ok, 16);
        if (ok && v->trimmed().size() <= 8)
            info.serial = s;
    }
    if (auto v = key(l, "Type")) {
        bool ok = false;
        const int t = v->trimmed().toInt(&ok);
        // The type can be overridden only while the root exists, so a mapping to a missing folder
        // keeps showing DriveNoRoot.
        if (ok && t >= 0 && t <= 6 && info.rootExists)
            info.type = t;
    }
}

// With overrides false it reports what the file system itself says; folderSerial needs that, so a
// serial the user typed in does not leak into its hash.
DriveInfo DriveTable::describe(char letter, const Candidate &c, bool overrides) const
{
    DriveInfo info;
    info.letter = letter;
    info.root = c.mount.mountPoint;
    info.rootExists = true;
    info.device = QString::fromLocal8Bit(c.mount.source);
    info.fileSystem = QString::fromLocal8Bit(c.mount.fsType);
    info.label = QString::fromLocal8Bit(c.label);
    info.type = driveTypeOf(c.mount, c.facts);
    if (auto s = c.uuid.isEmpty() ? std::nullopt : serialFromUuid(c.mount.fsType, c.uuid)) {
        info.serial = *s;
    } else {
        struct statvfs sv;
        // If statvfs fails, the id is 0 and fallbackSerial hashes the names of the mount instead.
        const std::uint64_t fsid = ::statvfs(c.mount.mountPoint.constData(), &sv) == 0 ? sv.f_fsid : 0;
        info.serial = fallbackSerial(fsid, c.mount);
    }
    if (overrides)
        applyOverrides(info);
    return info;
}

// Finds the mount that holds a folder. Unlike candidates() it looks through the whole mount table,
// because the folder may lie in a bind mount or a virtual file system that has no letter of its
// own. Returns nullopt when no mount matches.
std::optional<DriveTable::Candidate> DriveTable::holderOf(const QByteArray &root)
{
    struct statx sx;
    // statx can succeed without filling in the mount id, so the mask is checked before the id is
    // trusted to pick the mount.
    const bool haveMnt = ::statx(AT_FDCWD, root.constData(), 0, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID);
    const QList<MountEntry> all = parseMountInfo(m_mounts());
    std::optional<Candidate> holder;
    for (const MountEntry &m : all) {
        const bool match = haveMnt ? m.id == int(sx.stx_mnt_id)
                                   : (root == m.mountPoint || root.startsWith(m.mountPoint));
        if (match) {
            Candidate c;
            c.mount = m;
            c.facts = m_probe ? m_probe(m.major, m.minor) : DeviceFacts{};
            holder = c;
            if (haveMnt)
                break;
        }
    }
    // The UUID and label are borrowed from the candidate with the same device number. When there
    // is none, both stay empty and the serial comes from fallbackSerial.
    if (holder)
        for (const Candidate &c : candidates())
            if (c.mount.major == holder->mount.major && c.mount.minor == holder->mount.minor) {
                holder->uuid = c.uuid;
                holder->label = c.label;
            }
    return holder;
}

// Describes a letter mapped to a folder. device keeps the text as set, while root holds the
// cleaned path in the file system's encoding. A missing folder is still described, with type
// DriveNoRoot.
DriveInfo DriveTable::describeMapping(char letter, const QString &folder)
{
    DriveInfo info;
    info.letter = letter;
    info.mapped = true;
    info.root = QFile::encodeName(QDir::cleanPath(folder));
    info.device = folder;
    info.rootExists = isDirectory(info.root);
    info.type = DriveNoRoot;
    if (info.rootExists) {
        // The drive shows what the file system holding the folder says about itself.
        if (const auto holder = holderOf(info.root)) {
            // Only four fields are taken over: root, device and mapped must go on describing the
            // folder and not the mount that holds it.
            const DriveInfo under = describe(letter, *holder);
            info.fileSystem = under.fileSystem;
            info.label = under.label;
            info.serial = under.serial;
            info.type = under.type;
        } else {
            info.type = DriveFixed;
        }
    }
    // describe() applied the overrides already when there was a holder; again is harmless.
    applyOverrides(info);
    return info;
}

// Accepts either case; anything outside A to Z gives nullopt. The mapping is tested first, so a
// mapped letter does not run assign().
std::optional<DriveInfo> DriveTable::drive(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = char(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return std::nullopt;
    if (auto folder = key(letter, ""))
        return describeMapping(letter, *folder);
    for (const auto &p : assign())
        if (p.first == letter)
            return describe(letter, p.second);
    return std::nullopt;
}

// Stores the label as the user's override without touching the disk. A blank label is read back as
// unset, so the file system's own label shows again.
void DriveTable::setLabel(char letter, const QString &label)
{
    if (letter >= 'a' && letter <= 'z')
        letter = char(letter - 'a' + 'A');
    m_settings.setValue(QString(QChar(letter)) + QStringLiteral("Label"), label);
}

// Derives a serial for a folder from its file system and inode, so two folders on one disk
// normally get different numbers. 0 means the path is not a reachable folder.
std::uint32_t DriveTable::folderSerial(const QByteArray &folder)
{
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    // The file system's own serial (from its UUID where it has one) survives a reboot and a
    // move of the disk to another port; st_dev does not.
    const auto holder = holderOf(folder);
    // The letter 0 is a placeholder: with overrides off, describe() just copies it and reads no
    // settings.
    const std::uint64_t fs = holder ? describe(0, *holder, false).serial : std::uint64_t(st.st_dev);
    std::uint32_t h = 2166136261u; // FNV-1a over the file system's serial and the inode
    for (std::uint64_t v : {fs, std::uint64_t(st.st_ino)})
        for (int i = 0; i < 8; ++i) {
            // Takes the bytes lowest first by shifting, so the result does not depend on the
            // machine's byte order: 0x1234 feeds in 0x34, 0x12 and six zeros.
            h ^= std::uint8_t(v >> (8 * i));
            h *= 16777619u;
        }
    return h ? h : 1; // 0 would make every add a new volume
}

// Gives a folder a letter of its own, or returns the one it already has. A relative path is taken
// from the current folder. nullopt means the path is not a reachable folder or no letter is free.
std::optional<char> DriveTable::mapFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QByteArray path = QFile::encodeName(clean);
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    // Compares device and inode, so a folder reached through a symbolic link is recognised as the
    // one already mapped. A mapped folder that cannot be read now is compared by its path.
    auto sameFolder = [&](const QString &mapped) {
        const QByteArray other = QFile::encodeName(QDir::cleanPath(mapped));
        struct stat ost;
        if (::stat(other.constData(), &ost) == 0)
            return ost.st_dev == st.st_dev && ost.st_ino == st.st_ino;
        return other == path;
    };
    // Starts at A, since the user may have mapped A, B or C by hand; new letters begin at D.
    for (char l = 'A'; l <= 'Z'; ++l)
        if (const auto mapped = key(l, ""); mapped && sameFolder(*mapped))
            return l;

    QList<char> present;
    // assign() also records letters for new disks, so the settings tested below already reflect
    // the disks present.
    for (const auto &p : assign())
        present.append(p.first);
    char chosen = 0;
    // A letter the settings say anything about (a remembered disk, the user's label or serial
    // for it) is taken while another is free.
    auto untouched = [this](char l) {
        for (const char *suffix : {"", "Device", "Label", "Serial", "Type", "FileSystem"})
            if (key(l, suffix))
                return false;
        return true;
    };
    for (char l = kFirstAuto; l <= 'Z' && !chosen; ++l)
        if (untouched(l) && !present.contains(l))
            chosen = l;
    for (char l = kFirstAuto; l <= 'Z' && !chosen; ++l) // out of letters: one of an absent disk
        if (!key(l, "") && !present.contains(l))
            chosen = l;
    if (!chosen)
        return std::nullopt;
    const QString name = QFileInfo(clean).fileName();
    const QString prefix{QChar(chosen)};
    // "/home/music" is labelled "music"; the root folder has no last part, so its whole path is
    // used.
    m_settings.setValue(prefix + QStringLiteral("Label"), name.isEmpty() ? clean : name);
    // Stored as eight hex digits with leading zeros, 0x1A2B as "00001A2B", the form applyOverrides
    // reads. The number is fixed now, so the drive keeps it even if the folder is later replaced.
    m_settings.setValue(prefix + QStringLiteral("Serial"),
                        QStringLiteral("%1").arg(folderSerial(path), 8, 16, QChar(u'0')).toUpper());
    m_settings.setValue(prefix, clean); // last: the letter appears only once it is complete
    return chosen;
}

// Expresses the size in signed 32-bit fields. A block of 4096 bytes becomes 8 sectors of 512; a
// block size that is not a multiple of 512 is reported as a single sector of that size.
std::optional<VolumeSpace> DriveTable::space(const QByteArray &root)
{
    struct statvfs sv;
    if (root.isEmpty() || ::statvfs(root.constData(), &sv) != 0)
        return std::nullopt;
    std::uint64_t cluster = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
    std::uint64_t sector = (cluster % 512 == 0 && cluster) ? 512 : cluster;
    std::uint64_t perCluster = sector ? cluster / sector : 0;
    std::uint64_t total = sv.f_blocks, avail = sv.f_bavail;
    // Halves the counts while doubling the cluster, which keeps the total size but for the odd
    // cluster lost in a halving: 4,000,000,000 clusters of 8 sectors become 2,000,000,000 of 16.
    // The second test keeps perCluster within 32 bits; the caps below catch what is still too
    // large.
    while (total > std::uint64_t(INT32_MAX) && perCluster < std::uint64_t(INT32_MAX / 2)) {
        perCluster *= 2;
        total /= 2;
        avail /= 2;
    }
    VolumeSpace s;
    s.bytesPerSector = std::int32_t(sector);
    s.sectorsPerCluster = std::int32_t(perCluster);
    s.totalClusters = std::int32_t(std::min<std::uint64_t>(total, INT32_MAX));
    s.freeClusters = std::int32_t(std::min<std::uint64_t>(avail, INT32_MAX));
    return s;
}

// Reads one entry instead of just testing that the folder exists, so a medium that opens but
// cannot be read counts as not ready.
bool DriveTable::isReady(const QByteArray &root)
{
    if (root.isEmpty())
        return false;
    const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns fd and closedir closes it; only when fdopendir fails must fd be
    // closed here.
    DIR *d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    // readdir returns null both at the end and on an error; clearing errno first tells an empty
    // folder, which is ready, from a failed read.
    errno = 0;
    const bool ok = ::readdir(d) != nullptr || errno == 0;
    ::closedir(d);
    return ok;
}

} // namespace platform
