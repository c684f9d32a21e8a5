// Catalogue benchmark: bulk insert of a million file records (both index modes), the eight
// folder-contents queries on a folder of 100 000 entries, compaction, and deleting the volume.
#include "core/db/Database.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace korvane::db;

namespace {

constexpr int kRows = 1000000;
constexpr int kBigFolder = 100000;
constexpr qint32 kVolume = 0x1A2B3C4D;

long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

[[noreturn]] void die(const char *what, const DbError &e)
{
    std::fprintf(stderr, "bench_db: %s: %s\n", what, qPrintable(e.message));
    std::exit(1);
}

// Row values come from small pools (as on a real disk, many files share a date), so that
// making them costs little next to writing them.
struct RowSource {
    QRandomGenerator rng{42};
    QList<QString> stems, exts;
    QList<QDateTime> dates;
    RowSource()
    {
        for (const char *s : {"Report_", "photo_", "Été_", "data_", "README_", "élève_", "Backup_", "notes_"})
            stems << QString::fromUtf8(s);
        for (const char *e : {".txt", ".JPG", ".doc", ".bin", ".tar.gz", ""})
            exts << QString::fromUtf8(e);
        const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
        for (int i = 0; i < 4096; ++i)
            dates << base.addSecs(qint64(i) * 24571);
    }
    void fill(FileRecord &r, int i, bool dir)
    {
        QString &n = r.FicShortName;
        n.clear();
        n += stems[rng.bounded(8)];
        n += QString::number(rng.bounded(1000000));
        n += u'_';
        n += QString::number(i);
        n += exts[rng.bounded(6)];
        r.FicDirectory = dir;
        r.FicAttribute = dir ? 16 : 32;
        r.FicSize = dir ? 0 : qint32(rng.bounded(1 << 30));
        r.FicDateTime = dates[rng.bounded(4096)];
    }
};

// One volume of kRows records: the root holds folders of 100 entries, and one folder of
// kBigFolder entries. Returns that folder's FicID.
qint32 load(Database &db, FileInserter::Indexes mode, double *seconds, bool dryRun = false)
{
    RowSource source;
    QElapsedTimer t;
    t.start();
    DbError e;
    Transaction tx(db.connection(), &e);
    if (!tx.isActive())
        die("begin", e);
    VolumeRecord v;
    v.VolID = kVolume;
    v.VolName = QStringLiteral("Bench disk");
    v.VolReelName = QStringLiteral("BENCH");
    v.VolDateInsertion = QDateTime::currentDateTime();
    v.VolType = 3;
    v.VolTotalSize = 1e12;
    v.VolFreeSize = 1e11;
    v.VolLetterDrive = QStringLiteral("B");
    v.VolFileSystemName = QStringLiteral("ext4");
    if (!DeleteVolumeRows(db, kVolume, &e) || !InsertVolumeRow(db, v, &e))
        die("volume", e);
    FileInserter ins(tx, mode, &e);
    if (!ins.isValid())
        die("inserter", e);
    FileRecord r;
    r.VolID = kVolume;
    int written = 0;
    auto add = [&](bool dir, qint32 parent) {
        source.fill(r, written, dir);
        r.FicIDParent = parent;
        ++written;
        if (dryRun)
            return qint32(written);
        const qint32 id = ins.insert(r, &e);
        if (!id)
            die("insert", e);
        return id;
    };
    const qint32 big = add(true, 0);
    for (int i = 0; i < kBigFolder; ++i)
        add(i % 10 == 0, big);
    while (written < kRows) {
        const qint32 folder = add(true, 0);
        for (int i = 0; i < 99 && written < kRows; ++i)
            add(i % 10 == 0, folder);
    }
    if (dryRun) {
        *seconds = t.elapsed() / 1000.0;
        return big;
    }
    if (!tx.commit(&e))
        die("commit", e);
    *seconds = t.elapsed() / 1000.0;
    return big;
}

std::unique_ptr<Database> fresh(const QString &path)
{
    DbError e;
    if (!CreateDatabaseFile(path, &e))
        die("create", e);
    auto db = Database::open(path, &e);
    if (!db)
        die("open", e);
    return db;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_db: no temporary folder\n");
        return 1;
    }
    std::printf("catalogue folder: %s\n", qPrintable(dir.path()));
    std::printf("SQLite %s\n\n",
                sqlite3_libversion_number() ? qPrintable(QString::fromLatin1(sqlite3_libversion())) : "?");

    qint32 big = 0;
    std::unique_ptr<Database> db;
    {
        db = fresh(dir.filePath(QStringLiteral("dry.vdb")));
        double s = 0;
        load(*db, FileInserter::Indexes::Maintain, &s, true);
        std::printf("making %d rows without writing them: %.2f s (included in the figures below)\n", kRows, s);
        db.reset();
    }
    for (auto mode : {FileInserter::Indexes::Maintain, FileInserter::Indexes::RebuildOnCommit}) {
        const bool rebuild = mode == FileInserter::Indexes::RebuildOnCommit;
        const QString path = dir.filePath(rebuild ? QStringLiteral("rebuild.vdb") : QStringLiteral("maintain.vdb"));
        db = fresh(path);
        resetPeak();
        double s = 0;
        big = load(*db, mode, &s);
        std::printf(
            "insert %d rows, one transaction, indexes %-18s %6.2f s  %8.0f rows/s  peak RSS %ld MB  file %lld MB\n",
            kRows, rebuild ? "rebuilt at commit:" : "kept row by row:", s, kRows / s, peakKb() / 1024,
            QFileInfo(path).size() / (1024 * 1024));
        if (!rebuild) {
            db.reset();
            QFile::remove(path);
        }
    }

    std::printf("\nfolder of %d entries, rows streamed and every field read:\n", kBigFolder);
    for (int n = 1; n <= 4; ++n) {
        for (const char *dirn : {"Asc", "Desc"}) {
            const QString q = QStringLiteral("rqRep_GetRepFiles%1%2").arg(n).arg(QLatin1String(dirn));
            QElapsedTimer t;
            t.start();
            DbError e;
            Statement rows = db->openQuery(q, {{QStringLiteral("ID"), big}}, &e);
            if (!rows.isValid())
                die("query", e);
            qint64 count = 0, sink = 0;
            QElapsedTimer first;
            first.start();
            qint64 firstMs = -1;
            while (rows.next()) {
                if (firstMs < 0)
                    firstMs = first.elapsed();
                const FileRecord f = fileFromRow(rows);
                sink += f.FicShortName.size() + f.FicSize;
                ++count;
            }
            if (rows.error())
                die("query", rows.error());
            std::printf("  %-24s %7lld rows  %7.3f s  (first row after %lld ms)\n", qPrintable(q), count,
                        t.elapsed() / 1000.0, firstMs);
            (void)sink;
        }
    }

    {
        QElapsedTimer t;
        t.start();
        DbError e;
        if (!compactDatabase(*db, {}, &e))
            die("compact", e);
        std::printf("\ncompact the file of %d records: %.2f s (file %lld MB)\n", kRows, t.elapsed() / 1000.0,
                    QFileInfo(db->path()).size() / (1024 * 1024));
    }
    {
        QElapsedTimer t;
        t.start();
        DbError e;
        Transaction tx(db->connection(), &e);
        if (!DeleteVolumeRows(*db, kVolume, &e) || !tx.commit(&e))
            die("delete", e);
        std::printf("delete the volume of %d records (cascade, committed): %.2f s\n", kRows, t.elapsed() / 1000.0);
    }
    {
        QElapsedTimer t;
        t.start();
        DbError e;
        if (!compactDatabase(*db, {}, &e))
            die("compact", e);
        std::printf("compact the emptied file: %.2f s (file %lld KB)\n", t.elapsed() / 1000.0,
                    QFileInfo(db->path()).size() / 1024);
    }
    return 0;
}
