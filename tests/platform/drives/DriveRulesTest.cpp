/*
 * Checks the rules that turn Linux mount information into Windows-style drives. Mount lines are
 * parsed into MountEntry values, and from such an entry, plus a few facts about the device, the
 * rules decide whether it gets a letter, its drive type, its serial number and the identity it is
 * remembered by. The inputs are literals, so no real disk or mount is needed.
 */
#include "platform/drives/DriveRules.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Builds an entry that shows its file system from the root. The default major number 8 is that of
// Linux sd disks; callers pass 0 for file systems without a block device.
MountEntry entry(const char *fsType, const char *source, const char *mountPoint, unsigned major = 8)
{
    MountEntry m;
    m.fsType = fsType;
    m.source = source;
    m.mountPoint = mountPoint;
    m.root = "/";
    m.major = major;
    return m;
}

} // namespace

TEST(DriveRules, MountInfoLinesAreParsedWithEscapes)
{
    // The second line has two optional fields, shared and master, before the lone dash. Their
    // number varies, so the type and source have to be found from the dash and not by a fixed
    // position.
    const QByteArray text = "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                            "61 28 8:17 / /media/me/My\\040Disk rw shared:5 master:1 - vfat /dev/sdb1 rw,uid=1000\n"
                            "garbage line\n";
    const auto list = parseMountInfo(text);
    // The line that does not parse is dropped without losing the others.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].id, 61);
    EXPECT_EQ(list[1].parentId, 28);
    EXPECT_EQ(list[1].major, 8u);
    EXPECT_EQ(list[1].minor, 17u);
    // \040 is the octal escape for a space in mount information.
    EXPECT_EQ(list[1].mountPoint, QByteArray("/media/me/My Disk"));
    EXPECT_EQ(list[1].fsType, QByteArray("vfat"));
    EXPECT_EQ(list[1].source, QByteArray("/dev/sdb1"));
}

TEST(DriveRules, TypesOfMountEntries)
{
    struct Case {
        MountEntry m;
        DeviceFacts facts;
        // Compared just for entries that get a letter; in the other rows it has no effect.
        int type;
        bool letter;
    };
    DeviceFacts none, removable, usb, optical;
    removable.removable = true;
    usb.usb = true;
    optical.optical = true;
    // The type can come from the file system (udf on a loop device is a CD-ROM), from the device
    // (ext4 on an optical drive is one too) or from the form of the source: an unknown fuse type
    // counts as remote when its source looks like host:/path. A tmpfs gets a letter by its place,
    // under /mnt, /home or /run/media but not at /run, /dev/shm or /tmp.
    const Case cases[] = {
        {entry("ext4", "/dev/sda2", "/"), none, DriveFixed, true},
        {entry("ext4", "/dev/sdb1", "/media/stick"), usb, DriveRemovable, true},
        {entry("vfat", "/dev/sdc1", "/media/card"), removable, DriveRemovable, true},
        {entry("vfat", "/dev/fd0", "/media/floppy", 2), none, DriveRemovable, true},
        {entry("iso9660", "/dev/sr0", "/media/cdrom", 11), none, DriveCdRom, true},
        {entry("udf", "/dev/loop3", "/mnt/dvd", 7), none, DriveCdRom, true},
        {entry("ext4", "/dev/sr1", "/mnt/odd", 11), optical, DriveCdRom, true},
        {entry("nfs4", "server:/export", "/mnt/nfs", 0), none, DriveRemote, true},
        {entry("cifs", "//nas/share", "/mnt/share", 0), none, DriveRemote, true},
        {entry("fuse.sshfs", "me@host:/home", "/mnt/ssh", 0), none, DriveRemote, true},
        {entry("fuse.mystery", "me@host:/x", "/mnt/x", 0), none, DriveRemote, true},
        {entry("fuse.encfs", "encfs", "/mnt/secret", 0), none, DriveFixed, true},
        {entry("tmpfs", "tmpfs", "/mnt/ram", 0), none, DriveRamDisk, true},
        {entry("ramfs", "ramfs", "/home/me/ram", 0), none, DriveRamDisk, true},
        {entry("tmpfs", "tmpfs", "/run/media/me/ram", 0), none, DriveRamDisk, true},
        {entry("tmpfs", "tmpfs", "/run", 0), none, DriveRamDisk, false},
        {entry("tmpfs", "tmpfs", "/dev/shm", 0), none, DriveRamDisk, false},
        {entry("tmpfs", "tmpfs", "/tmp", 0), none, DriveRamDisk, false},
        {entry("proc", "proc", "/proc", 0), none, DriveFixed, false},
        {entry("sysfs", "sysfs", "/sys", 0), none, DriveFixed, false},
        {entry("cgroup2", "cgroup2", "/sys/fs/cgroup", 0), none, DriveFixed, false},
        {entry("devpts", "devpts", "/dev/pts", 0), none, DriveFixed, false},
        {entry("autofs", "systemd-1", "/proc/sys/fs/binfmt_misc", 0), none, DriveFixed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.m.fsType + " " + c.m.mountPoint).toStdString());
        // Having a letter is the opposite of being virtual, hence the negation.
        EXPECT_EQ(!isVirtualFileSystem(c.m), c.letter);
        if (c.letter) {
            EXPECT_EQ(driveTypeOf(c.m, c.facts), c.type);
        }
    }
}

TEST(DriveRules, SerialNumbersFromUuids)
{
    struct Case {
        const char *fsType, *uuid;
        std::uint32_t serial;
    };
    // Which eight hexadecimal digits are used depends on the file system: both halves of a FAT id,
    // the last eight of an NTFS one, the first eight of an ext4 UUID. For iso9660 the date digits
    // are read as hexadecimal as they stand, so 2023-05-01 gives 0x20230501.
    const Case cases[] = {
        {"vfat", "1234-ABCD", 0x1234ABCDu},
        {"exfat", "A1B2-C3D4", 0xA1B2C3D4u},
        {"ntfs3", "2A6E3C1B6E3BE1E3", 0x6E3BE1E3u},   // the low half, as Windows shows it
        {"fuseblk", "2A6E3C1B6E3BE1E3", 0x6E3BE1E3u}, // ntfs-3g
        {"ext4", "b1f1e0a2-3c4d-4e5f-8a9b-0c1d2e3f4a5b", 0xB1F1E0A2u},
        {"iso9660", "2023-05-01-12-34-56-00", 0x20230501u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uuid);
        const auto s = serialFromUuid(c.fsType, c.uuid);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(*s, c.serial);
    }
    // Without a hexadecimal digit there is no serial, which is different from a serial of 0.
    EXPECT_FALSE(serialFromUuid("ext4", "----").has_value());
}

TEST(DriveRules, FallbackSerialIsStableAndNamesTheFileSystem)
{
    const MountEntry a = entry("tmpfs", "tmpfs", "/mnt/ram", 0);
    // Differs from the first entry in the mount point alone, which must be enough for another
    // serial when the kernel gives no id.
    const MountEntry b = entry("tmpfs", "tmpfs", "/mnt/ram2", 0);
    EXPECT_EQ(fallbackSerial(0, a), fallbackSerial(0, a));
    EXPECT_NE(fallbackSerial(0, a), fallbackSerial(0, b));
    // The upper half is 1 and the lower half 2, which combine to 3.
    EXPECT_EQ(fallbackSerial(0x0000000100000002ull, a), 3u); // the kernel's id folded to 32 bits
}

TEST(DriveRules, IdentitiesAndUdevNames)
{
    // A UUID is used whenever there is one, and the mount point plays no part, so the disk is
    // recognised wherever it is mounted.
    EXPECT_EQ(identityOf(entry("vfat", "/dev/sdb1", "/media/x"), "1234-ABCD"), QByteArray("uuid:1234-ABCD"));
    // Without a UUID a network share is known by its type and source, and a RAM disk, whose source
    // says nothing about it, by its mount point.
    EXPECT_EQ(identityOf(entry("nfs", "srv:/e", "/mnt/e", 0), ""), QByteArray("net:nfs:srv:/e"));
    EXPECT_EQ(identityOf(entry("tmpfs", "tmpfs", "/mnt/ram", 0), ""), QByteArray("ram:/mnt/ram"));
    // udev writes special characters as \x and two hexadecimal digits, unlike the octal form in
    // mount information.
    EXPECT_EQ(decodeUdevName("My\\x20Disk"), QByteArray("My Disk"));
}
