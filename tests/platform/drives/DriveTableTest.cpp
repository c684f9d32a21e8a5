#include "platform/drives/DriveTable.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/statvfs.h>

using namespace platform;

namespace {

const QByteArray kSystem = "22 28 0:21 / /proc rw - proc proc rw\n"
                           "23 28 0:22 / /sys rw - sysfs sysfs rw\n"
                           "24 28 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
                           "26 24 0:24 / /dev/shm rw - tmpfs tmpfs rw\n"
                           "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
                           "30 28 0:30 / /run rw - tmpfs tmpfs rw\n";
const QByteArray kFloppy = "40 28 2:0 / /media/floppy rw - vfat /dev/fd0 rw\n";
const QByteArray kStick = "41 28 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n";
const QByteArray kStickBind = "42 28 8:17 /photos /home/me/photos rw - vfat /dev/sdb1 rw\n";
const QByteArray kRam = "43 28 0:45 / /mnt/ram rw - tmpfs ram rw\n";
const QByteArray kShare = "44 28 0:46 / /mnt/share rw - cifs //nas/share rw\n";

DeviceFacts facts(unsigned major, unsigned minor)
{
    DeviceFacts f;
    f.usb = major == 8 && minor == 17;
    return f;
}

struct Machine {
    QByteArray mounts;
    DriveTable table(DriveSettings &s)
    {
        return DriveTable(
            s, [this] { return mounts; }, facts);
    }
};

QString lettersOf(DriveTable &t)
{
    QString s;
    for (char l : t.letters())
        s += QChar(l);
    return s;
}

} // namespace

TEST(DriveTable, LettersFollowTheRulesAndVirtualFileSystemsGetNone)
{
    MemoryDriveSettings settings;
    Machine m{kSystem + kFloppy + kStick + kStickBind + kRam + kShare};
    DriveTable t = m.table(settings);
    EXPECT_EQ(lettersOf(t), "ACDEF"); // floppy, root, then by mount point: stick, ram, share
    EXPECT_EQ(t.drive('A')->type, DriveRemovable);
    EXPECT_EQ(t.drive('C')->root, QByteArray("/"));
    EXPECT_EQ(t.drive('D')->root, QByteArray("/media/stick"));
    EXPECT_EQ(t.drive('D')->device, "/dev/sdb1");
    EXPECT_EQ(t.drive('D')->fileSystem, "vfat");
    EXPECT_EQ(t.drive('D')->type, DriveRemovable);
    EXPECT_EQ(t.drive('E')->root, QByteArray("/mnt/ram"));
    EXPECT_EQ(t.drive('E')->type, DriveRamDisk);
    EXPECT_EQ(t.drive('F')->type, DriveRemote);
    EXPECT_EQ(t.drive('f')->letter, 'F'); // either case names the drive
    EXPECT_FALSE(t.drive('G').has_value());
}

TEST(DriveTable, ALetterKeepsNamingItsDiskAcrossRuns)
{
    MemoryDriveSettings settings;
    Machine m{kSystem + kStick + kRam};
    {
        DriveTable t = m.table(settings);
        EXPECT_EQ(lettersOf(t), "CDE");
    }
    // Next run: the stick is out, a share is new. The RAM disk stays E:, the share does not
    // take the stick's D:, and the stick gets D: back when it returns.
    m.mounts = kSystem + kRam + kShare;
    {
        DriveTable t = m.table(settings);
        EXPECT_EQ(lettersOf(t), "CEF");
        EXPECT_EQ(t.drive('E')->root, QByteArray("/mnt/ram"));
        EXPECT_EQ(t.drive('F')->root, QByteArray("/mnt/share"));
    }
    m.mounts = kSystem + kShare + kStick + kRam;
    DriveTable t = m.table(settings);
    EXPECT_EQ(lettersOf(t), "CDEF");
    EXPECT_EQ(t.drive('D')->root, QByteArray("/media/stick"));
}

// Settings that count their writes.
struct CountingSettings final : DriveSettings {
    std::optional<QString> value(const QString &key) const override { return inner.value(key); }
    void setValue(const QString &key, const QString &value) override
    {
        ++writes;
        inner.setValue(key, value);
    }
    MemoryDriveSettings inner;
    int writes = 0;
};

TEST(DriveTable, ListingAgainGivesOutNoLetterEvenForTwoDisksOfOneIdentity)
{
    // The same share mounted twice: two file systems that remember the same identity.
    CountingSettings settings;
    Machine m{kSystem + kShare + "45 28 0:47 / /mnt/share2 rw - cifs //nas/share rw\n" + kStick};
    {
        DriveTable t = m.table(settings);
        EXPECT_EQ(lettersOf(t), "CDEF");
    }
    EXPECT_EQ(settings.writes, 3); // D:, E: and F: given out once
    for (int run = 0; run < 2; ++run) {
        DriveTable t = m.table(settings);
        EXPECT_EQ(lettersOf(t), "CDEF");
        EXPECT_EQ(t.drive('D')->root, QByteArray("/media/stick"));
        EXPECT_EQ(t.drive('E')->root, QByteArray("/mnt/share"));
        EXPECT_EQ(t.drive('F')->root, QByteArray("/mnt/share2"));
    }
    EXPECT_EQ(settings.writes, 3);
}

TEST(DriveTable, WhenLettersRunOutAnAbsentDisksLetterIsReused)
{
    MemoryDriveSettings settings;
    for (char l = 'D'; l <= 'Z'; ++l)
        settings.values[QString(QChar(l)) + "Device"] = QStringLiteral("ram:/gone/%1").arg(QChar(l));
    Machine m{kSystem + kRam};
    DriveTable t = m.table(settings);
    EXPECT_EQ(lettersOf(t), "CD");
    EXPECT_EQ(settings.values.value("DDevice"), "ram:/mnt/ram");
}

TEST(DriveTable, MappingsWinAndOverridesSayWhatTheSystemCannot)
{
    QTemporaryDir dir;
    MemoryDriveSettings settings;
    settings.values["D"] = dir.path();
    settings.values["DLabel"] = "FIXTURE";
    settings.values["DSerial"] = "A1B2C3D4";
    settings.values["DType"] = "5";
    settings.values["DFileSystem"] = "CDFS";
    settings.values["Q"] = dir.path() + "/missing";
    settings.values["R"] = dir.path();
    settings.values["RSerial"] = "not hex";
    settings.values["RType"] = "9";
    Machine m{kSystem + kStick};
    DriveTable t = m.table(settings);
    EXPECT_EQ(lettersOf(t), "CDEQR"); // the stick moved to E:
    EXPECT_EQ(t.drive('E')->root, QByteArray("/media/stick"));

    const DriveInfo d = *t.drive('D');
    EXPECT_TRUE(d.mapped);
    EXPECT_TRUE(d.rootExists);
    EXPECT_EQ(d.root, QFile::encodeName(dir.path()));
    EXPECT_EQ(d.device, dir.path());
    EXPECT_EQ(d.label, "FIXTURE");
    EXPECT_EQ(d.serial, 0xA1B2C3D4u);
    EXPECT_EQ(d.type, DriveCdRom);
    EXPECT_EQ(d.fileSystem, "CDFS");

    const DriveInfo q = *t.drive('Q');
    EXPECT_FALSE(q.rootExists);
    EXPECT_EQ(q.type, DriveNoRoot);

    // Bad values are ignored: R shows what the folder's file system says.
    const DriveInfo r = *t.drive('R');
    EXPECT_NE(r.type, 9);
    EXPECT_GE(r.type, DriveRemovable);
    EXPECT_NE(r.serial, 0u);
}

TEST(DriveTable, RealMappingDescribesTheFileSystemHoldingTheFolder)
{
    QTemporaryDir dir;
    MemoryDriveSettings settings;
    settings.values["M"] = dir.path();
    DriveTable t(settings);
    const DriveInfo d = *t.drive('M');
    EXPECT_FALSE(d.fileSystem.isEmpty());
    const DriveInfo again = *t.drive('M');
    EXPECT_EQ(d.serial, again.serial); // stable
}

TEST(DriveTable, SpaceInTheClusterModelAndReadiness)
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const auto s = DriveTable::space(root);
    ASSERT_TRUE(s.has_value());
    struct statvfs sv;
    ASSERT_EQ(::statvfs(root.constData(), &sv), 0);
    const double total = double(s->sectorsPerCluster) * s->bytesPerSector * s->totalClusters;
    EXPECT_NEAR(total, double(sv.f_blocks) * sv.f_frsize, double(s->sectorsPerCluster) * s->bytesPerSector);
    EXPECT_EQ(s->bytesPerSector, 512);
    EXPECT_TRUE(DriveTable::isReady(root));
    EXPECT_FALSE(DriveTable::isReady(root + "/missing"));
    EXPECT_FALSE(DriveTable::space(root + "/missing").has_value());
}
