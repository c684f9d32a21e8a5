// CatalogueBuilder: real catalogue files for the browser's tests and benchmarks.
#pragma once

#include "core/db/Database.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"

#include <QDateTime>
#include <functional>

namespace korvane::test {

// Creates `path` and fills it inside one transaction: `fill` adds the rows.
struct CatalogueWriter {
    // Volume rows go straight through database, while entries go through the inserter. Both are
    // references, so they must outlive the writer.
    db::Database &database;
    db::FileInserter &files;
    bool volume(qint32 id, const QString &name, int type, const QString &letter, double total = 1440000,
                double free = 204800, const QString &label = QString())
    {
        db::VolumeRecord v;
        v.VolID = id;
        v.VolName = name;
        v.VolReelName = label;
        v.VolType = type;
        v.VolTotalSize = total;
        v.VolFreeSize = free;
        v.VolLetterDrive = letter;
        v.VolFileSystemName = QStringLiteral("FAT");
        v.VolDateInsertion = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
        return db::InsertVolumeRow(database, v);
    }
    // The new FicID, 0 on failure.
    qint32 entry(qint32 vol, qint32 parent, const QString &name, bool dir, qint32 size = 0, qint32 attr = -1,
                 const QDateTime &when = QDateTime(QDate(2020, 1, 1), QTime(12, 0)))
    {
        db::FileRecord r;
        r.VolID = vol;
        r.FicIDParent = parent;
        r.FicShortName = name;
        r.FicDirectory = dir;
        // A negative attr means choose by kind: 16 for a folder, 32 for a file. Zero and above is
        // stored unchanged, so 33 stays 33.
        r.FicAttribute = attr >= 0 ? attr : (dir ? 16 : 32);
        r.FicSize = size;
        r.FicDateTime = when;
        return files.insert(r);
    }
};

inline bool writeCatalogue(const QString &path, const std::function<bool(CatalogueWriter &)> &fill)
{
    if (!db::CreateDatabaseFile(path))
        return false;
    auto d = db::Database::open(path);
    if (!d)
        return false;
    bool ok = false;
    {
        // The inner scope destroys the writer, the inserter and then the transaction before the
        // database is closed below. The inserter is built on tx, so it has to be declared after
        // it.
        db::Transaction tx(d->connection());
        db::FileInserter inserter(tx, db::FileInserter::Indexes::RebuildOnCommit);
        CatalogueWriter w{*d, inserter};
        // When fill returns false the commit is never reached, so a callback can abandon the
        // catalogue by returning false.
        ok = fill(w) && tx.commit();
    }
    // close() stands first so that it runs even when filling failed; with the operands swapped, a
    // false ok would skip it.
    return d->close() && ok;
}

// The sample of the window tests: a floppy and two hard disks, folders three deep.
inline bool writeSampleCatalogue(const QString &path)
{
    return writeCatalogue(path, [](CatalogueWriter &w) {
        if (!w.volume(0x10, "Games", 3, "C", 2048000000.0, 1024000000.0, "GAMES") || !w.volume(0x20, "Backup", 1, "A")
            || !w.volume(-1, "Archive", 3, "D"))
            return false;
        // Parents go in before their children, because a child needs the id that its parent's
        // insert returned. The entries and their order match sampleCatalogue() in FakeCatalogue.h.
        const qint32 windows = w.entry(0x10, 0, "WINDOWS", true);
        const qint32 system = w.entry(0x10, windows, "SYSTEM", true);
        w.entry(0x10, system, "DRIVERS", true);
        w.entry(0x10, system, "kernel.dll", false, 1234567, 33, QDateTime(QDate(2019, 5, 6), QTime(1, 2, 3)));
        w.entry(0x10, 0, "autoexec.bat", false, 512, 32, QDateTime(QDate(2018, 1, 1), QTime(0, 0)));
        w.entry(0x10, 0, "PROGRAMS", true, 0, 16, QDateTime(QDate(2021, 1, 1), QTime(0, 0)));
        return w.entry(0x20, 0, "notes.txt", false, 999) != 0;
    });
}

} // namespace korvane::test
