// CatalogueBuilder: the one way tests and benchmarks build real catalogue files. Rows go
// in through the data layer (InsertVolumeRow, FileInserter) inside one transaction per
// fill, as a scan would leave them. Record makers give the rows the tests' usual values;
// failures come back as false / 0 with the cause in the DbError the caller passes.
#pragma once

#include "core/db/Database.h"
#include "core/db/FileInserter.h"
#include "core/db/FileRecord.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"

#include <QDateTime>
#include <functional>
#include <memory>

namespace korvane::test {

// Noon of a day: entry dates that no time zone moves to another day.
QDateTime day(int y, int m, int d);

// A volume row with the catalogue tests' values for what is not given.
db::VolumeRecord volume(qint32 id, const QString &name, int type, double total = 1000, double free = 10,
                        const QString &letter = QStringLiteral("C"), const QString &fs = QStringLiteral("NTFS"),
                        const QString &label = QStringLiteral("LABEL"));
// A Fichiers row, every field given.
db::FileRecord entry(const QString &name, bool dir, qint32 attr, qint32 parent, qint32 vol, qint64 size,
                     const QDateTime &when);

// Adds rows to the catalogue of one fill; lives only as long as the fill's transaction.
struct CatalogueWriter {
    db::Database &database;
    db::FileInserter &files;
    db::DbError *error = nullptr;

    bool volume(const db::VolumeRecord &v);
    // The new FicID, 0 on failure.
    qint32 entry(const db::FileRecord &r);

    // The window tests' shorthands: recorded on 1 January 2020, FAT, attributes from the kind.
    bool volume(qint32 id, const QString &name, int type, const QString &letter, double total = 1440000,
                double free = 204800, const QString &label = QString());
    qint32 entry(qint32 vol, qint32 parent, const QString &name, bool dir, qint64 size = 0, qint32 attr = -1,
                 const QDateTime &when = QDateTime(QDate(2020, 1, 1), QTime(12, 0)));
};

using CatalogueFill = std::function<bool(CatalogueWriter &)>;

// A new, empty catalogue file at `path`, open; null on failure.
std::unique_ptr<db::Database> createCatalogue(const QString &path, db::DbError *error = nullptr);

// Runs `fill` in one transaction on an open catalogue; commits only when it returns true.
bool fillCatalogue(db::Database &database, const CatalogueFill &fill,
                   db::FileInserter::Indexes indexes = db::FileInserter::Indexes::Maintain,
                   db::DbError *error = nullptr);

// Creates `path`, fills it (indexes rebuilt at the commit, as a scan does) and closes it.
bool writeCatalogue(const QString &path, const CatalogueFill &fill);

// The sample of the window tests: a floppy and two hard disks, folders three deep.
bool writeSampleCatalogue(const QString &path);

// Turns the closed catalogue at `path` into one as versions before whole file sizes wrote
// it: FicSize's CHECK back to the 32-bit range, through the stock engine. The SQL in `then`
// runs on the file afterwards (the older version's rows). False when any of it fails.
bool narrowFileSizes(const QString &path, const QString &then = {});

} // namespace korvane::test
