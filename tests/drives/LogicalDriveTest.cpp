/*
 * Maps drive letters to temporary folders through a settings file and checks what a LogicalDrive
 * then reports. The settings go through the store to the drive table, and the drive asks that
 * table after init or setLetter has chosen a letter. The tests therefore write their keys first
 * and pick the letter afterwards.
 */
#include "core/drives/LogicalDrive.h"
#include "core/drives/DriveSettingsStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvane;

namespace {

// Letters mapped to fixture folders through a settings file of the test's own.
class LogicalDriveTest : public ::testing::Test {
protected:
    // The declaration order matters: the store needs the folder's path, and each later member is
    // built on the one before it.
    QTemporaryDir dir;
    SettingsStore store{dir.path() + "/Korvane/Korvane.ini"};
    DriveSettingsStore settings{store};
    platform::DriveTable table{settings};

    // The key is the bare letter; the type, label, serial and file system use the letter plus a
    // suffix, as in KLabel.
    void map(const QString &letter, const QString &folder) { store.write("Drives", letter, folder); }
    void set(const QString &key, const QString &value) { store.write("Drives", key, value); }
};

} // namespace

TEST_F(LogicalDriveTest, LettersAndTheFloppyRule)
{
    map("A", dir.path());
    set("AType", "2");
    map("D", dir.path());
    set("DType", "2");
    LogicalDrive d(table);
    d.init("a");
    EXPECT_EQ(d.Letter(), "a");
    // init keeps the small letter while setLetter raises it, so the same drive reads as type 2
    // first and as type 1 afterwards. D with the same setting stays 2.
    EXPECT_EQ(d.TypeDrive(), 2); // the floppy test is case-sensitive
    d.setLetter("a");
    EXPECT_EQ(d.Letter(), "A");
    EXPECT_EQ(d.TypeDrive(), 1);
    d.init("D");
    EXPECT_EQ(d.TypeDrive(), 2);
    d.init("W"); // nothing behind it
    EXPECT_EQ(d.TypeDrive(), 1);
    EXPECT_TRUE(LogicalDriveLetters(table).contains("D"));
}

TEST_F(LogicalDriveTest, AMappedFolderReadsAsADrive)
{
    map("K", dir.path());
    set("KLabel", "FIXTURE   ");
    set("KSerial", "A1B2C3D4");
    set("KFileSystem", "FAT32");
    LogicalDrive d(table);
    d.init("K");
    EXPECT_TRUE(d.IsReady());
    EXPECT_EQ(d.VolumeName(), "FIXTURE"); // trailing spaces go
    // The serial is eight hex digits read as a signed 32-bit number: 0xA1B2C3D4 is 2712847316,
    // less 4294967296 gives -1582119980.
    EXPECT_EQ(d.VolumeSerialNumber(), -1582119980);
    EXPECT_EQ(d.FileSystemName(), "FAT32");
    EXPECT_EQ(d.DeviceName(), dir.path());
    EXPECT_EQ(d.RootFolder(), QFile::encodeName(dir.path()));
    EXPECT_GT(d.TotalSpace(), 0.0);
    EXPECT_GE(d.TotalSpace(), d.FreeSpace());
    EXPECT_EQ(d.TotalSpace(), double(d.SectorsPerCluster()) * d.BytesPerSector() * d.TotalNumberOfClusters());
    // Every read asks again, and other programs write meanwhile: the free space may move.
    EXPECT_NEAR(d.FreeSpace(), double(d.SectorsPerCluster()) * d.BytesPerSector() * d.NumberOfFreeClusters(), 1e9);

    d.setVolumeName("RENAMED");
    EXPECT_EQ(d.VolumeName(), "RENAMED");
}

TEST_F(LogicalDriveTest, ADriveWithoutADiskReadsEmptyAndKeepsTheLastSerial)
{
    map("K", dir.path());
    set("KSerial", "0000002A");
    map("L", dir.path() + "/not-there");
    LogicalDrive d(table);
    d.init("K");
    EXPECT_EQ(d.VolumeSerialNumber(), 42);
    d.init("L");
    EXPECT_FALSE(d.IsReady());
    EXPECT_EQ(d.TypeDrive(), 1);
    EXPECT_EQ(d.VolumeName(), "");
    EXPECT_EQ(d.FileSystemName(), "");
    EXPECT_EQ(d.TotalSpace(), 0.0);
    EXPECT_EQ(d.FreeSpace(), 0.0);
    // L has no disk to give a serial, so K's 0x2A, which is 42, is still there; a drive object
    // that has read none gives 0.
    EXPECT_EQ(d.VolumeSerialNumber(), 42);
    EXPECT_EQ(LogicalDrive(table).VolumeSerialNumber(), 0);
}
