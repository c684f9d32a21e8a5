/*
 * Decides from a mount entry what kind of drive it makes. Type names and mount points sort out the
 * virtual and network file systems, driveTypeOf combines them with the DeviceFacts that
 * probeDevice reads from sysfs, and the remaining functions derive the serial number and the
 * identity text. There is no shared mutable state; the type sets are built on first use and then
 * only read.
 */
#include "platform/drives/DriveRules.h"

#include <QFile>
#include <QSet>

#include <cctype>
#include <climits>
#include <cstdlib>

namespace platform {

namespace {

const QSet<QByteArray> &virtualTypes()
{
    static const QSet<QByteArray> s{
        "proc",      "sysfs",           "cgroup",      "cgroup2",    "devpts",     "devtmpfs", "mqueue",
        "debugfs",   "tracefs",         "securityfs",  "pstore",     "bpf",        "configfs", "fusectl",
        "hugetlbfs", "autofs",          "binfmt_misc", "efivarfs",   "rpc_pipefs", "nfsd",     "nsfs",
        "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "fuse.doc",
    };
    return s;
}

const QSet<QByteArray> &networkTypes()
{
    static const QSet<QByteArray> s{
        "nfs",
        "nfs4",
        "cifs",
        "smb3",
        "smbfs",
        "ncpfs",
        "afs",
        "ceph",
        "glusterfs",
        "9p",
        "lustre",
        "gpfs",
        "beegfs",
        "orangefs",
        "davfs",
        "coda",
        "fuse.sshfs",
        "fuse.rclone",
        "fuse.s3fs",
        "fuse.davfs2",
        "fuse.curlftpfs",
        "fuse.glusterfs",
        "fuse.gcsfuse",
        "fuse.cephfs",
        "fuse.smbnetfs",
        "fuse.afpfs",
        "fuse.goofys",
    };
    return s;
}

// The slash is added before comparing, so "/dev/shm" is under "/dev" but "/devices" is not.
bool under(const QByteArray &path, const char *folder)
{
    const QByteArray f(folder);
    return path == f || path.startsWith(f + '/');
}

// Matches /dev/ plus the prefix plus at least one digit and nothing else: with "fd", "/dev/fd0"
// matches, while "/dev/fd" and "/dev/fd0a" do not.
bool deviceNamed(const QByteArray &source, const char *prefix)
{
    const QByteArray p = QByteArray("/dev/") + prefix;
    if (!source.startsWith(p) || source.size() == p.size())
        return false;
    for (int i = p.size(); i < source.size(); ++i)
        if (source[i] < '0' || source[i] > '9')
            return false;
    return true;
}

QByteArray readSmall(const QByteArray &path)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Trimmed because sysfs ends its values with a newline, and probeDevice compares with a bare
    // "1". A file that cannot be opened reads as empty.
    return f.read(64).trimmed();
}

} // namespace

bool isVirtualFileSystem(const MountEntry &m)
{
    if (virtualTypes().contains(m.fsType))
        return true;
    if (m.fsType == "tmpfs" || m.fsType == "ramfs") {
        // The system's own RAM folders; the user's RAM disks live elsewhere.
        if (m.mountPoint == "/tmp" || under(m.mountPoint, "/dev") || under(m.mountPoint, "/sys")
            || under(m.mountPoint, "/proc"))
            return true;
        // "/run/user/1000" is the system's and gets no letter, while a RAM disk at
        // "/run/media/ram" keeps its place as a drive.
        if (under(m.mountPoint, "/run") && !m.mountPoint.startsWith("/run/media/"))
            return true;
    }
    return false;
}

bool isNetworkFileSystem(const MountEntry &m)
{
    if (networkTypes().contains(m.fsType))
        return true;
    // Other FUSE file systems are shares when their source names a host ("user@host:/path",
    // "//server/share", "scheme://...").
    if (m.fsType.startsWith("fuse.") || m.fsType == "fuse")
        return m.source.contains(':') || m.source.startsWith("//");
    return false;
}

bool isFloppy(const MountEntry &m, const DeviceFacts &facts) { return facts.floppy || deviceNamed(m.source, "fd"); }

// The order of the tests matters. An optical drive may also carry the removable flag or hang on
// USB, so it is recognised before the removable test; a hard disk attached through USB counts as
// removable.
int driveTypeOf(const MountEntry &m, const DeviceFacts &facts)
{
    if (isNetworkFileSystem(m))
        return DriveRemote;
    if (m.fsType == "iso9660" || m.fsType == "udf" || facts.optical || deviceNamed(m.source, "sr")
        || m.source == "/dev/cdrom")
        return DriveCdRom;
    if (m.fsType == "tmpfs" || m.fsType == "ramfs")
        return DriveRamDisk;
    if (isFloppy(m, facts) || facts.removable || facts.usb)
        return DriveRemovable;
    return DriveFixed;
}

// Keeps just the hex digits. "1234-ABCD" gives 0x1234ABCD; the NTFS value "01D2A3B4C5D6E7F8" gives
// 0xC5D6E7F8. An NTFS identifier that is not 16 digits long is read from its front like the
// others, and fewer than eight digits simply give a smaller number.
std::optional<std::uint32_t> serialFromUuid(const QByteArray &fsType, const QByteArray &uuid)
{
    QByteArray hex;
    for (char c : uuid)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
    if (hex.isEmpty())
        return std::nullopt;
    QByteArray digits;
    const bool ntfs = fsType == "ntfs" || fsType == "ntfs3" || fsType == "fuseblk";
    if (ntfs && hex.size() == 16)
        digits = hex.right(8); // Windows shows the low half of the 64-bit serial
    else
        digits = hex.left(8); // FAT's "1234-ABCD" is the serial itself; others: first 32 bits
    bool ok = false;
    const std::uint32_t v = static_cast<std::uint32_t>(digits.toULongLong(&ok, 16));
    if (!ok)
        return std::nullopt;
    return v;
}

std::uint32_t fallbackSerial(std::uint64_t fsid, const MountEntry &m)
{
    // Folds both halves of the id into 32 bits, so 0x0000000100000002 becomes 3 and a difference
    // in just one half still shows.
    if (fsid != 0)
        return static_cast<std::uint32_t>(fsid ^ (fsid >> 32));
    // FNV-1a: the same text gives the same number on every run and machine.
    std::uint32_t h = 2166136261u;
    // The zero bytes keep the fields apart; without them "ab" + "c" and "a" + "bc" would hash
    // alike. As the mount point takes part, the same source mounted elsewhere gets another number.
    const QByteArray text = m.fsType + '\0' + m.source + '\0' + m.mountPoint;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// DriveTable stores this text in the settings and compares it on later runs, so changing its form
// makes remembered letters stop matching. The UUID comes first because it does not depend on the
// device name or the mount point.
QByteArray identityOf(const MountEntry &m, const QByteArray &uuid)
{
    if (!uuid.isEmpty())
        return "uuid:" + uuid;
    if (isNetworkFileSystem(m))
        return "net:" + m.fsType + ':' + m.source;
    if (m.fsType == "tmpfs" || m.fsType == "ramfs")
        return "ram:" + m.mountPoint;
    return m.fsType + ':' + m.source + ':' + m.mountPoint;
}

DeviceFacts probeDevice(unsigned major, unsigned minor)
{
    DeviceFacts f;
    if (major == 0)
        return f; // anonymous devices: tmpfs, FUSE, network shares
    const QByteArray link = "/sys/dev/block/" + QByteArray::number(major) + ':' + QByteArray::number(minor);
    char resolved[PATH_MAX];
    // The link resolves to the device's folder in sysfs, whose full path names the buses it hangs
    // on; the USB test below relies on that.
    if (!::realpath(link.constData(), resolved))
        return f;
    QByteArray dev(resolved);
    // A partition's flags are on its disk, the folder above it.
    QByteArray removable = readSmall(dev + "/removable");
    if (removable.isEmpty() && QFile::exists(QString::fromLocal8Bit(dev + "/partition"))) {
        // From here dev is the whole disk, so for a partition such as sda1 the name tested below
        // is "sda".
        dev = dev.left(dev.lastIndexOf('/'));
        removable = readSmall(dev + "/removable");
    }
    f.removable = removable == "1";
    f.usb = dev.contains("/usb");
    const QByteArray name = dev.mid(dev.lastIndexOf('/') + 1);
    f.optical = major == 11 || name.startsWith("sr");
    f.floppy = major == 2 || name.startsWith("fd");
    return f;
}

QByteArray decodeUdevName(const QByteArray &name)
{
    QByteArray out;
    for (int i = 0; i < name.size(); ++i) {
        // The length test makes sure both digits are there: "My\x20Disk" becomes "My Disk", while
        // a cut-off "\x2" at the end is copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            bool ok = false;
            const int v = name.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                // With the loop's own step this passes all four characters of the escape.
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

} // namespace platform
