// The catalogue of the copy questions' tests: three hard disks with known copies.
//
//   Backup (20, D:)  old\trip.jpg 5 MB, old\Movie.mkv 700 MB, unique.doc 2 MB + 1
//   Main   (10, C:)  Photos\Trip.JPG 5 MB, Photos\notes.txt 2 KB, Movie.mkv 700 MB,
//                    big.iso 5 GB, unique.doc 2 MB, nodate.bin 4 MB (no date)
//   Spare  (30, E:)  MOVIE.MKV 700 MB, big.iso 5 GB
// Each file has its own day (copiesDay); folders are dated 2020-01-01. `checksums`, when
// given, writes the Checksums table with a row for each file whose name it maps to a hash
// byte (the 16-byte hash is that byte repeated); `Main:` before a name limits it to Main.
#pragma once

#include "core/db/DateTimeValue.h"
#include "tests/support/CatalogueBuilder.h"

#include <QHash>
#include <QString>

namespace korvane::test {

inline constexpr qint64 MB = 1024 * 1024;

struct CopiesFixtureIds {
    qint32 mainTrip = 0, mainNotes = 0, mainMovie = 0, mainBig = 0, mainUnique = 0, mainNoDate = 0;
    qint32 backupTrip = 0, backupMovie = 0, backupUnique = 0, spareMovie = 0, spareBig = 0;
};

inline bool writeCopiesCatalogue(const QString &path, CopiesFixtureIds *ids = nullptr,
                                 const QHash<QString, char> &checksums = {})
{
    CopiesFixtureIds local;
    CopiesFixtureIds &id = ids ? *ids : local;
    auto at = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0)); };
    const bool ok = writeCatalogue(path, [&](CatalogueWriter &w) {
        if (!w.volume(0x10, QStringLiteral("Main"), 3, QStringLiteral("C"))
            || !w.volume(0x20, QStringLiteral("Backup"), 3, QStringLiteral("D"))
            || !w.volume(0x30, QStringLiteral("Spare"), 3, QStringLiteral("E")))
            return false;
        const qint32 photos = w.entry(0x10, 0, QStringLiteral("Photos"), true);
        id.mainTrip = w.entry(0x10, photos, QStringLiteral("Trip.JPG"), false, 5 * MB, -1, at(2020, 6, 1));
        id.mainNotes = w.entry(0x10, photos, QStringLiteral("notes.txt"), false, 2048, -1, at(2019, 3, 3));
        id.mainMovie = w.entry(0x10, 0, QStringLiteral("Movie.mkv"), false, 700 * MB, -1, at(2021, 1, 1));
        id.mainBig = w.entry(0x10, 0, QStringLiteral("big.iso"), false, 5120 * MB, -1, at(2022, 2, 2));
        id.mainUnique = w.entry(0x10, 0, QStringLiteral("unique.doc"), false, 2 * MB, -1, at(2020, 1, 15));
        id.mainNoDate = w.entry(0x10, 0, QStringLiteral("nodate.bin"), false, 4 * MB, -1, db::NoDate());
        const qint32 old = w.entry(0x20, 0, QStringLiteral("old"), true);
        id.backupTrip = w.entry(0x20, old, QStringLiteral("trip.jpg"), false, 5 * MB, -1, at(2020, 6, 2));
        id.backupMovie = w.entry(0x20, old, QStringLiteral("Movie.mkv"), false, 700 * MB, -1, at(2021, 1, 2));
        id.backupUnique = w.entry(0x20, 0, QStringLiteral("unique.doc"), false, 2 * MB + 1, -1, at(2020, 1, 16));
        id.spareMovie = w.entry(0x30, 0, QStringLiteral("MOVIE.MKV"), false, 700 * MB, -1, at(2021, 1, 3));
        id.spareBig = w.entry(0x30, 0, QStringLiteral("big.iso"), false, 5120 * MB, -1, at(2022, 2, 3));
        return photos && old && id.spareBig;
    });
    if (!ok || checksums.isEmpty())
        return ok;
    db::DbError e;
    db::Connection c;
    if (!c.open(path, db::Connection::Mode::ReadWrite, &e, db::Connection::Guard::Off))
        return false;
    if (!c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Checksums (FicID INTEGER PRIMARY KEY, Hash BLOB NOT NULL)")))
        return false;
    db::Statement files = c.prepare(
        QStringLiteral("SELECT FicID, FicShortName, VolID FROM Fichiers WHERE FicDirectory = 0"));
    QList<QPair<qint32, char>> rows;
    while (files.next()) {
        const QString name = files.text(1);
        const bool onMain = files.int64(2) == 0x10;
        if (checksums.contains(name))
            rows.append({qint32(files.int64(0)), checksums.value(name)});
        else if (onMain && checksums.contains(QStringLiteral("Main:") + name))
            rows.append({qint32(files.int64(0)), checksums.value(QStringLiteral("Main:") + name)});
    }
    files = db::Statement();
    for (const auto &[ficId, byte] : rows) {
        db::Statement ins = c.prepare(QStringLiteral("INSERT INTO Checksums (FicID, Hash) VALUES (:id, :h)"));
        ins.bind(":id", qint64(ficId));
        ins.bind(":h", QVariant(QByteArray(16, byte)));
        if (!ins.exec())
            return false;
    }
    return c.close();
}

} // namespace korvane::test
