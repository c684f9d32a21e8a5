/*
 * Runs the volume exporter against small SQLite catalogues built in a temporary folder and checks
 * the text that comes out. Each test fills a Catalogue through the data layer, puts an
 * ExportWriter on an in-memory buffer or a device that fails, and hands both to a VolumeExporter
 * together with a Progress. The Progress object is also how a test cancels in the middle of a
 * volume or sees how far the export got. Expected text comes from a golden file, from the entries
 * the test added, or from a second export of the same data made under other conditions. Rows come
 * out grouped by parent folder, which is why the ids returned while filling matter.
 */
#include "core/export/VolumeExporter.h"

#include "core/catalogue/DbCatalogue.h"
#include "core/common/Texts.h"
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/ExportGolden.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::exporting;

using test::golden;
using test::kFileWhen;
using test::kWhen;

namespace {

// A catalogue built through the data layer, as a scan would leave it.
class Catalogue {
public:
    // A constructor cannot use the ASSERT macros, because they return from the function, so a
    // failed creation is recorded with EXPECT and the test carries on.
    Catalogue()
    {
        path = dir.path() + "/test.vdb";
        database = test::createCatalogue(path);
        EXPECT_TRUE(database);
    }

    // A failed ASSERT here leaves this helper and not the calling test, which then continues
    // without the volume. The drive letter C is what the folder headers later show as "c:".
    void addVolume(qint32 id, const QString &label, double total, double free, qint32 type = 3)
    {
        db::VolumeRecord v;
        v.VolID = id;
        v.VolName = "My disk";
        v.VolReelName = label;
        v.VolDateInsertion = kWhen;
        v.VolType = type;
        v.VolTotalSize = total;
        v.VolFreeSize = free;
        v.VolLetterDrive = "C";
        v.VolFileSystemName = "FAT";
        ASSERT_TRUE(test::fillCatalogue(*database, [&](test::CatalogueWriter &w) { return w.volume(v); }));
    }

    // Returns the id of the new entry, to be passed as the parent of entries inside it; parent 0
    // puts the entry at the root of the volume. Folders take attribute 16 whatever attr says, and
    // carry kWhen where files carry kFileWhen. The parent is not checked against the volume, and
    // one test uses that to hang a folder under an entry of another volume.
    qint32 add(qint32 vol, qint32 parent, const QString &name, bool folder, qint32 size = 0, qint32 attr = 32)
    {
        qint32 id = 0;
        EXPECT_TRUE(test::fillCatalogue(*database, [&](test::CatalogueWriter &w) {
            // The id leaves the lambda by reference, and an id of 0 is reported to fillCatalogue
            // as a failure.
            id = w.entry(test::entry(name, folder, folder ? 16 : attr, parent, vol, size, folder ? kWhen : kFileWhen));
            return id != 0;
        }));
        return id;
    }

    // Must stay declared before the database: members are destroyed in reverse order, so the
    // database is closed before its folder is deleted.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<db::Database> database;
};

// Counts the entries it is told about and cancels after `cancelAt` percent changes of
// volume number `cancelVolume` (1-based).
class RecordingProgress : public Progress {
public:
    // With both limits left at 0 nothing is cancelled, since yields is at least 1 when it is
    // compared.
    int cancelVolume = 0;
    int cancelAfterYields = 0;
    int volume = 0;
    int yields = 0;
    QStringList statuses;
    // A status call marks the start of a volume, so the yield count restarts here and
    // cancelAfterYields is relative to that volume.
    void status(const QString &t) override
    {
        statuses << t;
        ++volume;
        yields = 0;
    }
    void yield() override
    {
        ++yields;
        // The test is for equality, so the cancel is asked for once, at exactly that yield of that
        // volume.
        if (volume == cancelVolume && yields == cancelAfterYields)
            cancel();
    }
};

class VolumeExporterTest : public ::testing::Test {
protected:
    // Pins the default locale so that text formatted through it does not change with the settings
    // of the machine running the tests.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// The "Folder : " lines of an export of volume 1, in order.
QStringList folderLines(db::Database &database)
{
    // The buffer is read while the writer still exists, so this relies on ExportVolume having
    // passed on all its text by the time it returns.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ExportWriter w(out);
    Progress p;
    VolumeExporter ex(database, w, p);
    EXPECT_EQ(ex.ExportVolume(1), ExportResult::Completed);
    QStringList folders;
    // The prefix "Folder : " is 9 characters long, so mid(9) leaves just the path.
    for (const QString &line : QString::fromUtf8(out.data()).split("\r\n"))
        if (line.startsWith("Folder : "))
            folders << line.mid(9);
    return folders;
}

} // namespace

TEST_F(VolumeExporterTest, FoldersFirstThenNamesGroupedByFolder)
{
    Catalogue c;
    c.addVolume(0x1A2B3C4D, "MYDISK", 1457664, 1452544);
    // The file is recorded before the folder, so an export that merely followed recording order
    // would not give folders first.
    c.add(0x1A2B3C4D, 0, "COMMAND.COM", false, 54619);
    c.add(0x1A2B3C4D, 0, "DOS", true);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ExportWriter w(out);
    RecordingProgress p;
    VolumeExporter ex(*c.database, w, p);
    // A selection piece is the letter V, the volume id in hexadecimal and a closing semicolon.
    EXPECT_EQ(ex.Export("V1A2B3C4D;"), ExportResult::Completed);
    EXPECT_EQ(out.data(), golden("dos-volume.txt"));
    EXPECT_EQ(p.statuses, QStringList{"Export : MYDISK"});
}

TEST_F(VolumeExporterTest, SubFoldersInRecordingOrderAndCaseInsensitiveNames)
{
    Catalogue c;
    c.addVolume(7, "V", 100, 50);
    // DOS is recorded before win and so has the lower id, which puts its group first although
    // win's files are added earlier.
    const qint32 dos = c.add(7, 0, "DOS", true);
    const qint32 win = c.add(7, 0, "win", true);
    c.add(7, win, "b.txt", false, 1);
    c.add(7, win, "A.TXT", false, 1);
    // The bytes are UTF-8 for é, t, é. The letter t is not a hexadecimal digit, so it ends the
    // escape before it.
    c.add(7, win, "\xc3\xa9t\xc3\xa9", false, 1); // accented name
    c.add(7, dos, "x", false, 1);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ExportWriter w(out);
    RecordingProgress p;
    VolumeExporter ex(*c.database, w, p);
    ASSERT_EQ(ex.ExportVolume(7), ExportResult::Completed);
    const QString text = QString::fromUtf8(out.data());
    QStringList folders, names;
    // Entry rows are told apart by shape: longer than 42 characters, not starting with a space or
    // a rule character, and without the " :" of the labelled lines. The name is taken from the
    // first 29 columns.
    for (const QString &line : text.split("\r\n")) {
        if (line.startsWith("Folder : "))
            folders << line.mid(9);
        else if (line.size() > 42 && line[0] != u' ' && line[0] != u'-' && line[0] != u'=' && !line.contains(" :"))
            names << line.left(29).trimmed();
    }
    // Headers show the path in lower case, DOS becoming c:\dos, while the rows checked next keep
    // the recorded case.
    EXPECT_EQ(folders, (QStringList{"c:\\", "c:\\dos", "c:\\win"}));
    // The root's two folders come first, then x from DOS, then the files of win. A.TXT sorts
    // before b.txt although it was added after it, and the accented name comes last.
    EXPECT_EQ(names, (QStringList{"DOS", "win", "x", "A.TXT", "b.txt", QString::fromUtf8("été")}));
}

TEST_F(VolumeExporterTest, CancelDuringSecondOfThreeVolumesKeepsWhatWasWritten)
{
    Catalogue c;
    // Three volumes of ten files each; every file name starts with a lower-case f so that rows can
    // be counted in the text.
    for (qint32 v : {1, 2, 3}) {
        c.addVolume(v, QStringLiteral("L%1").arg(v), 1000, 10);
        for (int i = 0; i < 10; ++i)
            c.add(v, 0, QStringLiteral("f%1").arg(i), false, i);
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ExportWriter w(out);
    RecordingProgress p;
    p.cancelVolume = 2;
    p.cancelAfterYields = 4; // after the 4th entry of the second volume
    VolumeExporter ex(*c.database, w, p);
    EXPECT_EQ(ex.Export("V1;V2;V3;"), ExportResult::Cancelled);
    const QString text = QString::fromUtf8(out.data());
    // QString::count also counts overlapping matches, so a rule of 81 characters would count
    // twice. Two matches fit one 80-character rule for each volume that was started.
    EXPECT_EQ(text.count(QString(80, u'=')), 2);
    // All ten rows of the first volume and four of the second. The count is case-sensitive, so
    // lines starting with "Folder" are left out.
    EXPECT_EQ(text.count("\r\nf"), 10 + 4);
    // The third volume is never announced, so the cancel ends the whole selection and not just the
    // current volume.
    EXPECT_EQ(p.statuses.size(), 2);
}

TEST_F(VolumeExporterTest, SelectionPiecesAndErrors)
{
    Catalogue c;
    // Ids are signed 32-bit values but are written as their bit pattern, so -1 is selected as
    // VFFFFFFFF and printed as FFFFFFFF.
    c.addVolume(-1, "NEG", 10, 1);
    c.addVolume(0x3F, "SMALL", 10, 1);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ExportWriter w(out);
    RecordingProgress p;
    VolumeExporter ex(*c.database, w, p);
    // Empty pieces are skipped; the piece after the last ";" is ignored.
    EXPECT_EQ(ex.Export(";VFFFFFFFF;;V3F;V99"), ExportResult::Completed);
    // Volume 99 does not exist, yet the export completed: its piece had no closing semicolon and
    // was never looked up. With the semicolon, the same piece fails below.
    EXPECT_EQ(p.statuses, (QStringList{"Export : NEG", "Export : SMALL"}));
    EXPECT_TRUE(QString::fromUtf8(out.data()).contains("ID :               FFFFFFFF\r\n"));
    // A volume that is not there fails and says so.
    EXPECT_EQ(ex.Export("V99;"), ExportResult::Failed);
    EXPECT_FALSE(ex.errorText().isEmpty());
    EXPECT_EQ(exportPercent(1, 3), 33);
    EXPECT_EQ(exportPercent(1, 8), 12); // 12.5 goes to the even neighbour
    // 37.5 is also a tie, and here the even neighbour is the upper one.
    EXPECT_EQ(exportPercent(3, 8), 38);
}

TEST_F(VolumeExporterTest, DeepChainHeadersNameEveryLevel)
{
    constexpr int kDepth = 1200;
    Catalogue c;
    // The whole chain is written in one fillCatalogue call, each folder becoming the parent of the
    // next.
    ASSERT_TRUE(test::fillCatalogue(*c.database, [](test::CatalogueWriter &w) {
        if (!w.volume(1, "deep", 3, "D"))
            return false;
        qint32 parent = 0;
        for (int level = 1; level <= kDepth; ++level)
            if ((parent = w.entry(1, parent, QStringLiteral("Level%1").arg(level), true)) == 0)
                return false;
        // A folder gets a header when it holds something, so this file is what gives the deepest
        // folder its line.
        return w.entry(1, parent, "bottom.txt", false, 5) != 0;
    }));
    const QStringList folders = folderLines(*c.database);
    // One header for the root and one for each of the 1200 folders.
    ASSERT_EQ(folders.size(), kDepth + 1);
    // Starts without the backslash because each level adds its own; the root alone is shown as
    // "d:\".
    QString expected = "d:";
    EXPECT_EQ(folders[0], "d:\\");
    for (int level = 1; level <= kDepth; ++level) {
        expected += QStringLiteral("\\level%1").arg(level);
        // Stops at the first wrong level, since the levels below would repeat the same error.
        ASSERT_EQ(folders[level], expected) << "level " << level;
    }
}

TEST_F(VolumeExporterTest, HeadersAreTheEntryFoldersOfTheirGroups)
{
    Catalogue c;
    ASSERT_TRUE(test::fillCatalogue(*c.database, [](test::CatalogueWriter &w) {
        if (!w.volume(1, "tree", 3, "C"))
            return false;
        // Branches whose folders were recorded in turns, so the groups jump between them.
        const qint32 a = w.entry(1, 0, QString::fromUtf8("ÉCOLE"), true);
        // These names have letters outside ASCII, so lower-casing a header by ASCII rules alone
        // would give a different path.
        const qint32 b = w.entry(1, 0, QString::fromUtf8("İstanbul"), true);
        const qint32 ac = w.entry(1, a, QString::fromUtf8("STRASSE ß"), true);
        const qint32 bd = w.entry(1, b, QString::fromUtf8("ΣΟΦΙΑ"), true);
        const qint32 ace = w.entry(1, ac, "E", true);
        const qint32 bdf = w.entry(1, bd, "F", true);
        const qint32 ag = w.entry(1, a, "G", true);
        // Puts a file in each folder so that each forms a group and gets a header of its own.
        for (qint32 folder : {a, b, ac, bd, ace, bdf, ag})
            if (w.entry(1, folder, "file", false, 1) == 0)
                return false;
        // Damaged: a parent that is not there, a loop of two and a folder that is its own parent.
        const qint32 lost = w.entry(1, 99999, "LOST", true);
        const qint32 p = w.entry(1, 0, "P", true);
        const qint32 q = w.entry(1, p, "Q", true);
        const qint32 self = w.entry(1, 0, "SELF", true);
        for (qint32 folder : {lost, p, q, self, ace})
            if (w.entry(1, folder, "more", false, 1) == 0)
                return false;
        return true;
    }));
    // The loops are made afterwards, because an entry's own id and that of a later entry are not
    // known when it is inserted. P now has Q as parent while Q still has P, and SELF points to
    // itself; a walk up the parents must end on both.
    ASSERT_TRUE(c.database->connection().exec(
        "UPDATE Fichiers SET FicIDParent = (SELECT FicID FROM Fichiers WHERE FicShortName = 'Q') "
        "WHERE FicShortName = 'P'; "
        "UPDATE Fichiers SET FicIDParent = FicID WHERE FicShortName = 'SELF'"));

    // Each group's header is what entryFolder says of the group's first record.
    QStringList expected;
    {
        // The inner scope ends the query and the source before the export reads the same
        // catalogue.
        DbCatalogueSource source(*c.database);
        // This order has to match the exporter's, as it decides both the sequence of the groups
        // and which record is the first of each.
        db::Statement rows = c.database->connection().prepare(
            "SELECT FicIDParent, FicID FROM Fichiers WHERE VolID = 1 "
            "ORDER BY FicIDParent, FicDirectory, FicShortName COLLATE KORVANE_NOCASE");
        // Must be a value that is no parent id in the data, or the first group would be taken as
        // already seen.
        qint64 current = -1;
        while (rows.next()) {
            if (rows.int64(0) == current)
                continue;
            current = rows.int64(0);
            expected << folderPathText(entryFolder(source, qint32(rows.int64(1))));
        }
    }
    EXPECT_EQ(folderLines(*c.database), expected);
    // Fixed paths beside the comparison, so that exporter and entryFolder cannot pass by being
    // wrong in the same way.
    EXPECT_TRUE(expected.contains(QString::fromUtf8("c:\\école\\strasse ß\\e")));
    EXPECT_TRUE(expected.contains("c:\\lost"));
}

namespace {

// A device that takes `room` bytes, then fails every write.
class FillingDevice : public QIODevice {
public:
    explicit FillingDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // Holds what was accepted, so that a test can compare it with the start of a complete export.
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // A block is taken whole or refused whole. With room for 10 bytes and 8 taken, a write of 3
    // returns -1 and leaves the 8 as they were.
    qint64 writeData(const char *data, qint64 len) override
    {
        if (taken.size() + len > m_room)
            return -1;
        taken.append(data, len);
        return len;
    }

private:
    qint64 m_room;
};

class LastPercent : public Progress {
public:
    // Stays at -1 when no percentage was reported.
    int last = -1;
    void percent(int value) override { last = value; }
};

} // namespace

// Rows go to the writing thread in batches: whatever their size, the text is the one of a
// single batch, a cancel writes every row stepped before it, and a failed write stops the rows.
TEST_F(VolumeExporterTest, RowsHandedInBatchesComeOutWholeAndInOrder)
{
    Catalogue c;
    c.addVolume(1, "B", 1000, 10);
    const qint32 a = c.add(1, 0, "a", true);
    const qint32 b = c.add(1, 0, "B", true);
    for (int i = 0; i < 9; ++i) {
        // Names are added from n8 down to n0, so finding them in rising order shows that the rows
        // were sorted. The three kinds of file are also added in turns, which scatters each group
        // over the table.
        c.add(1, a, QStringLiteral("n%1").arg(8 - i), false, i * 1000);
        // Gives é0, é3 and é6, and for the other numbers names holding a tab, so that characters
        // of several bytes and replaced characters pass through the batches too.
        c.add(1, b, i % 3 == 0 ? QString::fromUtf8("é%1").arg(i) : QStringLiteral("t\t%1").arg(i), false, i);
        c.add(1, 0, QStringLiteral("r%1").arg(i), false, i);
    }
    // One row without a date, which must not upset the rows around it.
    ASSERT_TRUE(c.database->connection().exec("UPDATE Fichiers SET FicDateTime = NULL WHERE FicShortName = 'r4'"));

    // Exports volume 1 with the given batch size. A directHeader of 1 makes the headers count as
    // large enough for the stepping thread to write them itself.
    const auto exported = [&](int batchRows, qsizetype directHeader = 64 * 1024) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ExportWriter w(out);
        Progress p;
        VolumeExporter ex(*c.database, w, p);
        ex.setBatchRows(batchRows);
        ex.setDirectHeaderBytes(directHeader);
        EXPECT_EQ(ex.ExportVolume(1), ExportResult::Completed);
        return out.data();
    };
    // The volume has 29 rows, two folders and 27 files, so a batch of 1000 holds them all and
    // serves as the reference.
    const QByteArray whole = exported(1000);
    const QString text = QString::fromUtf8(whole);
    QStringList names;
    for (const QString &line : text.split("\r\n"))
        if (line.size() > 42 && line[0] != u' ' && line[0] != u'-' && line[0] != u'=' && !line.contains(" :"))
            names << line.left(29).trimmed();
    QStringList expected{"a", "B"};
    for (int i = 0; i < 9; ++i)
        expected << QStringLiteral("r%1").arg(i);
    for (int i = 0; i < 9; ++i)
        expected << QStringLiteral("n%1").arg(i);
    ASSERT_EQ(names.size(), 2 + 27) << qPrintable(text);
    // The first 20 names are the root's two folders and nine r files, then the nine n files of
    // folder a. That folder has a lower id than B, so its group comes first.
    EXPECT_EQ(names.mid(0, 20), expected);
    EXPECT_EQ(text.count("Folder : "), 3);
    // A tab in a name is printed as the visible sign U+2409, which keeps the columns in line.
    EXPECT_TRUE(text.contains(QString::fromUtf8("é3")) && text.contains(QString(u't') + QChar(0x2409) + u'1'));
    // 28 leaves a single row for a second batch and 29 fills one batch exactly, the two cases at
    // the edge of the row count.
    for (const int rows : {1, 2, 3, 5, 28, 29})
        EXPECT_EQ(exported(rows), whole) << rows << " rows a batch";
    // Headers written by the stepping thread come after the rows handed before them.
    for (const int rows : {1, 3, 1000})
        EXPECT_EQ(exported(rows, 1), whole) << rows << " rows a batch, headers written at once";

    for (const int rows : {1, 3, 1000}) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ExportWriter w(out);
        RecordingProgress p;
        p.cancelVolume = 1;
        // The seventh row is r4: a, B, then r0 to r4. With 1000 rows a batch those seven are still
        // waiting when the cancel comes, and they have to be written all the same.
        p.cancelAfterYields = 7;
        VolumeExporter ex(*c.database, w, p);
        ex.setBatchRows(rows);
        EXPECT_EQ(ex.ExportVolume(1), ExportResult::Cancelled);
        // The volume's block, the root's header and the first seven rows, nothing more.
        const qsizetype seventh = whole.indexOf("r4");
        // A position of -1 would make the cut below meaningless.
        ASSERT_GT(seventh, 0);
        // The cut is after the line end of r4, hence the 2 for "\r\n".
        EXPECT_EQ(out.data(), whole.left(whole.indexOf("\r\n", seventh) + 2)) << rows << " rows a batch";
    }

    for (const int rows : {1, 4}) {
        // There is room for the text up to the name r2 and no more, so the failure comes in the
        // middle of the root's rows.
        FillingDevice out(whole.indexOf("r2"));
        ExportWriter w(out);
        LastPercent p;
        VolumeExporter ex(*c.database, w, p);
        ex.setBatchRows(rows);
        EXPECT_EQ(ex.ExportVolume(1), ExportResult::Failed);
        EXPECT_EQ(ex.errorText(), LoadText(text::ErrCantCreate));
        EXPECT_TRUE(whole.startsWith(out.taken));
        // Had the rows been stepped to the end after the failed write, the last percentage would
        // have reached 100.
        EXPECT_LT(p.last, 100) << rows << " rows a batch";
    }
}

// What is read beside the catalogue's connection (the count, the folders of the headers)
// gives the text the catalogue's own reads give inside a transaction, where no reader may
// open beside it; the count is the volume's own.
TEST_F(VolumeExporterTest, ReadsBesideTheCatalogueGiveItsOwnText)
{
    Catalogue c;
    c.addVolume(1, "ONE", 1000, 10);
    c.addVolume(2, "TWO", 1000, 10);
    for (int i = 0; i < 3; ++i)
        c.add(1, 0, QStringLiteral("x%1").arg(i), false, i);
    qint32 parent = 0;
    for (int i = 0; i < 4; ++i) {
        // Each folder goes inside the one before, giving a chain of four with a file at each
        // level.
        parent = c.add(2, parent, i % 2 ? QString::fromUtf8("Ünder%1").arg(i) : QStringLiteral("Sub%1").arg(i), true);
        c.add(2, parent, QStringLiteral("y%1").arg(i), false, i);
    }
    // A folder whose parent is a file of another volume: its header needs a lookup.
    const qint32 stray = c.add(2, c.add(1, 0, "NOTAFOLDER", false, 1), "stray", true);
    c.add(2, stray, "z", false, 1);
    // The bool from the outer loop serves as the first index, false being 0.
    QByteArray texts[2][2]; // [in a transaction][volume - 1]
    for (const bool inTransaction : {false, true}) {
        if (inTransaction) {
            // Opens the transaction on the catalogue's own connection, which forces the exporter
            // to do all its reads there.
            ASSERT_TRUE(c.database->connection().exec("BEGIN"));
        }
        for (const int volume : {1, 2}) {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            ExportWriter w(out);
            Progress p;
            VolumeExporter ex(*c.database, w, p);
            ASSERT_EQ(ex.ExportVolume(volume), ExportResult::Completed);
            texts[inTransaction][volume - 1] = out.data();
        }
        if (inTransaction) {
            ASSERT_TRUE(c.database->connection().exec("ROLLBACK"));
        }
    }
    EXPECT_TRUE(texts[0][0].contains("Files :            4\r\n")) << texts[0][0].constData();
    // Folders are counted as well: four folders and four files from the loop, then stray and z,
    // make 10. Volume 1 has three files and NOTAFOLDER, which makes 4.
    EXPECT_TRUE(texts[0][1].contains("Files :            10\r\n")) << texts[0][1].constData();
    EXPECT_TRUE(texts[0][1].contains(QString::fromUtf8("Folder : c:\\sub0\\ünder1\\sub2\\ünder3\r\n").toUtf8()));
    EXPECT_TRUE(texts[0][1].contains("Folder : c:\\notafolder\\stray\r\n"));
    for (const int volume : {1, 2})
        EXPECT_EQ(texts[0][volume - 1], texts[1][volume - 1]) << volume;
}
