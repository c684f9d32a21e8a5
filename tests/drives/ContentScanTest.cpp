// Checksums and archive members recorded by a scan: what is written, what is logged, what
// goes with the files, and the archive reader facing damaged and hostile archives.
#include "tests/support/ArchiveFixture.h"
#include "tests/support/ScanFixture.h"

#include "core/db/ContentTables.h"
#include "core/db/Database.h"
#include "core/db/VolumeRecord.h"
#include "core/drives/ArchiveLibrary.h"
#include "core/drives/ArchiveLister.h"
#include "core/drives/ContentHasher.h"
#include "core/drives/ContentScan.h"
#include "core/drives/DiskScanner.h"
#include "core/drives/LogicalDrive.h"
#include "core/drives/VolumeRecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Each test gets a new catalogue file and an empty folder that stands in for the disk, both inside
// one temporary folder. Tests fill the folder, call record() to scan it into the catalogue under a
// volume id, then read the result back through the same open connection with scalar(),
// checksumOf() and memberLines(). Calling record() again with the same id records that volume anew
// over its old rows.
class ContentScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests may use the
        // catalogue without checking it again.
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("cat.vdb");
        db::DbError e;
        ASSERT_TRUE(db::CreateDatabaseFile(path, &e)) << e.message.toStdString();
        catalogue = db::Database::open(path, &e);
        ASSERT_TRUE(catalogue);
        root = QFile::encodeName(dir.filePath("disk"));
        makeFolder(root);
        // The folder and label are filled in before init("K"), so the drive finds them whenever it
        // looks them up.
        settings.values["K"] = QString::fromLocal8Bit(root);
        settings.values["KLabel"] = "MYDISK";
        drive.init("K");
    }

    // Records the folder's present state as volume `id`. `arrange` gets the progress object before
    // the scan starts, which is where a test plants a cancel. The caller sees the outcome in the
    // returned RecordResult, and the scan's warnings in `log`.
    RecordResult record(std::int32_t id, ContentOptions content, std::function<void(RecordingProgress &)> arrange = {})
    {
        RecordingProgress progress;
        if (arrange)
            arrange(progress);
        RecordOptions options;
        options.content = content;
        options.rebuildIndexesAfter = rebuildIndexesAfter;
        return RecordVolume(
            *catalogue, id, "L", "D", drive,
            [&](ScanSink &sink) {
                // The scanner is not told of the content options: they travel in RecordOptions.
                // Warnings about archives are still expected in this scanner's log, so it has to
                // be read after scanDrive has returned.
                DiskScanner scanner(sink, progress);
                const bool done = scanner.scanDrive(drive, id);
                log = scanner.log();
                return done;
            },
            options);
    }

    // Gives the first column of the first row. With no row it gives -999, a value no count can
    // take, so a query that finds nothing fails the comparison instead of passing as 0.
    qint64 scalar(const QString &sql)
    {
        db::Statement st = catalogue->connection().prepare(sql);
        return st.next() ? st.int64(0) : -999;
    }
    // Looks in all volumes and takes the first row found, so it is only exact for a name held by
    // one volume. An unknown name gives 0, which is no file's id since FicIDs count from 1.
    qint32 idOf(const QString &name)
    {
        db::Statement st = catalogue->connection().prepare("SELECT FicID FROM Fichiers WHERE FicShortName = :n");
        st.bind(":n", name);
        return st.next() ? qint32(st.int64(0)) : 0;
    }
    std::optional<db::ContentHash> checksumOf(const QString &name)
    {
        return db::ReadChecksum(catalogue->connection(), idOf(name));
    }
    // One line per member in the order the catalogue returns them, such as
    // "docs/readme.txt|13|file". An archive without recorded members gives an empty list.
    QStringList memberLines(const QString &archive)
    {
        QStringList out;
        for (const auto &m : db::ReadArchiveMembers(catalogue->connection(), idOf(archive)))
            out << QStringLiteral("%1|%2|%3").arg(m.path).arg(m.size).arg(m.directory ? "dir" : "file");
        return out;
    }

    // Three threads, so that files are hashed side by side and a checksum stored under the wrong
    // file would show.
    static ContentOptions checksums()
    {
        ContentOptions o;
        o.checksums = true;
        o.threads = 3;
        return o;
    }
    static ContentOptions archives()
    {
        ContentOptions o;
        o.archiveContents = true;
        o.threads = 2;
        return o;
    }

    // Starts at the product's own default. A test lowers it to 1 to make record() take the path
    // for large disks with only a handful of files.
    std::int64_t rebuildIndexesAfter = RecordOptions{}.rebuildIndexesAfter;
    // Members are destroyed in reverse order, so the temporary folder declared here goes last,
    // after the database open inside it has been closed.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<db::Database> catalogue;
    QByteArray root;
    QString log;
    // The table is built from the settings and the drive from the table, so these three must stay
    // in this order.
    platform::MemoryDriveSettings settings;
    platform::DriveTable table{settings};
    LogicalDrive drive{table};
};

// Four entries: one folder, and three files of 13, 3000 and 1 bytes. "docs/deep" has no entry of
// its own, which shows up the formats whose writer adds such folders. The counts of 4 and 8
// members in the tests below rest on this list.
std::vector<FixtureMember> sampleMembers()
{
    return {{"docs", {}, true},
            {"docs/readme.txt", "hello archive"},
            {"docs/deep/a.bin", QByteArray(3000, 'a')},
            {"top.txt", "x"}};
}

} // namespace

TEST(ContentHasher, GivesTheCanonicalXxh3Of128Bits)
{
    // The published XXH3-128 of no bytes, high half first.
    EXPECT_EQ(db::hashText(HashBytes({})), "99aa06d3014798d86001c324468d497f");
    QTemporaryDir d;
    const QByteArray file = QFile::encodeName(d.filePath("f"));
    // The 17 bytes past 3 MiB leave a short last block for any block size that is a power of two
    // above 1.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    // i * 7 alone repeats every 256 bytes, which would make blocks look alike. Adding i / 5000
    // shifts the pattern along the file, so a block read twice, skipped or out of order changes
    // the hash.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 5000);
    writeFile(file, big);
    const HashResult r = HashFile(file);
    ASSERT_EQ(r.outcome, HashResult::Hashed);
    EXPECT_EQ(r.bytes, big.size());
    EXPECT_EQ(r.hash, HashBytes(big)); // the blocks of the file read add up to the one-shot hash
}

TEST_F(ContentScanTest, BothOptionsOffRecordNothingBesideTheFiles)
{
    writeFile(root + "/a.zip", makeArchive("zip", "", sampleMembers()));
    writeFile(root + "/b.txt", "b");
    ASSERT_EQ(record(3, {}).outcome, RecordResult::Recorded);
    // The schema is asked, not the tables: with both options off the tables must not exist at all,
    // and a count on a missing table could not even be prepared.
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_schema WHERE name IN ('Checksums', 'ArchiveMembers', "
                     "'ArchiveMembersFicID')"),
              0);
    EXPECT_EQ(scalar("SELECT count(*) FROM Fichiers"), 2);
}

TEST_F(ContentScanTest, ChecksumsCoverEveryRegularFileAndNothingElse)
{
    writeFile(root + "/a.txt", "alpha");
    writeFile(root + "/empty", "");
    makeFolder(root + "/sub");
    writeFile(root + "/sub/b.txt", "bravo");
    for (int i = 0; i < 50; ++i)
        writeFile(root + "/sub/n" + QByteArray::number(i), QByteArray::number(i * i));
    // The link points at a file that does get a checksum, so following it would give the link one
    // too. Opening the FIFO for reading would block for want of a writer, so the scan has to leave
    // it alone without trying.
    ASSERT_EQ(::symlink("a.txt", (root + "/link").constData()), 0);
    ASSERT_EQ(::mkfifo((root + "/fifo").constData(), 0644), 0);

    ASSERT_EQ(record(3, checksums()).outcome, RecordResult::Recorded);
    // The comparison is between an optional and a plain hash, so a missing checksum fails here
    // just as a wrong one does.
    EXPECT_EQ(checksumOf("a.txt"), HashBytes("alpha"));
    EXPECT_EQ(checksumOf("empty"), HashBytes(""));
    EXPECT_EQ(checksumOf("b.txt"), HashBytes("bravo"));
    // n49 holds "2401". The fifty files have different contents, so hashes mixed up between the
    // threads would not match.
    EXPECT_EQ(checksumOf("n49"), HashBytes(QByteArray::number(49 * 49)));
    for (const char *none : {"sub", "link", "fifo"})
        EXPECT_FALSE(checksumOf(none)) << none;
    // a.txt, the empty file and b.txt make 3, and n0 to n49 add 50.
    EXPECT_EQ(scalar("SELECT count(*) FROM Checksums"), 53);
    // The hash is stored as 16 raw bytes, that is 128 bits, and not as its 32 hexadecimal digits.
    EXPECT_EQ(scalar("SELECT count(*) FROM Checksums WHERE length(Hash) <> 16"), 0);
    EXPECT_EQ(log, ""); // a link and a FIFO are no unreadable files
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'ArchiveMembers'"), 0);
}

// Drives ContentScan by hand in the order it needs: add() for the files, wait() until the pool is
// done with them, then write(). The ids 1 and 2 are chosen freely, as no file rows stand behind
// them here.
TEST_F(ContentScanTest, AFileThatCannotBeReadGetsNoChecksumAndALogLine)
{
    writeFile(root + "/kept", "k");
    ContentScan scan(checksums(), root);
    RecordingProgress progress;
    ASSERT_TRUE(scan.add(1, "kept", "kept", progress));
    // The file was never created, which looks the same to the hasher as one deleted after the
    // walk. add() still succeeds: the failure belongs to this file alone and does not stop the
    // scan.
    ASSERT_TRUE(scan.add(2, "gone", "gone", progress)); // vanished after the walk saw it
    ASSERT_TRUE(scan.wait(progress));
    db::DbError e;
    ASSERT_TRUE(scan.write(catalogue->connection(), &e)) << e.message.toStdString();
    EXPECT_TRUE(db::ReadChecksum(catalogue->connection(), 1));
    EXPECT_FALSE(db::ReadChecksum(catalogue->connection(), 2));
    const QString text = scan.log();
    // Only the text up to the bracket is fixed, because the reason inside it depends on the
    // system. The path that ends the entry is the full one, root included.
    EXPECT_TRUE(text.startsWith("Warning : This file could not be read; it has no checksum (")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n\t" + QFile::decodeName(root) + "/gone\n\n")) << text.toStdString();
}

TEST_F(ContentScanTest, RowsGoWithTheirFilesAndSurviveCompaction)
{
    writeFile(root + "/one", "1");
    writeFile(root + "/a.zip", makeArchive("zip", "", sampleMembers()));
    ContentOptions both = checksums();
    both.archiveContents = true;
    ASSERT_EQ(record(3, both).outcome, RecordResult::Recorded);
    ASSERT_EQ(record(4, both).outcome, RecordResult::Recorded);
    // Two files in each of two volumes make 4 checksums, and the one archive in each, with 4
    // members, makes 8 member rows.
    EXPECT_EQ(scalar("SELECT count(*) FROM Checksums"), 4);
    EXPECT_EQ(scalar("SELECT count(*) FROM ArchiveMembers"), 8);

    // Recording again: the old rows go with the old files, the new ones follow the new FicIDs.
    ::unlink((root + "/one").constData());
    // "one" is gone from the disk, so volume 3 now holds a.zip alone: 1 checksum there and still 2
    // in volume 4.
    ASSERT_EQ(record(3, both).outcome, RecordResult::Recorded);
    // Adds up the rows of both content tables whose file no longer exists, so a single 0 clears
    // both at once.
    const char *orphans = "SELECT (SELECT count(*) FROM Checksums WHERE FicID NOT IN (SELECT FicID FROM Fichiers)) + "
                          "(SELECT count(*) FROM ArchiveMembers WHERE FicID NOT IN (SELECT FicID FROM Fichiers))";
    EXPECT_EQ(scalar(orphans), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM Checksums"), 3);
    // Volume 4, whose files now sit below volume 3's, as a large disk is recorded again: its
    // indexes dropped and its old rows deleted at once.
    rebuildIndexesAfter = 1;
    // Volume 4 also loses "one" this time, which leaves one checksum for a.zip in each volume.
    ASSERT_EQ(record(4, both).outcome, RecordResult::Recorded);
    EXPECT_EQ(scalar(orphans), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM Checksums"), 2);
    rebuildIndexesAfter = RecordOptions{}.rebuildIndexesAfter;

    ASSERT_TRUE(db::DeleteVolumeRows(*catalogue, 4));
    EXPECT_EQ(scalar(orphans), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM Checksums"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM ArchiveMembers"), 4);

    db::DbError e;
    // Compaction has to leave the catalogue open and usable, and the content rows still tied to
    // their files: the checks after it reach the rows through the file's name and its FicID.
    ASSERT_TRUE(db::compactDatabase(*catalogue, {}, &e)) << e.message.toStdString();
    ASSERT_TRUE(catalogue->isOpen());
    EXPECT_EQ(scalar(orphans), 0);
    EXPECT_EQ(memberLines("a.zip").size(), 4);
    // The archive is built again for the comparison, which works because makeArchive gives the
    // same bytes for the same members.
    EXPECT_EQ(checksumOf("a.zip"), HashBytes(makeArchive("zip", "", sampleMembers())));
}

// A build that knows nothing of the content tables deletes a volume and leaves its rows; the
// next files recorded under the same FicIDs must not inherit them.
TEST_F(ContentScanTest, RowsLeftByABuildWithoutThemDescribeNoNewFile)
{
    writeFile(root + "/one", "1");
    writeFile(root + "/a.zip", makeArchive("zip", "", sampleMembers()));
    ContentOptions both = checksums();
    both.archiveContents = true;
    ASSERT_EQ(record(3, both).outcome, RecordResult::Recorded);
    ASSERT_EQ(record(4, both).outcome, RecordResult::Recorded);
    // The highest FicID belongs to volume 4, recorded last. The check after it makes sure that
    // this file does have a checksum that could be left behind.
    const qint64 top = scalar("SELECT max(FicID) FROM Fichiers");
    ASSERT_GT(scalar(QStringLiteral("SELECT count(*) FROM Checksums WHERE FicID = %1").arg(top)), 0);
    // Plain SQL in place of DeleteVolumeRows, as a program without the content tables would do it.
    // The file rows go along with the volume, which the next check confirms.
    ASSERT_TRUE(catalogue->connection().exec(QStringLiteral("DELETE FROM Volumes WHERE VolID = 4")));
    ASSERT_EQ(scalar("SELECT count(*) FROM Fichiers WHERE VolID = 4"), 0);

    // Content options are off, so this recording writes no content rows of its own. Any row found
    // under volume 5's files could only have been inherited from volume 4.
    ASSERT_EQ(record(5, ContentOptions{}).outcome, RecordResult::Recorded);
    // Shows that the freed FicIDs were in fact given out again; without that, the two zero counts
    // below would prove nothing.
    EXPECT_EQ(scalar("SELECT max(FicID) FROM Fichiers"), top);
    EXPECT_EQ(scalar("SELECT count(*) FROM Checksums WHERE FicID IN (SELECT FicID FROM Fichiers WHERE VolID = 5)"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM ArchiveMembers WHERE FicID IN (SELECT FicID FROM Fichiers WHERE VolID = 5)"),
              0);
    EXPECT_EQ(memberLines("a.zip").size(), 4); // volume 3's archive keeps its members
}

TEST_F(ContentScanTest, CancelWhileTheFilesAreHashedLeavesTheCatalogueAsItWas)
{
    // Thirty files of 200000 bytes for a single hashing thread, so that there is still work in the
    // pool when the walk is over.
    for (int i = 0; i < 30; ++i)
        writeFile(root + "/f" + QByteArray::number(i), QByteArray(200000, char(i)));
    ContentOptions o = checksums();
    o.threads = 1;
    // The walk of 30 entries yields at its start and after 15; cancel at the first wait for the pool.
    auto cancelLate = [](RecordingProgress &p) {
        // `p` lives in record() for the whole recording, so the hook may hold a reference to it.
        // `n` counts the yields so far, and >= keeps the cancel from being missed.
        p.onYield = [&p](int n) {
            if (n >= 3)
                p.cancel();
        };
    };
    const RecordResult r = record(3, o, cancelLate);
    EXPECT_EQ(r.outcome, RecordResult::Cancelled);
    // Neither the volume nor the table made for its checksums may remain: the recording is undone
    // as a whole, its change to the schema included.
    EXPECT_FALSE(db::ReadVolumeRecord(*catalogue, 3));
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'Checksums'"), 0);
}

TEST_F(ContentScanTest, ArchivesOfEachFormatListTheirMembers)
{
    // Container and compression are named apart, so a .tar.gz is the format "pax" with the filter
    // "gzip". An empty filter means no compression around the container.
    struct Case {
        const char *file, *format, *filter;
        bool impliedFolders = false; // the writer adds the folders a path passes through
    };
    const Case cases[] = {{"a.zip", "zip", ""},          {"b.tar.gz", "pax", "gzip"}, {"c.iso", "iso9660", "", true},
                          {"d.7z", "7zip", ""},          {"e.tar.xz", "pax", "xz"},   {"f.tar.zst", "pax", "zstd"},
                          {"g.tar.bz2", "pax", "bzip2"}, {"h.tar", "ustar", ""}};
    for (const Case &c : cases)
        writeFile(root + "/" + c.file, makeArchive(c.format, c.filter, sampleMembers()));
    writeFile(root + "/notes.txt", makeArchive("zip", "", sampleMembers())); // not named as an archive
    ASSERT_EQ(record(3, archives()).outcome, RecordResult::Recorded);
    for (const Case &c : cases) {
        // Formats may store members in different orders, so the lines are sorted before they are
        // compared.
        QStringList lines = memberLines(c.file);
        lines.sort();
        // Already in sorted order. '/' sorts before '|', so "docs/deep/a.bin|..." comes before
        // "docs/deep|...", which is why the extra folder goes in at index 1.
        QStringList expected{"docs/deep/a.bin|3000|file", "docs/readme.txt|13|file", "docs|0|dir", "top.txt|1|file"};
        if (c.impliedFolders)
            expected.insert(1, "docs/deep|0|dir");
        EXPECT_EQ(lines, expected) << c.file;
    }
    EXPECT_TRUE(memberLines("notes.txt").isEmpty());
    EXPECT_FALSE(checksumOf("a.zip"));
    // Any archive's top.txt will do, since the same time is expected for the member in each of
    // them.
    db::Statement st = catalogue->connection().prepare(
        "SELECT MemDateTime FROM ArchiveMembers WHERE MemPath = 'top.txt' LIMIT 1");
    ASSERT_TRUE(st.next());
    // The date is stored as text in local time, so the expected text is made from the instant in
    // the local zone too and the test passes in any zone.
    EXPECT_EQ(st.text(0), QDateTime::fromSecsSinceEpoch(1600000000).toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(log, "");
}

TEST_F(ContentScanTest, ADamagedArchiveIsLoggedAndTheScanGoesOn)
{
    const QByteArray zip = makeArchive("pax", "gzip", sampleMembers());
    // The first half is a proper gzip stream, so reading starts well and fails on the way.
    // garbage.zip has no archive structure at all and fails at recognition. Both must end in the
    // same warning.
    writeFile(root + "/broken.tar.gz", zip.left(zip.size() / 2) + QByteArray(100, 'X'));
    writeFile(root + "/garbage.zip", QByteArray(5000, 'Z'));
    writeFile(root + "/fine.zip", makeArchive("zip", "", sampleMembers()));
    ASSERT_EQ(record(3, archives()).outcome, RecordResult::Recorded);
    // A damaged archive is still a file on the disk and keeps its row; only its members are in
    // doubt.
    EXPECT_EQ(scalar("SELECT count(*) FROM Fichiers"), 3);
    EXPECT_EQ(memberLines("fine.zip").size(), 4);
    EXPECT_TRUE(log.contains("Warning : This archive is damaged or cannot be read")) << log.toStdString();
    for (const char *name : {"/broken.tar.gz\n\n", "/garbage.zip\n\n"})
        EXPECT_TRUE(log.contains("\t" + QFile::decodeName(root) + name)) << log.toStdString();
    EXPECT_FALSE(log.contains("fine.zip"));
}

TEST(ContentWriter, MembersInBulkAreTheRowsWrittenOneByOne)
{
    // Counts around the bulk statement's size, and members whose fields bind differently:
    // no size, no date, a local date or an instant (as the lister gives them: around daylight
    // saving changes, before 1970, after 2038), a folder, an empty or accented path. In a zone
    // with daylight saving, where an instant's local text is not its UTC one.
    const QByteArray zone = qgetenv("TZ");
    // The zone is set for the whole process, hence the tzset after it and the restoring at the
    // end, so that other tests do not inherit it.
    qputenv("TZ", "Europe/Paris");
    ::tzset();
    const qint64 instants[] = {1711846799, 1711846800, 1729990799, 1729990800, -34560000, 2147483647, 4102444800};
    std::vector<db::ArchiveMember> all;
    // 75 members are two full batches of 32 and 11 left over.
    for (int i = 0; i < 75; ++i) {
        db::ArchiveMember m;
        // Twenty members to a file, with ids 2 to 5. The file changes at member 20, in the middle
        // of the first batch, so a batch must not take one FicID for all its rows.
        m.ficId = 2 + i / 20;
        m.path = i % 9 == 0 ? QString() : QStringLiteral("dir/\u00e9t\u00e9 %1.txt").arg(i);
        m.size = i % 4 == 0 ? -1 : qint64(i) * 1000003;
        // The index i % 7 reaches all the instants, since 3 and 7 share no factor, and adding i
        // keeps the times different. Member 0 falls one second before the spring change and member
        // 21 twenty seconds after it. Members such as 5 and 10, divisible by 5 but not by 3, get
        // no date.
        if (i % 3 == 0)
            m.dateTime = QDateTime::fromSecsSinceEpoch(instants[i % 7] + i, Qt::UTC);
        else if (i % 5 != 0)
            m.dateTime = QDateTime(QDate(2020, 1 + i % 12, 1 + i % 28), QTime(i % 24, i % 60, 7));
        m.directory = i % 7 == 0;
        all.push_back(m);
    }
    // Runs one way of writing on a new database, so both ways start numbering at the same MemID
    // and the ids can be compared along with the contents.
    auto rowsOf = [](const std::function<bool(db::ContentWriter &)> &write) {
        QTemporaryDir dir;
        const QString file = dir.filePath("m.vdb");
        EXPECT_TRUE(db::CreateDatabaseFile(file));
        auto d = db::Database::open(file);
        EXPECT_TRUE(d && db::EnsureArchiveMemberTable(d->connection()));
        db::ContentWriter w(d->connection());
        EXPECT_TRUE(write(w));
        QStringList rows;
        // quote() gives NULL and '' as different texts, so a missing path, size or date is not
        // taken for an empty one. The rows are read while the writer still exists: nothing may be
        // held back until it is destroyed.
        db::Statement st = d->connection().prepare(
            "SELECT MemID, FicID, quote(MemPath), quote(MemSize), quote(MemDateTime), MemDirectory FROM "
            "ArchiveMembers ORDER BY MemID");
        while (st.next())
            rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5));
        return rows;
    };
    // Covers no members, a single one, one short of a batch, a full batch, one over, two full
    // batches, and two with a remainder.
    for (const size_t n : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(64), size_t(75)}) {
        const QStringList single = rowsOf([&](db::ContentWriter &w) {
            for (size_t i = 0; i < n; ++i)
                if (!w.member(all[i]))
                    return false;
            return true;
        });
        const QStringList bulk = rowsOf([&](db::ContentWriter &w) { return w.members(all.data(), n); });
        EXPECT_EQ(bulk, single) << n << " members";
        // Equal lists alone would also pass if both ways wrote nothing.
        EXPECT_EQ(size_t(bulk.size()), n);
    }
    // A null value means TZ was not set. It is removed then, because an empty TZ would mean UTC
    // and not the system's zone.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    ::tzset();
}

TEST(ArchiveLister, HostileArchivesAreHeldToTheirLimitsAndNamesStayData)
{
    std::vector<FixtureMember> many;
    for (int i = 0; i < 12; ++i)
        many.push_back({"m" + QByteArray::number(i), "x"});
    ArchiveLimits small;
    // Five of twelve: the listing stops at the limit but keeps the members it has, and says
    // TooMany so that a cut list is not taken for a whole one.
    small.maxMembers = 5;
    const ArchiveListing capped = ListArchiveBytes(makeArchive("zip", "", many), small);
    EXPECT_EQ(capped.outcome, ArchiveListing::TooMany);
    EXPECT_EQ(capped.members.size(), 5u);

    ArchiveLimits none;
    // With no time allowed the deadline has passed as soon as reading starts, so the result does
    // not depend on the machine's speed.
    none.time = std::chrono::seconds(0);
    EXPECT_EQ(ListArchiveBytes(makeArchive("pax", "gzip", many), none).outcome, ArchiveListing::TooSlow);

    QTemporaryDir d;
    const QByteArray evil = makeArchive("pax", "", {{"../../escape.txt", "e"}, {"/abs/x", "a"}, {"./dot/y", "b"}});
    const ArchiveListing l = ListArchiveBytes(evil);
    ASSERT_EQ(l.outcome, ArchiveListing::Listed);
    ASSERT_EQ(l.members.size(), 3u);
    // ".." is kept as it stands, since a member's path is only recorded as text here. A leading
    // "/" or "./" is dropped, so "/abs/x" is listed as "abs/x".
    EXPECT_EQ(l.members[0].path, "../../escape.txt");
    EXPECT_EQ(l.members[1].path, "abs/x");
    EXPECT_EQ(l.members[2].path, "dot/y");

    // Encrypted contents behind readable headers: listed.
    const QByteArray locked = makeArchive("zip", "", sampleMembers(), "zip:encryption=zipcrypt", "secret");
    // The lister is given no passphrase. Names and sizes come from the headers, which this
    // encryption leaves readable.
    const ArchiveListing e = ListArchiveBytes(locked);
    EXPECT_EQ(e.outcome, ArchiveListing::Listed) << e.error.toStdString();
    EXPECT_EQ(e.members.size(), 4u);
}

TEST(ArchiveLibrary, ALibraryThatCannotServeIsRefusedWithItsNameAndTheReason)
{
    // The reason is only the fixed part of the message. For a library of another kind it stops at
    // "archive_", so the test does not depend on which function is looked up first.
    struct Case {
        const char *soname;
        const char *reason;
    };
    const Case cases[] = {
        {"libkorvane-no-such-archive.so.13", "cannot be loaded"},
        {"libz.so.1", "has no function archive_"}, // a library, but not the archive library
    };
    for (const Case &c : cases) {
        QString why;
        EXPECT_EQ(loadArchiveApi(c.soname, &why), nullptr) << c.soname;
        EXPECT_TRUE(why.contains(QLatin1String(c.soname))) << why.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
    }
    QString why;
    // The real library has to be present where the tests run. `why` is printed only if loading
    // fails.
    EXPECT_NE(loadArchiveApi(kArchiveLibrary, &why), nullptr) << why.toStdString();
    EXPECT_NE(archiveApi(&why), nullptr) << why.toStdString();
}

TEST(ArchiveLister, MutatedArchivesNeitherCrashNorHang)
{
    const std::vector<QByteArray> seeds = {
        makeArchive("zip", "", sampleMembers()),     makeArchive("pax", "gzip", sampleMembers()),
        makeArchive("iso9660", "", sampleMembers()), makeArchive("7zip", "", sampleMembers()),
        makeArchive("pax", "xz", sampleMembers()),   makeArchive("ustar", "", sampleMembers()),
    };
    // A fixed seed gives the same run of numbers each time, so a mutant that fails can be met
    // again.
    std::mt19937 rng(20);
    ArchiveLimits limits;
    // Two seconds is far more than so small an archive needs. Reaching the limit therefore counts
    // as a hang, which the check for TooSlow below turns into a failure.
    limits.time = std::chrono::seconds(2);
    limits.maxMembers = 1000;
    int listedSomething = 0;
    for (int round = 0; round < 1000; ++round) {
        for (const QByteArray &seed : seeds) {
            QByteArray m = seed;
            const int edits = 1 + int(rng() % 8);
            for (int k = 0; k < edits; ++k) {
                // The remainder needs a size of at least 1. The cut below keeps at least one byte
                // for this reason, so further edits can follow it.
                const int at = int(rng() % std::uint32_t(m.size()));
                switch (rng() % 4) {
                case 0: m[at] = char(rng()); break;                                    // a byte changed
                case 1: m[at] = char(m[at] ^ (1 << (rng() % 8))); break;               // a bit flipped
                case 2: m.truncate(std::max(1, at)); break;                            // cut short
                case 3: m.insert(at, QByteArray(int(rng() % 64), char(rng()))); break; // bytes inserted
                }
                if (m.isEmpty())
                    m = "x";
            }
            const ArchiveListing l = ListArchiveBytes(m, limits);
            EXPECT_LE(l.members.size(), limits.maxMembers);
            EXPECT_NE(l.outcome, ArchiveListing::TooSlow);
            listedSomething += l.members.empty() ? 0 : 1;
        }
    }
    EXPECT_GT(listedSomething, 0); // the mutants reached the member reading, not only the format check
}
