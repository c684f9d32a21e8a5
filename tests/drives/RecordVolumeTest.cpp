/*
 * Records temporary folders, set up as drive K, into a new catalogue and reads the result back
 * with SQL. RecordVolume calls a scan function that feeds records to a sink; the scan is either a
 * real DiskScanner walk or a hand-made list that can hold an orphan, throw, stop or kill the
 * process. Whatever the outcome, the tests then check the rows, the indexes and the file's
 * integrity. Many run twice with different rebuildIndexesAfter limits, since a small recording
 * keeps the indexes and a large one drops and rebuilds them.
 */
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/ScanFixture.h"

#include "core/db/Database.h"
#include "core/db/DateTimeValue.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"
#include "core/drives/DiskScanner.h"
#include "core/drives/LogicalDrive.h"
#include "core/drives/VolumeRecorder.h"
#include "core/export/VolumeExporter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Gives each test its own catalogue file, an empty folder mapped to drive K and the list of
// indexes before any recording, which later checks compare against.
class RecordVolumeTest : public ::testing::Test {
protected:
    // The settings must be filled before drive.init("K"), and the index list is taken last, from
    // the opened but still empty catalogue.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("cat.vdb");
        db::DbError e;
        ASSERT_TRUE(db::CreateDatabaseFile(path, &e)) << e.message.toStdString();
        catalogue = db::Database::open(path, &e);
        ASSERT_TRUE(catalogue);
        root = QFile::encodeName(dir.filePath("disk"));
        makeFolder(root);
        settings.values["K"] = QString::fromLocal8Bit(root);
        settings.values["KLabel"] = "MYDISK";
        settings.values["KType"] = "2";
        drive.init("K");
        indexesBefore = indexes();
    }

    // Runs a full recording of drive K with the given volume ID. arrange gets the progress object
    // before the scan starts, which is how a test hooks in a cancel. The label comes from the
    // drive, and the description is the fixed text "described".
    RecordResult record(std::int32_t id, std::function<void(RecordingProgress &)> arrange = {},
                        RecordOptions options = {})
    {
        RecordingProgress progress;
        if (arrange)
            arrange(progress);
        return RecordVolume(
            *catalogue, id, drive.VolumeName(), "described", drive,
            [&](ScanSink &sink) {
                // The scanner hands its records to the sink and polls the same progress object
                // that arrange prepared; its result goes straight back to RecordVolume.
                DiskScanner scanner(sink, progress);
                return scanner.scanDrive(drive, id);
            },
            options);
    }

    // Returns the first column of the first row, or -999 when there is no row, a number no check
    // here expects.
    qint64 scalar(const QString &sql)
    {
        db::Statement st = catalogue->connection().prepare(sql);
        return st.next() ? st.int64(0) : -999;
    }
    // Ordered by FicID, the order in which the rows were numbered, so two lists are equal just
    // when names and order both agree.
    QStringList names(std::int32_t vol)
    {
        QStringList out;
        db::Statement st = catalogue->connection().prepare(
            QStringLiteral("SELECT FicShortName FROM Fichiers WHERE VolID = %1 ORDER BY FicID").arg(vol));
        while (st.next())
            out << st.text(0);
        return out;
    }
    // Each entry holds the name and the fields in order, so an index rebuilt on other columns
    // would differ too.
    QStringList indexes()
    {
        QStringList out;
        for (const auto &i : catalogue->connection().indexes("Fichiers"))
            out << i.name + ":" + i.fields.join(',');
        return out;
    }
    // SQLite answers with the single row "ok" when it finds no damage; otherwise the first problem
    // is returned and appears in the failure message.
    QString integrity()
    {
        db::Statement st = catalogue->connection().prepare("PRAGMA integrity_check");
        return st.next() ? st.text(0) : QString();
    }

    // Declared first and so destroyed last, after the catalogue has closed its file in this
    // folder. Likewise the settings must come before the table, and the table before the drive.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<db::Database> catalogue;
    QByteArray root;
    platform::MemoryDriveSettings settings;
    platform::DriveTable table{settings};
    LogicalDrive drive{table};
    QStringList indexesBefore;
};

} // namespace

TEST_F(RecordVolumeTest, ACompletedScanCommitsTheVolumeAndItsFiles)
{
    writeFile(root + "/A.TXT", "0123456789", 1600000000);
    makeFolder(root + "/DOS");
    writeFile(root + "/DOS/COMMAND.COM", "MZ");
    const RecordResult r = record(26);
    ASSERT_EQ(r.outcome, RecordResult::Recorded) << r.error.toStdString();
    // Folders count as rows too: A.TXT, DOS and COMMAND.COM make three.
    EXPECT_EQ(r.rows, 3);

    const auto v = db::ReadVolumeRecord(*catalogue, 26);
    ASSERT_TRUE(v);
    // VolName holds the description, while the drive's label goes to VolReelName.
    EXPECT_EQ(v->VolName, "described");
    EXPECT_EQ(v->VolReelName, "MYDISK");
    EXPECT_EQ(v->VolType, 2);
    EXPECT_EQ(v->VolLetterDrive, "K");
    EXPECT_EQ(v->VolTotalSize, drive.TotalSpace());
    EXPECT_FALSE(v->VolFileSystemName.isEmpty());
    EXPECT_EQ(v->FileCount, 3);
    EXPECT_EQ(scalar("SELECT FicSize FROM Fichiers WHERE FicShortName = 'A.TXT'"), 10);
    // Joins the file to its parent row, so the count is 1 just when COMMAND.COM points at the row
    // for DOS and that row is marked as a folder with -1.
    EXPECT_EQ(scalar("SELECT count(*) FROM Fichiers f JOIN Fichiers d ON f.FicIDParent = d.FicID "
                     "WHERE f.FicShortName = 'COMMAND.COM' AND d.FicShortName = 'DOS' AND d.FicDirectory = -1"),
              1);
    db::Statement date = catalogue->connection().prepare(
        "SELECT FicDateTime FROM Fichiers WHERE FicShortName = 'A.TXT'");
    ASSERT_TRUE(date.next());
    // The stored date is local time without a zone, so the expected text is built in the zone of
    // the machine that runs the test.
    EXPECT_EQ(date.text(0), QDateTime::fromSecsSinceEpoch(1600000000).toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(indexes(), indexesBefore);
    EXPECT_EQ(integrity(), "ok");
}

TEST_F(RecordVolumeTest, CancelLeavesTheFileAsItWas)
{
    for (int i = 0; i < 40; ++i)
        writeFile(root + "/f" + QByteArray::number(i), "");
    // A disk recorded before, then recorded again with other contents, and cancelled.
    writeFile(root + "/first", "");
    ASSERT_EQ(record(7).outcome, RecordResult::Recorded);
    const QStringList before = names(7);
    ::unlink((root + "/first").constData());
    // One file is exchanged for another, so the number of entries stays the same and just the
    // names can show whether old or new rows are in the catalogue.
    writeFile(root + "/second", "");

    bool announced = false;
    RecordOptions options;
    options.beforeRollback = [&] { announced = true; };
    // Cancels when the number passed to onYield reaches 2, from inside the running scan.
    auto cancelSoon = [](RecordingProgress &p) {
        p.onYield = [&p](int n) {
            if (n == 2)
                p.cancel();
        };
    };
    EXPECT_EQ(record(7, cancelSoon, options).outcome, RecordResult::Cancelled);
    EXPECT_TRUE(announced);
    EXPECT_EQ(names(7), before);
    EXPECT_TRUE(before.contains("first"));

    // A new disk cancelled leaves no trace.
    EXPECT_EQ(record(99, cancelSoon).outcome, RecordResult::Cancelled);
    // Volume 99 had nothing before, so the rollback must also take away its volume row and not
    // just its files.
    EXPECT_FALSE(db::ReadVolumeRecord(*catalogue, 99));
    EXPECT_EQ(scalar("SELECT count(*) FROM Fichiers WHERE VolID = 99"), 0);
    EXPECT_EQ(indexes(), indexesBefore);
    EXPECT_EQ(integrity(), "ok");
}

TEST_F(RecordVolumeTest, RecordingAgainReplacesTheOldRecords)
{
    writeFile(root + "/old", "");
    ASSERT_EQ(record(7).outcome, RecordResult::Recorded);
    ::unlink((root + "/old").constData());
    writeFile(root + "/new", "");
    ASSERT_EQ(record(7).outcome, RecordResult::Recorded);
    EXPECT_EQ(names(7), QStringList{"new"});
    // The same ID is used twice, so the volume row must have been replaced and not added to.
    EXPECT_EQ(scalar("SELECT count(*) FROM Volumes"), 1);
}

// The old rows go and the volume row is written when the first record comes: a disk that
// gives none must still get them, recorded new or again, with the indexes kept or rebuilt.
TEST_F(RecordVolumeTest, AnEmptyDiskIsRecordedAndReplacesWhatItHeld)
{
    // The first limit is far above what is recorded, so the indexes stay; the limit of 1 is low
    // enough for a single old or new row to matter.
    for (std::int64_t rebuildAfter : {std::int64_t(1000000), std::int64_t(1)}) {
        SCOPED_TRACE(rebuildAfter);
        RecordOptions options;
        options.rebuildIndexesAfter = rebuildAfter;
        // Both rounds use the same folder, so it is emptied before each one.
        removeTree(root);
        makeFolder(root);
        ASSERT_EQ(record(3, {}, options).outcome, RecordResult::Recorded);
        EXPECT_TRUE(db::ReadVolumeRecord(*catalogue, 3));
        EXPECT_EQ(names(3), QStringList{});
        // The disk is recorded with one file and then empty again. The third recording sends no
        // record at all, yet it has to remove the row of "kept".
        writeFile(root + "/kept", "");
        ASSERT_EQ(record(3, {}, options).outcome, RecordResult::Recorded);
        ::unlink((root + "/kept").constData());
        const RecordResult again = record(3, {}, options);
        ASSERT_EQ(again.outcome, RecordResult::Recorded) << again.error.toStdString();
        EXPECT_EQ(again.rows, 0);
        ASSERT_TRUE(db::ReadVolumeRecord(*catalogue, 3));
        EXPECT_EQ(db::ReadVolumeRecord(*catalogue, 3)->FileCount, 0);
        EXPECT_EQ(scalar("SELECT count(*) FROM Volumes WHERE VolID = 3"), 1);
        EXPECT_EQ(indexes(), indexesBefore);
        EXPECT_EQ(integrity(), "ok");
        // Takes volume 3 out so that the next round again begins with a disk the catalogue does
        // not know.
        ASSERT_TRUE(db::DeleteVolumeRows(*catalogue, 3));
    }
}

// Recording a disk again, its old rows deleted with the indexes kept or dropped first: the
// other volume keeps its rows, and a cancel brings the old rows and the indexes back.
TEST_F(RecordVolumeTest, RecordingAgainBesideAnotherVolumeTouchesOnlyItsOwnRows)
{
    // Twenty files stay far below the first limit and go well past the second, so both ways of
    // deleting the old rows are taken.
    for (std::int64_t rebuildAfter : {std::int64_t(1000000), std::int64_t(5)}) {
        SCOPED_TRACE(rebuildAfter);
        RecordOptions options;
        options.rebuildIndexesAfter = rebuildAfter;
        removeTree(root);
        makeFolder(root);
        for (int i = 0; i < 20; ++i)
            writeFile(root + "/a" + QByteArray::number(i), "");
        // Both volumes record the same folder and hold the same names, so a delete that reached
        // too far would be seen in volume 2.
        ASSERT_EQ(record(1, {}, options).outcome, RecordResult::Recorded);
        ASSERT_EQ(record(2, {}, options).outcome, RecordResult::Recorded);
        const QStringList second = names(2);
        ::unlink((root + "/a3").constData());
        writeFile(root + "/b", "");
        ASSERT_EQ(record(1, {}, options).outcome, RecordResult::Recorded);
        // Volume 2 still lists the folder as it was, so volume 1 must equal that list without a3
        // and with b.
        QStringList want = second;
        want.removeAll("a3");
        want << "b";
        // The folder's reading order decides the row order, and the place of the new file in it is
        // not known, so both lists are sorted.
        want.sort();
        QStringList got = names(1);
        got.sort();
        EXPECT_EQ(got, want);
        EXPECT_EQ(names(2), second);
        EXPECT_EQ(indexes(), indexesBefore);

        const QStringList before = names(1);
        writeFile(root + "/c", "");
        // Cancels at the first yield. The extra file c must not appear in volume 1 afterwards.
        const RecordResult cancelled = record(
            1, [](RecordingProgress &p) { p.onYield = [&p](int) { p.cancel(); }; }, options);
        EXPECT_EQ(cancelled.outcome, RecordResult::Cancelled);
        EXPECT_EQ(names(1), before);
        EXPECT_EQ(names(2), second);
        EXPECT_EQ(indexes(), indexesBefore);
        // INDEXED BY makes SQLite refuse the query if that index is missing, so the count shows
        // both that the index exists and that it holds volume 2's rows.
        EXPECT_EQ(scalar("SELECT count(*) FROM Fichiers INDEXED BY VolID WHERE VolID = 2"), second.size());
        EXPECT_EQ(integrity(), "ok");
        ASSERT_TRUE(db::DeleteVolumeRows(*catalogue, 1));
        ASSERT_TRUE(db::DeleteVolumeRows(*catalogue, 2));
    }
}

TEST_F(RecordVolumeTest, ALargeDiskRebuildsTheIndexesAndAFailureRollsThemBack)
{
    for (int i = 0; i < 60; ++i)
        writeFile(root + "/f" + QByteArray::number(i), "");
    RecordOptions options;
    // Sixty files are well over the limit of 10, so this recording takes the path that rebuilds
    // the indexes.
    options.rebuildIndexesAfter = 10;
    ASSERT_EQ(record(5, {}, options).outcome, RecordResult::Recorded);
    EXPECT_EQ(indexes(), indexesBefore);
    // The lookup is forced through the rebuilt index; a missing or half-filled one would give an
    // error or a count of 0.
    EXPECT_EQ(scalar("SELECT count(*) FROM Fichiers INDEXED BY FicShortName WHERE FicShortName = 'f42'"), 1);

    // A scan that fails after the indexes were dropped: everything comes back.
    const RecordResult r = RecordVolume(
        *catalogue, 6, "L", "D", drive,
        [&](ScanSink &sink) -> bool {
            // Thirty records pass the limit of 10 before the throw. The same record object is used
            // again each time with a new name.
            ScanRecord rec;
            rec.volumeId = 6;
            for (int i = 0; i < 30; ++i) {
                rec.shortName = QString("x%1").arg(i);
                sink.add(rec);
            }
            // RecordVolume does not let this through to its caller; it undoes the work and returns
            // Failed with the text as the error.
            throw ScanError("Input/output error");
        },
        options);
    EXPECT_EQ(r.outcome, RecordResult::Failed);
    EXPECT_EQ(r.error, "Input/output error");
    EXPECT_FALSE(db::ReadVolumeRecord(*catalogue, 6));
    EXPECT_EQ(indexes(), indexesBefore);
    // These are the sixty rows of volume 5; the thirty of volume 6 are gone.
    EXPECT_EQ(scalar("SELECT count(*) FROM Fichiers"), 60);
    EXPECT_EQ(integrity(), "ok");
}

// The indexes built again at commit come back as the schema's entries they were, in their
// order, whichever recording built them, and the commit leaves the connection's sort
// settings as it found them.
TEST_F(RecordVolumeTest, TheSchemaAfterARecordingHoldsTheFreshEntriesInOneOrder)
{
    // Reads the schema entries in the order the table returns them, without sorting, because that
    // order is part of what is tested. Names beginning with the eleven characters sqlite_stat are
    // left out: those tables hold statistics, which a fresh catalogue need not have.
    const auto schema = [](db::Connection &c) {
        QStringList out;
        db::Statement st = c.prepare(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_schema "
                                                    "WHERE substr(name, 1, 11) <> 'sqlite_stat'"));
        while (st.next())
            out << st.text(0) + "|" + st.text(1) + "|" + st.text(2) + "|" + st.text(3);
        return out;
    };
    const auto text = [](const QStringList &entries) { return entries.join('\n').toStdString(); };
    // Entries read type|name|table|sql, so the pattern keeps the indexes whose third part is
    // Fichiers.
    const auto ofFichiers = [](const QStringList &entries) {
        return entries.filter(QRegularExpression("^index\\|[^|]*\\|Fichiers\\|"));
    };
    const auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    const auto pragma = [this](const char *name) {
        db::Connection::Trusted trusted(catalogue->connection());
        return scalar(QStringLiteral("PRAGMA %1").arg(QLatin1String(name)));
    };
    // Must be read before the first recording, as it is the state that each rebuild has to
    // reproduce.
    const QStringList fresh = schema(catalogue->connection());
    ASSERT_EQ(ofFichiers(fresh).size(), 4);
    for (int i = 0; i < 30; ++i)
        writeFile(root + "/f" + QByteArray::number(i), "");
    makeFolder(root + "/sub");
    writeFile(root + "/sub/g", "");
    RecordOptions options;
    // Thirty files, the folder sub and the file g make 32 rows, so each recording goes over the
    // limit and rebuilds.
    options.rebuildIndexesAfter = 5;
    const qint64 cache = pragma("cache_size");
    // The schema after the first recording. Against the fresh one the whole list is compared
    // sorted and just the Fichiers indexes in order; later recordings must match this list
    // exactly, entry by entry.
    QStringList first;
    const struct {
        const char *what;
        std::int32_t volume;
    } cases[] = {{"first recording", 1}, {"recorded again", 1}, {"beside another volume", 2}, {"again beside", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const RecordResult r = record(c.volume, {}, options);
        ASSERT_EQ(r.outcome, RecordResult::Recorded) << r.error.toStdString();
        const QStringList now = schema(catalogue->connection());
        EXPECT_EQ(text(sorted(now)), text(sorted(fresh)));
        EXPECT_EQ(text(ofFichiers(now)), text(ofFichiers(fresh)));
        if (first.isEmpty())
            first = now;
        EXPECT_EQ(text(now), text(first));
        EXPECT_EQ(pragma("threads"), 0);
        EXPECT_EQ(pragma("cache_size"), cache);
        // Each recorded volume holds one f7, so the count found through the index must equal the
        // number of volumes: 1 in the first two cases and 2 in the last two.
        EXPECT_EQ(scalar("SELECT count(*) FROM Fichiers INDEXED BY FicShortName WHERE FicShortName = 'f7'"),
                  scalar("SELECT count(*) FROM Volumes"));
        EXPECT_EQ(integrity(), "ok");
    }
    // Closing first makes the new connection read the schema from the file and not share anything
    // with the old one.
    catalogue.reset();
    auto reopened = db::Database::open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(text(schema(reopened->connection())), text(first));
}

TEST_F(RecordVolumeTest, AWriteTheEngineRefusesFailsTheRecording)
{
    // The recording is for volume 8 but its one record names volume 12345. The scan itself returns
    // true, so the failure has to come from the refused row.
    const RecordResult r = RecordVolume(*catalogue, 8, "L", "D", drive, [&](ScanSink &sink) {
        ScanRecord rec;
        rec.volumeId = 12345; // no such volume: the relation refuses it
        rec.shortName = "orphan";
        sink.add(rec);
        return true;
    });
    EXPECT_EQ(r.outcome, RecordResult::Failed);
    EXPECT_FALSE(r.error.isEmpty());
    // The volume row of the recording itself must go as well, even though just the file row was
    // refused.
    EXPECT_FALSE(db::ReadVolumeRecord(*catalogue, 8));
}

TEST_F(RecordVolumeTest, ALongLabelIsCutToTheField)
{
    // Counted as the catalogue counts: a character outside the basic plane is one.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The field holds 50 characters. Ten faces and 40 letters are 60 UTF-16 units but 50
    // characters, so they stay whole; with 41 letters one is cut. In the last case 49 letters
    // leave room for one face, which must be kept as a whole pair.
    const struct {
        QString label, stored;
    } cases[] = {
        {QString(60, 'L'), QString(50, 'L')},
        {face.repeated(10) + QString(40, 'w'), face.repeated(10) + QString(40, 'w')},
        {face.repeated(10) + QString(41, 'w'), face.repeated(10) + QString(40, 'w')},
        {QString(49, 'x') + face + face, QString(49, 'x') + face},
    };
    for (const auto &c : cases) {
        settings.values["KLabel"] = c.label;
        drive.init("K");
        ASSERT_EQ(record(3).outcome, RecordResult::Recorded);
        EXPECT_EQ(db::ReadVolumeRecord(*catalogue, 3)->VolReelName, c.stored) << c.label.toStdString();
    }
}

// Files of 2 GiB and more, made sparse so they take no disk space: each size goes into the
// catalogue whole, the stored size order follows the true size and the export writes it.
TEST_F(RecordVolumeTest, SizesBeyondThirtyTwoBitsAreRecordedSortedAndExportedWhole)
{
    // The sizes lie around the points where 32 bits run out. Kept to their low 32 bits, 4294967301
    // would become 5 and sort before the 10 of a-small, and 4294967295 read as signed would become
    // -1. The names begin with a to e in size order, while the array is mixed so that insertion
    // order cannot pass for sorting.
    const struct {
        const char *name;
        qint64 size;
        const char *exported;
    } files[] = {
        {"e-5e9", 5000000000LL, "5 000 000 000"},
        {"b-2p31", 2147483648LL, "2 147 483 648"},
        {"d-2p32+5", 4294967301LL, "4 294 967 301"},
        {"c-2p32-1", 4294967295LL, "4 294 967 295"},
        {"a-small", 10, "10"},
    };
    for (const auto &f : files) {
        const QByteArray file = root + '/' + f.name;
        writeFile(file, "");
        // Growing an empty file with truncate leaves a hole, so the size is reported in full while
        // almost no disk space is used.
        ASSERT_EQ(::truncate(file.constData(), f.size), 0) << f.name;
    }
    ASSERT_EQ(record(9).outcome, RecordResult::Recorded);

    for (const auto &f : files)
        EXPECT_EQ(scalar(QStringLiteral("SELECT FicSize FROM Fichiers WHERE FicShortName = '%1'").arg(f.name)), f.size)
            << f.name;
    const QStringList bySize{"a-small", "b-2p31", "c-2p32-1", "d-2p32+5", "e-5e9"};
    // The two directions are separate stored queries, so each is run and compared with the same
    // list, reversed for the descending one.
    for (const bool descending : {false, true}) {
        QStringList order;
        db::Statement st = catalogue->openQuery(descending ? u"rqRep_GetRootFiles3Desc" : u"rqRep_GetRootFiles3Asc",
                                                {{QStringLiteral("ID"), 9}});
        while (st.next())
            order << st.text(u"FicShortName");
        QStringList expected = bySize;
        if (descending)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(order, expected);
    }

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    exporting::ExportWriter writer(out);
    RecordingProgress progress;
    exporting::VolumeExporter exporter(*catalogue, writer, progress);
    ASSERT_EQ(exporter.ExportVolume(9), exporting::ExportResult::Completed);
    const QStringList lines = QString::fromUtf8(out.data()).split(QStringLiteral("\r\n"));
    for (const auto &f : files) {
        const auto line = std::find_if(lines.cbegin(), lines.cend(),
                                       [&](const QString &l) { return l.startsWith(QLatin1String(f.name)); });
        ASSERT_NE(line, lines.cend()) << f.name;
        // The size field starts in column 43, and a longer number pushes the date along.
        const qsizetype width = std::max<qsizetype>(10, qstrlen(f.exported));
        EXPECT_EQ(line->mid(42, width).trimmed(), QLatin1String(f.exported)) << line->toStdString();
        EXPECT_EQ(line->mid(42 + width, 3).left(2), QLatin1String("  ")) << line->toStdString();
        EXPECT_TRUE(line->at(44 + width).isDigit()) << line->toStdString();
    }
}

// A catalogue an older version recorded keeps its low 32 bits until the volume is recorded
// again, which stores the whole size.
TEST_F(RecordVolumeTest, RecordingAgainInAnOlderCatalogueCorrectsItsSizes)
{
    // The size 3000000000 does not fit a signed 32-bit number: less 4294967296 it becomes
    // -1294967296, the value put into the old row below.
    const QByteArray file = root + "/movie.mkv";
    writeFile(file, "");
    ASSERT_EQ(::truncate(file.constData(), 3000000000LL), 0);
    // The file is changed from outside the catalogue object next, so the connection is closed
    // first and opened again afterwards.
    catalogue.reset();
    ASSERT_TRUE(narrowFileSizes(path, "INSERT INTO Volumes VALUES (4, 'd', 'L', NULL, 3, 1, 1, 'K', ''); "
                                      "INSERT INTO Fichiers (FicShortName, VolID, FicSize) "
                                      "VALUES ('movie.mkv', 4, -1294967296)"));
    db::DbError e;
    catalogue = db::Database::open(path, &e);
    ASSERT_TRUE(catalogue) << e.message.toStdString();
    // Opening the older catalogue must leave the stored size alone.
    EXPECT_EQ(scalar("SELECT FicSize FROM Fichiers WHERE VolID = 4"), -1294967296);
    ASSERT_EQ(record(4).outcome, RecordResult::Recorded);
    EXPECT_EQ(scalar("SELECT FicSize FROM Fichiers WHERE VolID = 4"), 3000000000LL);
}

// What the catalogue holds after a recording is the walk's records, field for field, with the
// date as a local QDateTime of the same second shows it. The tree has the awkward cases:
// names that are not UTF-8 or hold the escape characters themselves, a name over 128
// characters, links, a pipe, empty and closed folders, a crowded folder, dates before 1970,
// after 2038, and on both sides of the clock changes of a zone with summer time.
TEST_F(RecordVolumeTest, TheRowsAreTheWalksRecordsWithTheirLocalDates)
{
    // Puts the zone back and removes the tree (names Qt cannot spell) however the test ends.
    struct Restore {
        // The zone is kept as a copy, because setenv may replace the text that getenv points to.
        // An unset TZ is remembered as no value and unset again. Being a local object, this also
        // runs when an ASSERT returns early.
        QByteArray tree;
        std::optional<std::string> tz;
        ~Restore()
        {
            removeTree(tree);
            if (tz)
                ::setenv("TZ", tz->c_str(), 1);
            else
                ::unsetenv("TZ");
            ::tzset();
        }
    } restore{root, std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt};
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();

    const std::int64_t autumn2023 = 1698541200; // 29 Oct 2023 01:00 UTC, the clocks go back
    const std::int64_t spring2024 = 1711846800; // 31 Mar 2024 01:00 UTC, the clocks go forward
    // In autumn the second before the change and the one 3599 after it both read 02:59:59 local
    // time, an hour apart. In spring 01:59:59 is followed by 03:00:00. Minus 400 days falls in
    // 1968, and 2200000000 is past the largest signed 32-bit number.
    const std::int64_t dates[] = {
        autumn2023 - 3601, autumn2023 - 1, autumn2023, autumn2023 + 3599, spring2024 - 1, spring2024,
        -86400 * 400,      2200000000LL,   1,          1700000000};
    makeFolder(root + "/crowd");
    // Sizes run from 0 to 6 bytes and the ten dates take turns, so each clock change case occurs
    // thirty times.
    for (int i = 0; i < 300; ++i)
        writeFile(root + "/crowd/n" + QByteArray::number(i), QByteArray(i % 7, 'x'), dates[i % std::size(dates)]);
    makeFolder(root + "/empty");
    makeFolder(root + "/closed");
    // Has to be written before the next step takes all permissions from the folder.
    writeFile(root + "/closed/inside", "abc", dates[2]);
    ::chmod((root + "/closed").constData(), 0);
    makeFolder(root + "/deep");
    makeFolder(root + "/deep/a");
    makeFolder(root + "/deep/a/b");
    writeFile(root + "/deep/a/b/leaf", "leaf", dates[5]);
    writeFile(root + "/caf\xe9-latin1", "x", dates[0]);
    writeFile(root + "/\xef\x9e\x80-escape-itself", "x", dates[1]);
    writeFile(root + "/été 日本 \xf0\x9f\x98\x80", "x", dates[6]);
    writeFile(root + "/" + QByteArray(140, 'L'), "x", dates[7]);
    ASSERT_EQ(::symlink("deep", (root + "/to-deep").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", (root + "/dangling").constData()), 0);
    ASSERT_EQ(::mkfifo((root + "/pipe").constData(), 0644), 0);
    // The second round overwrites the first, so both entries end at dates[8], one second after the
    // start of 1970 in UTC. This has to follow the making of deep/a/b, as adding an entry changes
    // the parent's time. NOFOLLOW sets the time of the link itself and not that of its target.
    for (std::int64_t when : {dates[3], dates[8]}) {
        struct timespec t[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, (root + "/deep/a").constData(), t, AT_SYMLINK_NOFOLLOW);
        ::utimensat(AT_FDCWD, (root + "/to-deep").constData(), t, AT_SYMLINK_NOFOLLOW);
    }

    // The walk is first collected in memory without any catalogue, and this list is the reference
    // for both the threaded walks and the stored rows.
    MemorySink walk;
    {
        RecordingProgress progress;
        DiskScanner scanner(walk, progress);
        ASSERT_TRUE(scanner.run(root, 3, 1e12));
    }
    // The walk is the same whether one thread reads the folders or several do.
    for (unsigned readers : {1u, 4u}) {
        // Records are compared by position, so several readers must also deliver them in the same
        // order as one; the row numbers and parent IDs depend on it.
        MemorySink other;
        RecordingProgress progress;
        DiskScanner scanner(other, progress);
        scanner.setReadingThreads(readers);
        ASSERT_TRUE(scanner.run(root, 3, 1e12));
        ASSERT_EQ(other.records.size(), walk.records.size()) << readers;
        for (std::size_t i = 0; i < walk.records.size(); ++i) {
            const ScanRecord &a = walk.records[i], &b = other.records[i];
            EXPECT_TRUE(a.shortName == b.shortName && a.directory == b.directory && a.attribute == b.attribute
                        && a.parentId == b.parentId && a.size == b.size && a.mtime == b.mtime
                        && a.mtimeNsec == b.mtimeNsec)
                << readers << " readers, record " << i;
        }
    }
    QStringList expected;
    // Builds the text a stored row should give. The row ID is the record's position plus one,
    // which fits an otherwise empty catalogue, and folders are -1 as in the table.
    for (std::size_t i = 0; i < walk.records.size(); ++i) {
        ScanRecord r = walk.records[i];
        // The stored date has whole seconds, so the fraction is dropped before the local date is
        // made.
        r.mtimeNsec = 0;
        expected << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                        .arg(i + 1)
                        .arg(r.shortName)
                        .arg(r.directory ? -1 : 0)
                        .arg(r.attribute)
                        .arg(r.parentId)
                        .arg(r.volumeId)
                        .arg(r.size)
                        .arg(db::toStoredDateTime(r.localDateTime()));
    }
    ASSERT_EQ(expected.size(), 315); // every entry of the tree

    // Reads the eight columns in the same order as the expected text is put together, so each row
    // can be compared as one string.
    auto rows = [&] {
        QStringList out;
        db::Statement st = catalogue->connection().prepare(
            "SELECT FicID, FicShortName, FicDirectory, FicAttribute, FicIDParent, VolID, FicSize, FicDateTime "
            "FROM Fichiers ORDER BY FicID");
        while (st.next()) {
            QStringList fields;
            for (int c = 0; c < 8; ++c)
                fields << st.text(c);
            out << fields.join(u'|');
        }
        return out;
    };
    // Small enough to keep the indexes up to date, and large enough to rebuild them.
    for (std::int64_t rebuildAfter : {std::int64_t(1000000), std::int64_t(10)}) {
        SCOPED_TRACE(rebuildAfter);
        RecordOptions options;
        options.rebuildIndexesAfter = rebuildAfter;
        // Both passes expect IDs from 1, so recording again must delete the old rows before it
        // numbers the new ones.
        for (int pass = 0; pass < 2; ++pass) { // the second records the same disk again
            ASSERT_EQ(record(3, {}, options).outcome, RecordResult::Recorded);
            const QStringList got = rows();
            // Stops the test on a different count, since the loop below uses one index for both
            // lists.
            ASSERT_EQ(got.size(), expected.size());
            for (qsizetype i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i].toStdString(), expected[i].toStdString()) << "row " << i;
            EXPECT_EQ(indexes(), indexesBefore);
        }
    }
    EXPECT_EQ(integrity(), "ok");
}

// A recording runs with the engine's foreign keys off (the inserter holds the reference):
// whichever way it ends they are on again, the rows of no volume are refused, and a disk
// recorded again beside another keeps the other's rows, as the relation's cascade would.
TEST_F(RecordVolumeTest, TheForeignKeysAreOnAgainWhicheverWayARecordingEnds)
{
    for (int i = 0; i < 70; ++i)
        writeFile(root + "/f" + QByteArray::number(i), "");
    ASSERT_EQ(record(2).outcome, RecordResult::Recorded);
    ASSERT_EQ(record(4).outcome, RecordResult::Recorded);
    const QStringList kept = names(2);
    // Makes a scan that sends the given number of records. The one at orphanAt names a volume that
    // does not exist, and -1 matches no index, so there is no orphan. The inner function copies
    // its values because it is called after scanOf has returned.
    const auto scanOf = [&](std::int32_t volId, int records, std::int32_t orphanAt, bool throws) {
        return [=](ScanSink &sink) -> bool {
            ScanRecord rec;
            for (int i = 0; i < records; ++i) {
                rec.volumeId = i == orphanAt ? 12345 : volId;
                rec.shortName = QString("x%1").arg(i);
                sink.add(rec);
            }
            if (throws)
                throw ScanError("Input/output error");
            return true;
        };
    };
    // The last column is the number of rows volume 4 must hold afterwards. The orphans at 40 and
    // 90 of 100 are meant to be caught at different times, one with a full batch and one with the
    // rows left over at the end.
    const struct {
        const char *what;
        ScanFunction scan;
        RecordResult::Outcome outcome;
        qint64 rowsOf4; // -1: as before
    } cases[] = {
        {"recorded", scanOf(4, 100, -1, false), RecordResult::Recorded, 100},
        {"cancelled", scanOf(4, 100, -1, false), RecordResult::Cancelled, -1},
        {"scan fails", scanOf(4, 100, -1, true), RecordResult::Failed, -1},
        {"orphan in a whole batch", scanOf(4, 100, 40, false), RecordResult::Failed, -1},
        {"orphan in the last rows", scanOf(4, 100, 90, false), RecordResult::Failed, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken again for each case: after the first one volume 4 holds the 100 hand-made rows,
        // and the cases that follow must leave those in place.
        const QStringList before = names(4);
        RecordOptions options;
        const bool cancel = c.outcome == RecordResult::Cancelled;
        // The cancelled case sends its records and then returns false, which RecordVolume takes as
        // a cancel; a throw counts as a failure instead.
        const RecordResult r = RecordVolume(
            *catalogue, 4, "L", "D", drive, [&](ScanSink &sink) { return c.scan(sink) && !cancel; }, options);
        EXPECT_EQ(r.outcome, c.outcome) << r.error.toStdString();
        // SQLite has this setting per connection, so leaving it off would let later writes through
        // this catalogue break the relation unnoticed.
        EXPECT_EQ(scalar("PRAGMA foreign_keys"), 1);
        EXPECT_EQ(names(2), kept);
        if (c.rowsOf4 < 0)
            EXPECT_EQ(names(4), before);
        else
            EXPECT_EQ(names(4).size(), c.rowsOf4);
        EXPECT_EQ(scalar("SELECT count(*) FROM Fichiers WHERE VolID NOT IN (SELECT VolID FROM Volumes)"), 0);
        EXPECT_EQ(indexes(), indexesBefore);
        EXPECT_EQ(integrity(), "ok");
    }
    // Inside a transaction of the caller's the engine keeps the reference, and still records.
    {
        // SQLite ignores a change of foreign_keys inside a transaction, so the setting stays on
        // here and the engine itself refuses the orphan.
        db::Transaction outer(catalogue->connection());
        EXPECT_EQ(RecordVolume(*catalogue, 4, "L", "D", drive, scanOf(4, 10, -1, false), {}).outcome,
                  RecordResult::Recorded);
        // The failure must undo just this second recording; the first one's ten rows stay in the
        // outer transaction and are committed with it.
        EXPECT_EQ(RecordVolume(*catalogue, 4, "L", "D", drive, scanOf(4, 10, 3, false), {}).outcome,
                  RecordResult::Failed);
        ASSERT_TRUE(outer.commit());
    }
    EXPECT_EQ(names(4).size(), 10);
    EXPECT_EQ(names(2), kept);
    // The relation works again: deleting a volume takes its files.
    ASSERT_TRUE(catalogue->connection().exec("DELETE FROM Volumes WHERE VolID = 4"));
    EXPECT_EQ(scalar("SELECT count(*) FROM Fichiers WHERE VolID = 4"), 0);
}

// A recording killed halfway, its old rows deleted and some new batches written, leaves the
// catalogue as it was once the file is opened again.
TEST_F(RecordVolumeTest, AKilledRecordingLeavesTheCatalogueAsItWas)
{
    for (int i = 0; i < 300; ++i)
        writeFile(root + "/f" + QByteArray::number(i), "");
    ASSERT_EQ(record(2).outcome, RecordResult::Recorded);
    ASSERT_EQ(record(4).outcome, RecordResult::Recorded);
    // Includes the row IDs and parents, so rows that were deleted and written again under other
    // numbers would be noticed.
    const auto dump = [&] {
        QStringList out;
        db::Statement st = catalogue->connection().prepare(
            "SELECT FicID, FicShortName, VolID, FicIDParent FROM Fichiers ORDER BY FicID");
        while (st.next())
            out << st.text(0) + '|' + st.text(1) + '|' + st.text(2) + '|' + st.text(3);
        return out;
    };
    const QStringList before = dump();
    for (std::int64_t rebuildAfter : {std::int64_t(1000000), std::int64_t(10)}) {
        SCOPED_TRACE(rebuildAfter);
        // The catalogue is closed before the fork, because an SQLite connection must not be
        // carried into a child process.
        catalogue.reset();
        const pid_t pid = fork();
        if (pid == 0) {
            // The child opens its own connection. It leaves through _exit in each case, so the
            // fixture's destructors do not run in it and the temporary folder stays for the
            // parent.
            auto d = db::Database::open(path);
            // A small cache, so that the new pages go to the file before the kill.
            if (!d || !d->connection().exec("PRAGMA cache_size = 8"))
                _exit(3);
            RecordOptions options;
            options.rebuildIndexesAfter = rebuildAfter;
            RecordVolume(
                *d, 4, "L", "D", drive,
                [&](ScanSink &sink) -> bool {
                    ScanRecord rec;
                    rec.volumeId = 4;
                    // Five times the inserter's queue length, so full batches have been written by
                    // the time of the kill.
                    for (int i = 0; i < 5 * db::FileInserter::kQueued; ++i) {
                        rec.shortName = QString("k%1").arg(i);
                        sink.add(rec);
                    }
                    // SIGKILL cannot be caught, so no destructor or rollback gets to run and the
                    // file stays as it is at that moment.
                    raise(SIGKILL);
                    return true;
                },
                options);
            _exit(4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Exit codes 3, for a failed opening, and 4, for a recording that returned, are normal
        // exits and fail here; just the kill passes.
        ASSERT_TRUE(WIFSIGNALED(status));
        // Pages of the recording reached the file: opening it must roll them back.
        ASSERT_GT(QFileInfo(path + "-journal").size(), 0);
        db::DbError e;
        catalogue = db::Database::open(path, &e);
        ASSERT_TRUE(catalogue) << e.message.toStdString();
        // Volume 4 must show its old rows again with their old IDs, and volume 2 must be
        // unchanged.
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(indexes(), indexesBefore);
        EXPECT_EQ(integrity(), "ok");
    }
}
