#include "platform/drives/DriveTable.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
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
    // What each device major:minor says about itself; a device not in it cannot be read.
    std::function<std::optional<VolumeIds>(unsigned major, unsigned minor)> volumes = {};
    DriveTable table(DriveSettings &s)
    {
        return DriveTable(
            s, [this] { return mounts; }, facts,
            [this](const QByteArray &, unsigned major, unsigned minor) {
                return volumes ? volumes(major, minor) : std::nullopt;
            });
    }
};

// mkfs.ext4 on a regular file makes a real file system without root; skipped without it.
QByteArray ext4Image(const QTemporaryDir &dir, const char *name, const char *label, const char *uuid)
{
    const QString mkfs = QStandardPaths::findExecutable("mkfs.ext4").isEmpty()
                             ? QStandardPaths::findExecutable("mkfs.ext4", {"/usr/sbin", "/sbin"})
                             : QStandardPaths::findExecutable("mkfs.ext4");
    if (mkfs.isEmpty())
        return {};
    const QString image = dir.filePath(name);
    QFile f(image);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(4 << 20))
        return {};
    f.close();
    QProcess p;
    p.start(mkfs, {"-q", "-F", "-L", label, "-U", uuid, image});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QFile::encodeName(image);
}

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

// Two disks with one label: udev keeps one by-label link for both, the devices themselves
// tell each its own label and serial.
TEST(DriveTable, TwoDisksWithTheSameLabelEachHaveTheirLabelAndSerial)
{
    QTemporaryDir dir;
    const QByteArray first = ext4Image(dir, "a.img", "BACKUP", "0a1b2c3d-1111-4222-8333-444455556666");
    const QByteArray second = ext4Image(dir, "b.img", "BACKUP", "f0e1d2c3-aaaa-4bbb-8ccc-ddddeeeeffff");
    if (first.isEmpty() || second.isEmpty())
        GTEST_SKIP() << "mkfs.ext4 cannot make an image here";
    MemoryDriveSettings settings;
    Machine m{kSystem + kStick + "45 28 8:33 / /media/stick2 rw - ext4 /dev/sdc1 rw\n"};
    m.volumes = [&](unsigned major, unsigned minor) -> std::optional<VolumeIds> {
        if (major == 8 && minor == 17)
            return probeVolumeAt(first);
        if (major == 8 && minor == 33)
            return probeVolumeAt(second);
        return std::nullopt;
    };
    DriveTable t = m.table(settings);
    ASSERT_EQ(lettersOf(t), "CDE");
    EXPECT_EQ(t.drive('D')->label, "BACKUP");
    EXPECT_EQ(t.drive('E')->label, "BACKUP");
    EXPECT_EQ(t.drive('D')->serial, 0x0A1B2C3Du);
    EXPECT_EQ(t.drive('E')->serial, 0xF0E1D2C3u);
    // Each letter is remembered by its own disk's identity.
    EXPECT_EQ(settings.value("DDevice").value_or(QString()), "uuid:0a1b2c3d-1111-4222-8333-444455556666");
    EXPECT_EQ(settings.value("EDevice").value_or(QString()), "uuid:f0e1d2c3-aaaa-4bbb-8ccc-ddddeeeeffff");
}

TEST(DriveTable, ADeviceThatCannotBeReadFallsBackToADerivedSerial)
{
    MemoryDriveSettings settings;
    Machine m{kSystem + kStick};
    m.volumes = [](unsigned, unsigned) -> std::optional<VolumeIds> { return std::nullopt; };
    DriveTable t = m.table(settings);
    // No such device here, so no link names it either: no label, a derived serial.
    const auto d = t.drive('D');
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->label.isEmpty());
    EXPECT_NE(d->serial, 0u);
    EXPECT_EQ(t.drive('D')->serial, d->serial);
}

TEST(VolumeProbe, ReadsTheLabelAndUuidOfAFileSystemImage)
{
    QTemporaryDir dir;
    const QByteArray image = ext4Image(dir, "fs.img", "MY DISK", "12345678-9abc-4def-8123-456789abcdef");
    if (image.isEmpty())
        GTEST_SKIP() << "mkfs.ext4 cannot make an image here";
    const auto ids = probeVolumeAt(image);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->label, "MY DISK");
    EXPECT_EQ(ids->uuid, "12345678-9abc-4def-8123-456789abcdef");

    // Read, but holding no file system: no label, no UUID, and not a failure.
    QFile blank(dir.filePath("blank.img"));
    ASSERT_TRUE(blank.open(QIODevice::WriteOnly) && blank.resize(1 << 20));
    blank.close();
    const auto none = probeVolumeAt(QFile::encodeName(blank.fileName()));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->label.isEmpty() && none->uuid.isEmpty());

    // Nothing to open, or not a block device: nothing to tell.
    EXPECT_FALSE(probeVolumeAt(QFile::encodeName(dir.filePath("missing.img"))));
    EXPECT_FALSE(probeVolumeIds("//nas/share", 0, 46));
    EXPECT_FALSE(cachedVolumeIds(QFile::encodeName(dir.filePath("missing.img"))));
}

TEST(DriveTable, AFolderIsMappedOnceToTheFirstFreeLetter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("photos/2024") && QDir(dir.path()).mkpath("music"));
    MemoryDriveSettings settings;
    settings.values["EDevice"] = "uuid:absent-disk"; // remembered for a disk that is out
    settings.values["F"] = dir.filePath("music");
    settings.values["GLabel"] = "MINE"; // the user's name for whatever disk gets G:
    Machine m{kSystem + kStick};        // the stick takes D:
    DriveTable t = m.table(settings);

    const QString photos = dir.filePath("photos");
    ASSERT_EQ(t.mapFolder(photos), 'H');
    EXPECT_EQ(settings.values.value("H"), photos);
    EXPECT_EQ(settings.values.value("HLabel"), "photos");
    EXPECT_EQ(settings.values.value("GLabel"), "MINE");
    const DriveInfo g = *t.drive('H');
    EXPECT_TRUE(g.mapped);
    EXPECT_EQ(g.label, "photos");
    EXPECT_NE(g.serial, 0u);

    // The same folder however it is written, and the folder already mapped by the user,
    // keep their letters and add no key.
    const auto keys = settings.values;
    for (const QString &same : {photos + "/", photos + "/2024/..", dir.filePath("./photos")})
        EXPECT_EQ(t.mapFolder(same), 'H') << same.toStdString();
    EXPECT_EQ(t.mapFolder(dir.filePath("music")), 'F');
    EXPECT_EQ(settings.values, keys);

    // Another folder gets another letter and another serial; a file or nothing gets none.
    ASSERT_EQ(t.mapFolder(dir.filePath("photos/2024")), 'I');
    EXPECT_NE(t.drive('I')->serial, g.serial);
    QFile file(dir.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_FALSE(t.mapFolder(dir.filePath("file")));
    EXPECT_FALSE(t.mapFolder(dir.filePath("missing")));
}

TEST(DriveTable, AMappedFolderKeepsItsSerialAndIsNotReadyOnceRemoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("backup"));
    const QString backup = dir.filePath("backup");
    MemoryDriveSettings settings;
    DriveTable t(settings);
    const auto letter = t.mapFolder(backup);
    ASSERT_TRUE(letter);
    const DriveInfo before = *t.drive(*letter);
    EXPECT_TRUE(DriveTable::isReady(before.root));

    // Another run, with the mapping's serial forgotten, derives the same serial again.
    MemoryDriveSettings fresh;
    DriveTable other(fresh);
    ASSERT_TRUE(other.mapFolder(backup));
    EXPECT_EQ(other.drive(*other.mapFolder(backup))->serial, before.serial);

    ASSERT_TRUE(QDir(backup).removeRecursively());
    const auto after = t.drive(*letter);
    ASSERT_TRUE(after); // the letter stays, as a drive that is not ready
    EXPECT_FALSE(after->rootExists);
    EXPECT_FALSE(DriveTable::isReady(after->root));
    EXPECT_TRUE(t.letters().contains(*letter));
}
