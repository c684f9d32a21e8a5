// The catalogue builder of the tests: see CatalogueBuilder.h.
#include "tests/support/CatalogueBuilder.h"

#include <QFile>
#include <sqlite3.h>

namespace korvane::test {

QDateTime day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0)); }

db::VolumeRecord volume(qint32 id, const QString &name, int type, double total, double free, const QString &letter,
                        const QString &fs, const QString &label)
{
    // The insertion date is fixed, so that tests can compare it; fields not set here keep the
    // defaults of VolumeRecord.
    db::VolumeRecord v;
    v.VolID = id;
    v.VolName = name;
    v.VolReelName = label;
    v.VolDateInsertion = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    v.VolType = type;
    v.VolTotalSize = total;
    v.VolFreeSize = free;
    v.VolLetterDrive = letter;
    v.VolFileSystemName = fs;
    return v;
}

db::FileRecord entry(const QString &name, bool dir, qint32 attr, qint32 parent, qint32 vol, qint64 size,
                     const QDateTime &when)
{
    db::FileRecord f;
    f.FicShortName = name;
    f.FicDirectory = dir;
    f.FicAttribute = attr;
    f.FicIDParent = parent;
    f.VolID = vol;
    f.FicSize = size;
    f.FicDateTime = when;
    return f;
}

bool CatalogueWriter::volume(const db::VolumeRecord &v) { return db::InsertVolumeRow(database, v, error); }

qint32 CatalogueWriter::entry(const db::FileRecord &r) { return files.insert(r, error); }

bool CatalogueWriter::volume(qint32 id, const QString &name, int type, const QString &letter, double total, double free,
                             const QString &label)
{
    // The test:: prefix is needed: inside a member function the plain name finds the
    // CatalogueWriter overloads and hides the free record maker. The date the maker sets is then
    // replaced by this shorthand's own.
    db::VolumeRecord v = test::volume(id, name, type, total, free, letter, QStringLiteral("FAT"), label);
    v.VolDateInsertion = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
    return volume(v);
}

qint32 CatalogueWriter::entry(qint32 vol, qint32 parent, const QString &name, bool dir, qint64 size, qint32 attr,
                              const QDateTime &when)
{
    // Any negative attr means "take it from the kind": 16 for a folder, 32 for a file. Zero and
    // above are stored as given, so "WINDOWS" with the default -1 gets 16, while "kernel.dll"
    // keeps its 33.
    return entry(test::entry(name, dir, attr >= 0 ? attr : (dir ? 16 : 32), parent, vol, size, when));
}

std::unique_ptr<db::Database> createCatalogue(const QString &path, db::DbError *error)
{
    if (!db::CreateDatabaseFile(path, error))
        return nullptr;
    return db::Database::open(path, error);
}

bool fillCatalogue(db::Database &database, const CatalogueFill &fill, db::FileInserter::Indexes indexes,
                   db::DbError *error)
{
    // The inserter is built on tx, so tx must come first; locals are destroyed in reverse order,
    // which also ends the inserter before the transaction.
    db::Transaction tx(database.connection(), error);
    db::FileInserter inserter(tx, indexes, error);
    CatalogueWriter w{database, inserter, error};
    // The && keeps the commit from running after a fill that returned false; tx then leaves scope
    // uncommitted.
    return fill(w) && tx.commit(error);
}

bool writeCatalogue(const QString &path, const CatalogueFill &fill)
{
    auto d = createCatalogue(path);
    if (!d)
        return false;
    const bool ok = fillCatalogue(*d, fill, db::FileInserter::Indexes::RebuildOnCommit);
    // close() stands on the left so that it runs even when the fill failed; the other way round, a
    // false ok would skip it.
    return d->close() && ok;
}

bool writeSampleCatalogue(const QString &path)
{
    return writeCatalogue(path, [](CatalogueWriter &w) {
        if (!w.volume(0x10, "Games", 3, "C", 2048000000.0, 1024000000.0, "GAMES") || !w.volume(0x20, "Backup", 1, "A")
            || !w.volume(-1, "Archive", 3, "D"))
            return false;
        // Each folder goes in before its contents, because the FicID returned here is the parent
        // of the next rows; parent 0 puts an entry at the volume's root.
        const qint32 windows = w.entry(0x10, 0, "WINDOWS", true);
        const qint32 system = w.entry(0x10, windows, "SYSTEM", true);
        w.entry(0x10, system, "DRIVERS", true);
        w.entry(0x10, system, "kernel.dll", false, 1234567, 33, QDateTime(QDate(2019, 5, 6), QTime(1, 2, 3)));
        w.entry(0x10, 0, "autoexec.bat", false, 512, 32, QDateTime(QDate(2018, 1, 1), QTime(0, 0)));
        w.entry(0x10, 0, "PROGRAMS", true, 0, 16, QDateTime(QDate(2021, 1, 1), QTime(0, 0)));
        return w.entry(0x20, 0, "notes.txt", false, 999) != 0;
    });
}

// Edits the table's stored CREATE text in sqlite_schema instead of rebuilding the table, so the
// existing rows are left as they are. It works through a raw connection of its own.
bool narrowFileSizes(const QString &path, const QString &then)
{
    // This must match the text in the stored schema character for character, spaces included. If
    // the schema's wording changes, nothing is replaced and the function returns false.
    const QString wide = QStringLiteral("CHECK (FicSize IS NULL OR typeof(FicSize) = 'integer')");
    // With this check a size of 2147483647 is still accepted and 2147483648 is refused.
    const QString narrow = QStringLiteral(
        "CHECK (FicSize IS NULL OR (typeof(FicSize) = 'integer' AND FicSize BETWEEN -2147483648 AND 2147483647))");
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when the open fails, and it has to be closed too;
        // closing a null one does nothing.
        sqlite3_close(raw);
        return false;
    }
    // Both checks contain quotes and are placed inside SQL string literals, so 'integer' has to
    // become ''integer'' there.
    auto quoted = [](QString text) { return text.replace(u'\'', QStringLiteral("''")); };
    const QByteArray rewrite = QStringLiteral("PRAGMA writable_schema = ON; "
                                              "UPDATE sqlite_schema SET sql = replace(sql, '%1', '%2') "
                                              "WHERE name = 'Fichiers' AND instr(sql, '%1') > 0")
                                   .arg(quoted(wide), quoted(narrow))
                                   .toUtf8();
    // An UPDATE that matches no row still returns SQLITE_OK, so the count of changed rows is what
    // shows that the check was found.
    bool ok = sqlite3_exec(raw, rewrite.constData(), nullptr, nullptr, nullptr) == SQLITE_OK
              && sqlite3_changes(raw) == 1;
    // Editing sqlite_schema directly does not move the schema version, by which SQLite tells that
    // a parsed schema is out of date, so it is set by hand. Schema writing is switched off again
    // before the caller's SQL runs.
    const QByteArray rest =
        (QStringLiteral("PRAGMA writable_schema = OFF; PRAGMA schema_version = 1000; ") + then).toUtf8();
    ok = ok && sqlite3_exec(raw, rest.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_close(raw) == SQLITE_OK && ok;
}

} // namespace korvane::test
