// Mutation fuzz of the catalogue file: thousands of damaged copies of a small catalogue
// (header fields, random bits, page bytes, stored-query texts, schema rows) opened through
// the program's own open path, then read the way info and the browser read. No mutant may
// crash or hang the program, and a mutant that is refused is left byte for byte as it was.
// Deterministic: one fixed seed, so a failure names a mutant that can be replayed.
#include "tests/support/CatalogueFixture.h"

#include "core/db/Schema.h"

#include <QDir>
#include <iostream>
#include <random>
#include <sqlite3.h>

using namespace korvane;
using namespace korvane::db;
using namespace korvane::db::test;

namespace {

constexpr int kByteMutants = 2400;

// Reads what `info`, the tree and the list would read, a bounded number of rows each.
void readLikeTheProgram(Database &d)
{
    DbError e;
    QList<qint32> volumes;
    for (const char *q : {"rqVol_GetListe1Asc", "rqVol_GetListe2Desc", "rqVol_GetListe4Asc", "rqVol_GetListe5Desc"}) {
        Statement rows = d.openQuery(QString::fromLatin1(q), {}, &e);
        for (int n = 0; n < 200 && rows.next(); ++n) {
            if (q[14] == '1')
                volumes << qint32(rows.int64(u"VolID"));
            (void)rows.text(u"VolName");
        }
    }
    for (qint32 v : volumes.mid(0, 8)) {
        (void)ReadVolumeRecord(d, v, &e);
        Statement dirs = d.openQuery(u"rqVol_GetRootDirectories", {{QStringLiteral("ParamVolID"), v}}, &e);
        QList<qint32> folders;
        for (int n = 0; n < 200 && dirs.next(); ++n)
            folders << qint32(dirs.int64(u"FicID"));
        Statement root = d.openQuery(u"rqRep_GetRootFiles1Asc", {{QStringLiteral("ID"), v}}, &e);
        for (int n = 0; n < 200 && root.next(); ++n)
            (void)root.text(u"FicShortName");
        for (qint32 f : folders.mid(0, 4)) {
            Statement list = d.openQuery(u"rqRep_GetRepFiles3Desc", {{QStringLiteral("ID"), f}}, &e);
            for (int n = 0; n < 200 && list.next(); ++n)
                (void)ReadFileRecord(d, qint32(list.int64(u"FicID")), &e);
        }
    }
    (void)d.countQuery(u"rqRep_GetNbFiles", {}, &e);
    (void)d.countQuery(u"rqVol_GetNbType", {{QStringLiteral("VType"), 3}}, &e);
}

class CatalogueFuzz : public CatalogueTest {
protected:
    struct Tally {
        int opened = 0, refused = 0;
    };

    // Opens `bytes` as a catalogue file; false (with a message) when the program misbehaved.
    // In memory where the system has such a folder: a mutant that opens may be written (its
    // version mark added, a volume renumbered), and the disk's syncs would cost most of the time.
    QTemporaryDir work{QDir(QStringLiteral("/dev/shm")).exists()
                           ? QStringLiteral("/dev/shm/korvane-fuzz-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/korvane-fuzz-XXXXXX")};

    ::testing::AssertionResult tryMutant(const QByteArray &bytes, Tally &tally)
    {
        const QString p = work.filePath(QStringLiteral("mutant.vdb"));
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(p + QLatin1String(suffix));
        {
            QFile f(p);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return ::testing::AssertionFailure() << "cannot write the mutant";
        }
        std::unique_ptr<Database> current;
        DbError e;
        const bool ok = OpenDatabaseFile(current, p, &e);
        if (current) {
            ++tally.opened;
            readLikeTheProgram(*current);
            CloseDatabase(current);
            return ::testing::AssertionSuccess();
        }
        ++tally.refused;
        if (ok)
            return ::testing::AssertionFailure() << "opened without a database";
        if (fileBytes(p) != bytes)
            return ::testing::AssertionFailure() << "refused (" << e.message.toStdString() << ") but changed";
        if (QFile::exists(p + QStringLiteral("-journal")))
            return ::testing::AssertionFailure() << "refused but left a journal";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(CatalogueFuzz, DamagedFilesNeitherCrashNorChangeWhenRefused)
{
    ASSERT_TRUE(work.isValid());
    fillSample();
    db.reset();
    const QByteArray good = fileBytes(path);
    ASSERT_GT(good.size(), 4096);
    // Where the stored-query texts lie, so that a share of the mutants hits them.
    QList<qsizetype> queryBytes;
    for (qsizetype at = good.indexOf("PARAMETERS"); at >= 0; at = good.indexOf("PARAMETERS", at + 1))
        queryBytes << at;
    ASSERT_FALSE(queryBytes.isEmpty());
    // Fields of the file header that the engine trusts most.
    const int headerFields[] = {16, 18, 19, 20, 21, 22, 23, 28, 32, 36, 40, 44, 48, 52, 56, 64, 68, 92, 96};

    std::mt19937 rng(20261220);
    auto below = [&](qsizetype n) { return qsizetype(std::uniform_int_distribution<qint64>(0, n - 1)(rng)); };
    Tally tally;
    for (int i = 0; i < kByteMutants; ++i) {
        QByteArray m = good;
        switch (i % 5) {
        case 0: { // one header field, a random value
            const int at = headerFields[below(std::size(headerFields))];
            for (int k = 0; k < (at < 24 ? 1 : 4); ++k)
                m[at + k] = char(below(256));
            break;
        }
        case 1: // a few random bits anywhere
            for (int k = 0, n = int(1 + below(3)); k < n; ++k)
                m[below(m.size())] ^= char(1 << below(8));
            break;
        case 2: { // a run of bytes in the first page (schema) or a page header
            const qsizetype page = below(2) == 0 ? 0 : below(m.size() / 4096) * 4096;
            const qsizetype start = page + (page == 0 ? 100 : 0) + below(page == 0 ? 3996 : 16);
            for (qsizetype k = start, end = std::min(m.size(), start + 1 + below(16)); k < end; ++k)
                m[k] = char(below(256));
            break;
        }
        case 3: { // one byte of a stored query's text
            const qsizetype at = queryBytes[below(queryBytes.size())] + below(120);
            if (at < m.size())
                m[at] = char(below(2) ? below(256) : " ;'\"[]()*"[below(9)]);
            break;
        }
        case 4: // cut short
            m.truncate(below(m.size()));
            break;
        }
        ASSERT_TRUE(tryMutant(m, tally)) << "byte mutant " << i;
    }

    // Schema rows: what a hand-edited or hostile file may hold.
    const char *rowMutants[] = {
        "UPDATE vdb_Queries SET Sql = 'DELETE FROM Fichiers' WHERE Name = 'rqVol_Delete'",
        "UPDATE vdb_Queries SET Sql = '' WHERE Position = 1",
        "UPDATE vdb_Queries SET Sql = NULL WHERE Position = 2",
        "UPDATE vdb_Queries SET Sql = x'00ff' WHERE Position = 3",
        "UPDATE vdb_Queries SET Name = NULL WHERE Position = 4",
        "DELETE FROM vdb_Queries",
        "DROP TABLE vdb_Queries",
        "UPDATE vdb_Queries SET Sql = 'PARAMETERS ID Long; SELECT * FROM sqlite_schema' WHERE Position = 1",
        "UPDATE vdb_Properties SET Value = 'one'",
        "UPDATE vdb_Properties SET Value = 1.0",
        "UPDATE vdb_Properties SET Value = -1",
        "DROP TABLE vdb_Properties; CREATE TABLE vdb_Properties (x)",
        "CREATE TRIGGER t BEFORE INSERT ON Fichiers BEGIN SELECT 1; END",
        "CREATE VIEW Volumes2 AS SELECT * FROM Volumes",
        "CREATE TEMP TABLE t (a)",
        "DROP TABLE Fichiers",
        "DROP TABLE Volumes",
        "ALTER TABLE Fichiers RENAME TO Files",
        "ALTER TABLE Volumes ADD COLUMN Extra DEFAULT (randomblob(9))",
        "ALTER TABLE Fichiers DROP COLUMN FicSize",
        "CREATE TABLE Things (a); INSERT INTO Things VALUES (1)",
        "CREATE INDEX Odd ON Fichiers (length(FicShortName) / (FicSize - FicSize))",
        "PRAGMA foreign_keys = OFF; DELETE FROM Volumes",
        "PRAGMA foreign_keys = OFF; UPDATE Fichiers SET VolID = 999",
        "PRAGMA ignore_check_constraints = ON; UPDATE Fichiers SET FicShortName = 12, FicDateTime = 'x'",
        "PRAGMA ignore_check_constraints = ON; UPDATE Volumes SET VolID = 0",
        "PRAGMA ignore_check_constraints = ON; UPDATE Volumes SET VolID = 'zero'",
        "PRAGMA ignore_check_constraints = ON; UPDATE Fichiers SET FicIDParent = FicID",
        "PRAGMA application_id = 1",
        "PRAGMA user_version = 99",
        "PRAGMA journal_mode = WAL",
        "PRAGMA page_size = 512; VACUUM",
        "PRAGMA auto_vacuum = FULL; VACUUM",
        "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE TABLE Fichiers (x)' "
        "WHERE name = 'Fichiers'",
        "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET rootpage = 2 WHERE name = 'Volumes'",
        "PRAGMA writable_schema = ON; DELETE FROM sqlite_schema WHERE type = 'index'",
    };
    int applied = 0;
    for (const char *sql : rowMutants) {
        const QString p = work.filePath(QStringLiteral("row.vdb"));
        QFile::remove(p);
        ASSERT_TRUE(QFile::copy(path, p));
        {
            Connection c;
            ASSERT_TRUE(c.open(p, Connection::Mode::ReadWrite, nullptr, Connection::Guard::Off));
            sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
            applied += c.exec(QString::fromLatin1(sql)) ? 1 : 0;
            c.close();
        }
        const QByteArray m = fileBytes(p);
        ASSERT_TRUE(tryMutant(m, tally)) << sql;
    }
    std::cout << "catalogue mutants: " << kByteMutants << " byte, " << std::size(rowMutants) << " row (" << applied
              << " applied); opened " << tally.opened << ", refused " << tally.refused << std::endl;
}

} // namespace
