// The file format: what a new catalogue holds, what it refuses, and how values are stored.
#include "tests/support/CatalogueFixture.h"

#include "core/db/DateTimeValue.h"
#include "core/db/Schema.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <sqlite3.h>

using namespace korvane::db;
using namespace korvane::db::test;

namespace {

// Pins down the catalogue file format through plain SQL and the record functions: the objects of a
// new file, the values its constraints refuse, the cascade from volumes to files, and the storage
// of sizes and dates. Each test starts from the fixture's open, empty catalogue in db, stored at
// path, and adds the rows it needs. Tests that let something else open the file release db first,
// and the upgrade test then opens it again. The expected lists are exact, so a change to the
// schema must be matched here.
class Format : public CatalogueTest {};

TEST_F(Format, NewFileHoldsExactlyTheSchema)
{
    // Ordered by rowid, the objects appear in the order in which they were created. The last entry
    // is an index that SQLite adds by itself for a uniqueness rule on vdb_Queries.
    QStringList objects;
    Statement st = db->connection().prepare(QStringLiteral("SELECT type, name FROM sqlite_schema ORDER BY rowid"));
    while (st.next())
        objects << st.text(0) + u' ' + st.text(1);
    EXPECT_EQ(objects, QStringList({"table Fichiers", "index FicIDParent", "index FicDirectory", "index FicShortName",
                                    "index VolID", "table Volumes", "table vdb_Properties", "table vdb_Queries",
                                    "index sqlite_autoindex_vdb_Queries_1"}));
    // tables() reports only the catalogue's own two tables and leaves out the vdb_ ones, which do
    // exist in the file.
    EXPECT_EQ(db->connection().tables(), QStringList({"Fichiers", "Volumes"}));
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA application_id")), ApplicationId);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers"))
                  + scalar(QStringLiteral("SELECT count(*) FROM Volumes")),
              0);

    // Fields in creation order with their type, required flag and default.
    auto fields = [&](const char *table) {
        QStringList out;
        Statement f = db->connection().prepare(
            QStringLiteral("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(:t)"));
        f.bind(":t", QString::fromLatin1(table));
        while (f.next())
            out << QStringLiteral("%1 %2%3%4")
                       .arg(f.text(0), f.text(1), f.int64(2) ? QStringLiteral(" required") : QString(),
                            f.isNull(3) ? QString() : QStringLiteral(" =") + f.text(3));
        return out;
    };
    // An entry reads as name, type, required flag and default. FicID is not marked required, as
    // SQLite numbers an INTEGER PRIMARY KEY itself when none is given, whereas VolID in Volumes
    // has to be supplied.
    EXPECT_EQ(fields("Fichiers"),
              QStringList({"FicID INTEGER", "FicShortName TEXT", "FicDirectory INTEGER =0", "FicAttribute INTEGER =0",
                           "FicIDParent INTEGER =0", "VolID INTEGER", "FicSize INTEGER =0", "FicDateTime TEXT"}));
    EXPECT_EQ(fields("Volumes"),
              QStringList({"VolID INTEGER required", "VolName TEXT", "VolReelName TEXT", "VolDateInsertion TEXT",
                           "VolType INTEGER required", "VolTotalSize REAL required", "VolFreeSize REAL required",
                           "VolLetterDrive TEXT required", "VolFileSystemName TEXT"}));

    auto indexes = [&](const char *table) {
        QStringList out;
        for (const auto &ix : db->connection().indexes(QString::fromLatin1(table)))
            out << QStringLiteral("%1(%2)%3")
                       .arg(ix.name, ix.fields.join(u','), ix.primary ? QStringLiteral(" primary") : QString());
        return out;
    };
    // PrimaryKey is reported by indexes() without being an object of that name in the file, which
    // is why it is absent from the object list above.
    EXPECT_EQ(indexes("Fichiers"),
              QStringList({"PrimaryKey(FicID) primary", "FicIDParent(FicIDParent)", "FicDirectory(FicDirectory)",
                           "FicShortName(FicShortName)", "VolID(VolID)"}));
    EXPECT_EQ(indexes("Volumes"), QStringList({"PrimaryKey(VolID) primary"}));

    // This is the one foreign key of the table. FicIDParent has none, so the engine accepts a
    // parent number that matches no row.
    Statement fk = db->connection().prepare(QStringLiteral(
        "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list('Fichiers')"));
    ASSERT_TRUE(fk.next());
    EXPECT_EQ(QStringList({fk.text(0), fk.text(1), fk.text(2), fk.text(3), fk.text(4)}),
              QStringList({"Volumes", "VolID", "VolID", "CASCADE", "CASCADE"}));
    EXPECT_FALSE(fk.next());

    EXPECT_EQ(db->property(QStringLiteral("VerVdb")), QVariant::fromValue<qint64>(1));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM vdb_Properties")), 1);
    const QStringList names = db->queryNames();
    // An ASSERT, because the access at position 22 below would be out of range in a shorter list.
    ASSERT_EQ(names.size(), 34);
    EXPECT_EQ(names.first(), u"rqRep_GetRepFiles1Asc");
    // Listed with a small d, while the text is asked for below with a capital D; both spellings
    // have to work.
    EXPECT_EQ(names.at(22), u"rqVol_GetListe1desc");
    EXPECT_EQ(names.last(), u"rqVol_GetNbFiles");
    // Texts byte for byte, double and trailing spaces included.
    EXPECT_EQ(db->queryText(u"rqVol_GetListe1Desc"),
              QStringLiteral("SELECT *  FROM Volumes  ORDER BY VolType DESC , VolName DESC;  "));
    // The leading Parameters clause is not SQLite syntax. It stays in the stored text, so the text
    // cannot be handed to the engine unchanged.
    EXPECT_EQ(db->queryText(u"rqVol_GetNbType"),
              QStringLiteral("Parameters VType Long; Select count(*) from Volumes  where VolType = VType"));
}

TEST_F(Format, StockShellReadsBothTables)
{
    // The result is empty when no sqlite3 program is on the search path; the test is then skipped,
    // not failed.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        GTEST_SKIP() << "no sqlite3 shell";
    fillSample();
    db.reset(); // release the lock
    QProcess p;
    p.start(shell,
            {path, QStringLiteral("SELECT VolName, FicShortName, FicDateTime FROM Volumes JOIN Fichiers USING (VolID) "
                                  "WHERE FicShortName = 'zeta.txt'")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The shell separates columns with a bar by default, and trimmed() removes the line end.
    // Reading would fail here if the tables needed a function or collation that only the program
    // registers.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
              QStringLiteral("Beta|zeta.txt|2020-01-05 12:00:00"));
}

// Values the format must refuse, each in a plain SQL insert as any program could try.
TEST_F(Format, RefusesValuesOutsideTheFieldTypes)
{
    addVolume(volume(1, QStringLiteral("v"), 3));
    // The accented letter takes two bytes in UTF-8, so 50 of them fill 100 bytes and still fit:
    // the limit counts characters.
    const QString n128(128, u'n'), n50(50, u'é');
    struct Case {
        QString sql;
        bool accepted;
    };
    // The cases run in order on one file, and accepted rows stay. Integer affinity turns 5e9 into
    // a whole number before the check, but 1.5 stays a real and 'big' a text, so both are refused.
    // A FicID of 2147483648 is one more than a qint32 holds. The last case fails because volume 1
    // was added at the start.
    const Case cases[] = {
        {QStringLiteral("INSERT INTO Fichiers (FicShortName, VolID) VALUES ('%1', 1)").arg(n128), true},
        {QStringLiteral("INSERT INTO Fichiers (FicShortName, VolID) VALUES ('%1x', 1)").arg(n128), false},
        {QStringLiteral("INSERT INTO Fichiers (FicShortName, VolID) VALUES ('a', 2)"), false}, // no such volume
        {QStringLiteral("INSERT INTO Fichiers (FicSize, VolID) VALUES (9223372036854775807, 1)"), true},
        {QStringLiteral("INSERT INTO Fichiers (FicSize, VolID) VALUES (-2147483648, 1)"), true},
        {QStringLiteral("INSERT INTO Fichiers (FicSize, VolID) VALUES (5e9, 1)"), true}, // stored as an integer
        {QStringLiteral("INSERT INTO Fichiers (FicSize, VolID) VALUES (1.5, 1)"), false},
        {QStringLiteral("INSERT INTO Fichiers (FicSize, VolID) VALUES ('big', 1)"), false},
        {QStringLiteral("INSERT INTO Fichiers (FicDirectory, VolID) VALUES (1, 1)"), false},
        {QStringLiteral("INSERT INTO Fichiers (FicAttribute, VolID) VALUES ('abc', 1)"), false},
        {QStringLiteral("INSERT INTO Fichiers (FicDateTime, VolID) VALUES ('2020-1-1', 1)"), false},
        {QStringLiteral("INSERT INTO Fichiers (FicID, VolID) VALUES (2147483648, 1)"), false},
        {QStringLiteral("INSERT INTO Volumes VALUES (2, '%1', '', NULL, 3, 1, 1, 'C', '')").arg(n50), true},
        {QStringLiteral("INSERT INTO Volumes VALUES (3, '%1x', '', NULL, 3, 1, 1, 'C', '')").arg(n50), false},
        {QStringLiteral("INSERT INTO Volumes VALUES (4, '', '', NULL, 3, 1, 1, '', '')"), false},
        {QStringLiteral("INSERT INTO Volumes VALUES (5, '', '', NULL, 3, 1, 1, 'CD', '')"), false},
        {QStringLiteral("INSERT INTO Volumes VALUES (NULL, '', '', NULL, 3, 1, 1, 'C', '')"), false},
        {QStringLiteral("INSERT INTO Volumes VALUES (6, '', '', NULL, NULL, 1, 1, 'C', '')"), false},
        {QStringLiteral("INSERT INTO Volumes VALUES (7, '', '', NULL, 3, 'big', 1, 'C', '')"), false},
        {QStringLiteral("INSERT INTO Volumes VALUES (1, '', '', NULL, 3, 1, 1, 'C', '')"), false}, // key taken
    };
    for (const Case &c : cases) {
        DbError e;
        EXPECT_EQ(db->connection().exec(c.sql, &e), c.accepted)
            << c.sql.left(90).toStdString() << " " << e.message.toStdString();
    }
    // New rows are numbered from 1.
    EXPECT_EQ(scalar(QStringLiteral("SELECT min(FicID) FROM Fichiers")), 1);
}

TEST_F(Format, RelationCascadesDeleteAndRenumbering)
{
    fillSample();
    // Changing the number of a volume must carry its 11 file rows along, since they would
    // otherwise point at a volume that no longer exists.
    ASSERT_TRUE(db->connection().exec(QStringLiteral("UPDATE Volumes SET VolID = 77 WHERE VolID = 10")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers WHERE VolID = 10")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers WHERE VolID = 77")), 11);
    // The delete runs through a stored query with a named parameter and names only the volume; its
    // file rows follow by the cascade.
    ASSERT_TRUE(db->executeQuery(u"rqVol_Delete", {{QStringLiteral("ParamVolID"), 77}}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers WHERE VolID = 77")), 0);
    // The one remaining row belongs to another volume of the sample, so the cascade went no
    // further than volume 77.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers")), 1);
}

TEST_F(Format, FileSizeKeepsEverySixtyFourBits)
{
    addVolume(volume(1, QStringLiteral("v"), 3));
    // The values lie around the 32-bit limits and at the 64-bit maximum. 4294967301 is 2^32 + 5
    // and would read back as 5 if only the low 32 bits were kept.
    for (const qint64 size : {2147483648LL, 4294967295LL, 4294967301LL, 5000000000LL, 9223372036854775807LL}) {
        const qint32 id = addFile(entry(QStringLiteral("big"), false, 32, 0, 1, size, day(2020, 1, 1)));
        EXPECT_EQ(ReadFileRecord(*db, id)->FicSize, size);
    }
    // A negative size can only be left from an older catalogue's low 32 bits.
    EXPECT_EQ(FicSizeBytes(-1294967296), 3000000000LL);
    // A negative value is read as an unsigned 32-bit number by adding 2^32: -1 becomes 4294967295.
    // Sizes from zero up pass through unchanged.
    EXPECT_EQ(FicSizeBytes(-1), 4294967295LL);
    EXPECT_EQ(FicSizeBytes(5000000000LL), 5000000000LL);
}

// A file written before sizes were kept whole: opening it drops the 32-bit range from
// FicSize's CHECK and nothing else; its stored values stay, new sizes go in whole.
TEST_F(Format, AnOlderFileTakesWholeSizesAndKeepsItsValues)
{
    // Returns an empty array if the file cannot be opened.
    const auto readAll = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    addVolume(volume(1, QStringLiteral("v"), 3));
    const QString wide = QStringLiteral("CHECK (FicSize IS NULL OR typeof(FicSize) = 'integer')");
    auto tableText = [&] {
        Statement st = db->connection().prepare(
            QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = 'Fichiers'"));
        return st.next() ? st.text(0) : QString();
    };
    const QString current = tableText();
    // Makes sure that the searched text really occurs in a new file. Without this, the later check
    // that the narrowed file lacks it would pass even if the wording had changed.
    ASSERT_TRUE(current.contains(wide));
    // The connection must be closed before the helper rewrites the file.
    db.reset();
    ASSERT_TRUE(korvane::test::narrowFileSizes(
        path, QStringLiteral("INSERT INTO Fichiers (FicShortName, VolID, FicSize) VALUES ('old', 1, -1294967296)")));
    {
        // As the older version left it: no size beyond 32 bits goes in.
        sqlite3 *raw = nullptr;
        // Uses the engine directly and not Database::open(), so the refusal shows the constraint
        // stored in the file itself.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
        EXPECT_NE(sqlite3_exec(raw, "INSERT INTO Fichiers (VolID, FicSize) VALUES (1, 5000000000)", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    DbError e;
    // A snapshot of the file's bytes, taken while no connection is open.
    const QByteArray narrowed = readAll(path);
    db = Database::open(path, &e);
    ASSERT_TRUE(db) << e.message.toStdString();
    EXPECT_FALSE(tableText().contains(wide)); // opening only reads
    // Closed again before the comparison, so that anything the open or close might write would be
    // in the file by then.
    db.reset();
    EXPECT_EQ(readAll(path), narrowed);
    db = Database::open(path, &e);
    ASSERT_TRUE(db) << e.message.toStdString();
    ASSERT_TRUE(db->takeWholeSizes(&e)) << e.message.toStdString(); // what recording a volume does first
    // The upgraded definition has to equal that of a new file character for character, so both
    // kinds of file are alike from here on.
    EXPECT_EQ(tableText(), current);
    // The old negative value stays as stored; turning it into a byte count is left to
    // FicSizeBytes() on reading.
    EXPECT_EQ(scalar(QStringLiteral("SELECT FicSize FROM Fichiers WHERE FicShortName = 'old'")), -1294967296);
    EXPECT_TRUE(db->connection().exec(QStringLiteral("INSERT INTO Fichiers (VolID, FicSize) VALUES (1, 5000000000)")));
    // Only the range was dropped: a value that is not an integer is still refused.
    EXPECT_FALSE(db->connection().exec(QStringLiteral("INSERT INTO Fichiers (VolID, FicSize) VALUES (1, 'x')")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'")), 1);
    // The engine's guard against writing its internals is back on.
    EXPECT_FALSE(db->connection().exec(QStringLiteral("PRAGMA writable_schema = ON; "
                                                      "UPDATE sqlite_schema SET sql = sql WHERE name = 'Fichiers'")));
}

TEST_F(Format, DateTimesReadBackAndSortByTime)
{
    EXPECT_EQ(toStoredDateTime(NoDate()), QString::fromLatin1(NoDateText));
    // Milliseconds are cut off and not rounded: 58.999 seconds are stored as 58.
    EXPECT_EQ(toStoredDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 999))),
              QStringLiteral("2024-02-29 23:59:58"));
    // An invalid QDateTime gives a null string, which is distinct from NoDate() and its fixed
    // text.
    EXPECT_TRUE(toStoredDateTime(QDateTime()).isNull());
    // The text has the right pattern, but February has no 30th day, so reading it gives an invalid
    // value.
    EXPECT_FALSE(fromStoredDateTime(u"2024-02-30 00:00:00").isValid());
    EXPECT_EQ(fromStoredDateTime(u"1899-12-30 00:00:00"), NoDate());

    addVolume(volume(1, QStringLiteral("v"), 3));
    // Besides ordinary dates the list holds NoDate() and the years 150 and 9999, and it is out of
    // order, so a sorted result cannot come from the order of insertion.
    const QDateTime times[] = {QDateTime(QDate(2001, 1, 1), QTime(0, 0)), NoDate(),
                               QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)),
                               QDateTime(QDate(9999, 1, 1), QTime(1, 2, 3)), QDateTime(QDate(150, 6, 1), QTime(0, 0))};
    for (const QDateTime &t : times) {
        const qint32 id = addFile(entry(QStringLiteral("f"), false, 0, 0, 1, 0, t));
        EXPECT_EQ(ReadFileRecord(*db, id)->FicDateTime, t);
    }
    // The engine sorts the stored text, not a time value. This works because the fields run from
    // year to second with fixed widths.
    Statement st = db->connection().prepare(QStringLiteral("SELECT FicDateTime FROM Fichiers ORDER BY FicDateTime"));
    QList<QDateTime> order;
    while (st.next())
        order << st.dateTime(0);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // NoDate() is 30 December 1899, so it is an ordinary point in the order and comes after the
    // year 150, not before everything else.
    EXPECT_EQ(order.first(), QDateTime(QDate(150, 6, 1), QTime(0, 0)));
}

} // namespace
