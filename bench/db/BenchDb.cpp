// Catalogue benchmark: bulk insert of a million file records (both index modes), the eight
// folder-contents queries on a folder of 100 000 entries, compaction, and deleting the volume;
// then, on the generated disk-shaped catalogues (bench/common), the open with its checks,
// opening folders in-process and through `korvane-cli query`, compaction beside a plain
// VACUUM of the same file, and the bytes per entry beside a plocate database and an ncdu
// export of the same entries. Figures are medians of interleaved rounds.
#include "bench/common/RealisticCatalogue.h"
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <vector>

using namespace korvane::db;

namespace {

// Measures the catalogue in two parts that main runs in order. The first has load() write one
// synthetic volume per index mode. The file from the last mode stays open, and the folder queries,
// a compaction, the volume's deletion and a second compaction then run on it one after another,
// each relying on the state the one before left. The second, realistic(), works on copies of
// generated catalogues, times the library beside the command-line program, and gathers file sizes
// for a closing table. Timing goes through QElapsedTimer or msOf(), and a failed database step
// that is checked with die() ends the process.
constexpr int kRows = 1000000;
// Entries inside the big folder, which is itself one more row. With kRows at 1000000 that leaves
// 899999 rows for the small folders: 8999 full groups of 100 and a last one of 99.
constexpr int kBigFolder = 100000;
// load() writes under this ID and the deletion at the end of main looks for it, so both must use
// the same value.
constexpr qint32 kVolume = 0x1A2B3C4D;

// Peak resident memory of this process in kB, or -1 when it cannot be read. A line such as "VmHWM:
// 51200 kB" loses its six-character label, is trimmed, and its first word gives 51200.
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

// Writing 5 to clear_refs makes the kernel lower the recorded peak to the current resident size.
// Without it, the second load would report the first one's peak whenever that was higher. If the
// file cannot be opened the old peak simply stands.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Being noreturn, it lets callers use a handle or an ID straight after their check, with no return
// path of their own.
[[noreturn]] void die(const char *what, const DbError &e)
{
    std::fprintf(stderr, "bench_db: %s: %s\n", what, qPrintable(e.message));
    std::exit(1);
}

// Row values come from small pools (as on a real disk, many files share a date), so that
// making them costs little next to writing them.
struct RowSource {
    // The fixed seed gives each RowSource the same sequence, so the dry run and both index modes
    // work on identical rows and their times can be compared.
    QRandomGenerator rng{42};
    QList<QString> stems, exts;
    QList<QDateTime> dates;
    RowSource()
    {
        // fill() picks from these pools with the literal bounds 8, 6 and 4096. A pool that shrinks
        // without its bound would be indexed past its end, and one that grows would have entries
        // that are not picked.
        for (const char *s : {"Report_", "photo_", "Été_", "data_", "README_", "élève_", "Backup_", "notes_"})
            stems << QString::fromUtf8(s);
        for (const char *e : {".txt", ".JPG", ".doc", ".bin", ".tar.gz", ""})
            exts << QString::fromUtf8(e);
        const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
        // Steps of 24571 seconds, a little under seven hours, spread the 4096 dates from January
        // 2020 into March 2023.
        for (int i = 0; i < 4096; ++i)
            dates << base.addSecs(qint64(i) * 24571);
    }
    // Overwrites the name, folder flag, attribute, size and date of a record that is reused from
    // row to row. VolID and FicIDParent are left alone, so the caller has to set them.
    void fill(FileRecord &r, int i, bool dir)
    {
        QString &n = r.FicShortName;
        n.clear();
        n += stems[rng.bounded(8)];
        n += QString::number(rng.bounded(1000000));
        n += u'_';
        // The running number keeps names distinct within a load, while the random number before it
        // keeps name order from following insertion order. Row 5 might be "photo_731_5.txt".
        n += QString::number(i);
        n += exts[rng.bounded(6)];
        r.FicDirectory = dir;
        r.FicAttribute = dir ? 16 : 32;
        // The bound of 2^30 keeps the size positive within a qint32.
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
    // Started after the pools are built, so their cost is left out; making each row is still
    // timed, which is what the dry run measures.
    t.start();
    DbError e;
    // One transaction spans the volume row and all the file rows, so nothing is committed until
    // the end of load().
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
    // Deleting first clears any rows already held under this ID, so the insert does not meet an
    // older volume. On a fresh file there is nothing to delete.
    if (!DeleteVolumeRows(db, kVolume, &e) || !InsertVolumeRow(db, v, &e))
        die("volume", e);
    FileInserter ins(tx, mode, &e);
    if (!ins.isValid())
        die("inserter", e);
    FileRecord r;
    r.VolID = kVolume;
    int written = 0;
    // Writes one record under the given parent and returns its ID, for use as the parent of later
    // records. In a dry run it builds the row but returns the running count in place of an ID.
    auto add = [&](bool dir, qint32 parent) {
        source.fill(r, written, dir);
        r.FicIDParent = parent;
        ++written;
        if (dryRun)
            return qint32(written);
        // An ID of 0 means the insert failed, and 0 is also the parent value given to entries at
        // the root, so it must not be passed on as a folder.
        const qint32 id = ins.insert(r, &e);
        if (!id)
            die("insert", e);
        return id;
    };
    // Written first, so its 100000 entries follow it directly. Every tenth entry is a folder,
    // which gives 10000 subfolders that stay empty.
    const qint32 big = add(true, 0);
    for (int i = 0; i < kBigFolder; ++i)
        add(i % 10 == 0, big);
    while (written < kRows) {
        const qint32 folder = add(true, 0);
        // The folder row and 99 entries make a group of 100. Testing written here as well stops
        // the last group early, so the total is exactly kRows.
        for (int i = 0; i < 99 && written < kRows; ++i)
            add(i % 10 == 0, folder);
    }
    // Leaves before the commit, so the figure covers making the rows plus the small cost of the
    // volume row.
    if (dryRun) {
        *seconds = t.elapsed() / 1000.0;
        return big;
    }
    // The commit is inside the timed span; otherwise the mode that rebuilds indexes at commit
    // would appear to get them for nothing.
    if (!tx.commit(&e))
        die("commit", e);
    *seconds = t.elapsed() / 1000.0;
    return big;
}

// Creates the file, then opens it. Either failure ends the process, so the result is not null.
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

// Sorts its own copy, leaving the caller's samples in order. An even count gives the upper of the
// two middle values, so {3, 8} yields 8; no samples yield 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Reads nanoseconds rather than elapsed(), which counts whole milliseconds and would flatten short
// queries.
double msOf(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// Milliseconds of a program run to its end, its output read and dropped.
double runMs(const QString &program, const QStringList &args)
{
    // The time includes starting the process. A nonzero exit code is reported on stderr, but the
    // time is still returned and enters the median.
    return msOf([&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        // -1 lifts the default 30-second limit, which a run on a large catalogue could exceed.
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(u' ')),
                         p.readAllStandardError().constData());
    });
}

// Looks on PATH first, then in the sbin folders, which an ordinary user's PATH may lack. An empty
// result means the tool was not found.
QString findTool(const QString &name)
{
    QString p = QStandardPaths::findExecutable(name);
    return p.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                       : p;
}

// Every row of a folder-contents query read field by field, as the browser reads them.
qint64 readAll(Database &db, const QString &query, qint32 id)
{
    DbError e;
    // The subfolder query names its parameter ParentID, the others ID; the query's ending decides
    // which one is bound.
    const QString parameter = query.endsWith(u"RepRep") ? QStringLiteral("ParentID") : QStringLiteral("ID");
    Statement rows = db.openQuery(query, {{parameter, id}}, &e);
    if (!rows.isValid())
        die("query", e);
    qint64 n = 0;
    // fileFromRow decodes the whole record, so the cost of building it is measured too. The count
    // takes in rows whose name is not empty.
    while (rows.next())
        n += fileFromRow(rows).FicShortName.size() > 0;
    return n;
}

// The size an ncdu export (ncdu -o) of the same entries takes: its JSON, written here from
// the rows (name, apparent and disk size; folders as nested arrays), since the tree itself
// is not on a disk.
qint64 ncduExportBytes(Database &db)
{
    DbError e;
    Statement rows = db.connection().prepare(QStringLiteral("SELECT FicShortName, FicDirectory, FicSize FROM Fichiers"),
                                             &e);
    qint64 bytes = 64; // the header [1,2,{"progname":...}]
    while (rows.next()) {
        const qint64 size = rows.int64(2);
        const QByteArray name = rows.text(0).toUtf8();
        // A 5000-byte file called "notes.txt" adds 11 + 9 + 1 = 21 here, then 10 + 4 + 9 + 4 + 1 =
        // 28 below, as its disk size rounds up to two 4096-byte blocks, 8192. That makes 49 bytes.
        bytes += 11 + name.size() + 1; // {"name":"..."  and the comma
        if (rows.int64(1) != 0)
            bytes += 2 + 1; // [ ] around the folder
        else
            bytes += 10 + QByteArray::number(size).size() + 9 + QByteArray::number((size + 4095) / 4096 * 4096).size()
                     + 1;
    }
    return bytes;
}

void realistic(const QString &work)
{
    const QString cli = QStringLiteral(KORVANE_CLI_PATH);
    const QString plocateBuild = findTool(QStringLiteral("plocate-build"));
    std::printf("\n== disk-shaped catalogues (10-30 entries per folder, depth up to 8, 8 %% non-ASCII names)\n");
    struct Sizes {
        QString label;
        double catalogue, nameIndex, plocate, ncdu;
    };
    // Filled once per catalogue size and printed after the loop, so that the sizes stand together
    // in one table.
    std::vector<Sizes> sizes;
    for (const qint64 n : korvane::bench::benchSizes()) {
        QString why;
        const auto g = korvane::bench::realisticCatalogue(n, &why);
        if (g.catalogue.isEmpty()) {
            std::fprintf(stderr, "bench_db: %s\n", qPrintable(why));
            std::exit(1);
        }
        const QString label = korvane::bench::sizeLabel(n);
        const int rounds = n >= 3000000 ? 3 : 5;
        // Taking statistics writes to the catalogue and a search leaves an index beside it, so the
        // work is done on a copy and the cached file stays as generated for later runs.
        const QString copy = work + QStringLiteral("/browse-") + label + QStringLiteral(".vdb");
        korvane::bench::copyFile(g.catalogue, copy);
        std::printf("\n%s: %lld entries, %lld folders\n", qPrintable(label), static_cast<long long>(g.entries),
                    static_cast<long long>(g.folders));

        // Folders opened: the root (by volume) and a folder below it, in-process and by the CLI.
        {
            DbError e;
            // What every korvane-cli call pays before its query: the open with all its checks.
            std::vector<double> opens;
            for (int r = 0; r < rounds; ++r)
                opens.push_back(msOf([&] {
                    // The opened database is a temporary that is destroyed within this statement,
                    // so closing it is timed as well.
                    if (!Database::open(copy, &e))
                        die("open", e);
                }));
            std::printf("  catalogue opened with its checks, and closed: %8.1f ms\n", median(opens));
            auto db = Database::open(copy, &e);
            if (!db)
                die("open", e);
            std::vector<double> root, folder, sub, cliRoot, cliFolder;
            // As generated the file has no statistics, as a file recorded by earlier versions.
            for (int r = 0; r < 2; ++r) {
                // Must run before updateStatistics below. With two rounds, median() reports the
                // slower one.
                root.push_back(msOf([&] { readAll(*db, QStringLiteral("rqRep_GetRootFiles1Asc"), g.volId); }));
                sub.push_back(msOf([&] { readAll(*db, QStringLiteral("rqRep_GetRepRep"), g.busiestFolder); }));
            }
            std::printf("  without statistics: root %8.1f ms, subfolders of a top folder %8.1f ms\n", median(root),
                        median(sub));
            // Drops the samples taken without statistics, so they do not mix into the medians that
            // follow.
            root.clear();
            sub.clear();
            const double analyze = msOf([&] {
                if (!db->updateStatistics(&e))
                    die("statistics", e);
            });
            std::printf("  statistics taken in %.1f ms\n", analyze);
            for (int r = 0; r < rounds; ++r) {
                root.push_back(msOf([&] { readAll(*db, QStringLiteral("rqRep_GetRootFiles1Asc"), g.volId); }));
                folder.push_back(msOf([&] { readAll(*db, QStringLiteral("rqRep_GetRepFiles1Asc"), g.busiestFolder); }));
                sub.push_back(msOf([&] { readAll(*db, QStringLiteral("rqRep_GetRepRep"), g.busiestFolder); }));
            }
            // Closes this process's connection before korvane-cli opens the same file.
            db.reset();
            for (int r = 0; r < rounds; ++r) {
                // Covers process start, the checked open, the query and writing the rows out, so
                // it is expected to exceed the in-process figure beside it.
                cliRoot.push_back(runMs(cli, {QStringLiteral("query"), copy, QStringLiteral("rqRep_GetRootFiles1Asc"),
                                              QStringLiteral("ID=%1").arg(g.volId)}));
                cliFolder.push_back(runMs(cli, {QStringLiteral("query"), copy, QStringLiteral("rqRep_GetRepFiles1Asc"),
                                                QStringLiteral("ID=%1").arg(g.busiestFolder)}));
            }
            std::printf("  root of the volume (rqRep_GetRootFiles1Asc)     %8.1f ms   korvane-cli query %8.1f ms\n",
                        median(root), median(cliRoot));
            std::printf("  a top folder (rqRep_GetRepFiles1Asc)            %8.1f ms   korvane-cli query %8.1f ms\n",
                        median(folder), median(cliFolder));
            std::printf("  its subfolders (rqRep_GetRepRep)                %8.1f ms\n", median(sub));
        }

        // Compaction against a plain VACUUM of the same file, rounds interleaved.
        {
            std::vector<double> plain, ours;
            const QString a = work + QStringLiteral("/vacuum.vdb"), b = work + QStringLiteral("/compact.vdb");
            for (int r = 0; r < (n >= 3000000 ? 1 : 3); ++r) {
                // Both files are copied anew in each round, because a file that was already
                // compacted would leave the next round less to do.
                korvane::bench::copyFile(g.catalogue, a);
                korvane::bench::copyFile(g.catalogue, b);
                plain.push_back(msOf([&] {
                    // Goes through the SQLite API directly, so none of the checks in
                    // Database::open enter the baseline.
                    sqlite3 *raw = nullptr;
                    sqlite3_open(QFile::encodeName(a).constData(), &raw);
                    sqlite3_exec(raw, "VACUUM", nullptr, nullptr, nullptr);
                    sqlite3_close(raw);
                }));
                DbError e;
                // Opened before the clock starts, so only compactDatabase itself is measured.
                auto db = Database::open(b, &e);
                if (!db)
                    die("open", e);
                ours.push_back(msOf([&] {
                    if (!compactDatabase(*db, {}, &e))
                        die("compact", e);
                }));
            }
            QFile::remove(a);
            QFile::remove(b);
            std::printf("  compaction %8.0f ms   plain VACUUM %8.0f ms   ratio %5.2fx\n", median(ours), median(plain),
                        median(ours) / median(plain));
        }

        // Bytes per entry: the catalogue, the name index the first search leaves beside it, a
        // plocate database of the same paths, an ncdu export of the same entries.
        {
            // Removes an index left by an earlier step, so the size read below belongs to the one
            // this search writes. The search is run for that file alone and its time is dropped.
            QFile::remove(copy + QStringLiteral("-names"));
            runMs(cli, {QStringLiteral("search"), copy, QStringLiteral("nothing-like-this"), QStringLiteral("--limit"),
                        QStringLiteral("1")});
            const QString locate = work + QStringLiteral("/names.plocate");
            // Stays 0, and prints as 0.0 in the table, when plocate-build is not installed or
            // fails.
            qint64 plocateBytes = 0;
            if (!plocateBuild.isEmpty()
                && QProcess::execute(plocateBuild, {QStringLiteral("-p"), QStringLiteral("-l"), QStringLiteral("no"),
                                                    g.paths, locate})
                       == 0)
                plocateBytes = QFileInfo(locate).size();
            QFile::remove(locate);
            DbError e;
            auto db = Database::open(copy, &e);
            const double per = double(g.entries);
            // The values follow the member order of Sizes. The copy is measured after its
            // statistics were taken, so they count towards the catalogue's bytes.
            sizes.push_back({label, QFileInfo(copy).size() / per,
                             QFileInfo(copy + QStringLiteral("-names")).size() / per, plocateBytes / per,
                             db ? ncduExportBytes(*db) / per : 0});
        }
        QFile::remove(copy);
        QFile::remove(copy + QStringLiteral("-names"));
    }
    std::printf("\nbytes per entry      catalogue  name index     total   plocate db   ncdu -o\n");
    for (const Sizes &s : sizes)
        std::printf("  %-16s %10.1f %11.1f %9.1f %12.1f %9.1f\n", qPrintable(s.label), s.catalogue, s.nameIndex,
                    s.catalogue + s.nameIndex, s.plocate, s.ncdu);
}

} // namespace

int main(int argc, char **argv)
{
    korvane::db::configureEngine(); // as the programs do, before any catalogue opens
    // Declared before db, so on return it is destroyed after it, and the folder is removed once
    // the database is closed.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_db: no temporary folder\n");
        return 1;
    }
    // --realistic: only the disk-shaped catalogues.
    if (argc > 1 && qstrcmp(argv[1], "--realistic") == 0) {
        realistic(dir.path());
        return 0;
    }
    std::printf("catalogue folder: %s\n", qPrintable(dir.path()));
    std::printf("SQLite %s\n\n",
                sqlite3_libversion_number() ? qPrintable(QString::fromLatin1(sqlite3_libversion())) : "?");

    // Set by each load; the folder queries need the ID from the last one, which belongs to the
    // file still open.
    qint32 big = 0;
    std::unique_ptr<Database> db;
    {
        db = fresh(dir.filePath(QStringLiteral("dry.vdb")));
        double s = 0;
        load(*db, FileInserter::Indexes::Maintain, &s, true);
        std::printf("making %d rows without writing them: %.2f s (included in the figures below)\n", kRows, s);
        db.reset();
    }
    // RebuildOnCommit has to come last: its database stays open for all the steps below, while the
    // other mode's is closed and deleted.
    for (auto mode : {FileInserter::Indexes::Maintain, FileInserter::Indexes::RebuildOnCommit}) {
        const bool rebuild = mode == FileInserter::Indexes::RebuildOnCommit;
        const QString path = dir.filePath(rebuild ? QStringLiteral("rebuild.vdb") : QStringLiteral("maintain.vdb"));
        db = fresh(path);
        // Placed after the file is created and before the load, so the peak printed is the one
        // reached from here on.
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
            // Four numbered orders in two directions make the eight queries; 2 with "Desc" gives
            // rqRep_GetRepFiles2Desc.
            const QString q = QStringLiteral("rqRep_GetRepFiles%1%2").arg(n).arg(QLatin1String(dirn));
            QElapsedTimer t;
            t.start();
            DbError e;
            Statement rows = db->openQuery(q, {{QStringLiteral("ID"), big}}, &e);
            if (!rows.isValid())
                die("query", e);
            qint64 count = 0, sink = 0;
            QElapsedTimer first;
            // Starts once the query is open, so the first-row delay leaves out preparing it, while
            // the total time includes it.
            first.start();
            qint64 firstMs = -1;
            while (rows.next()) {
                if (firstMs < 0)
                    firstMs = first.elapsed();
                const FileRecord f = fileFromRow(rows);
                // Summing the decoded values gives them a use, so reading them cannot be dropped
                // as having no effect.
                sink += f.FicShortName.size() + f.FicSize;
                ++count;
            }
            // next() returns false at the end of the rows and on an error alike, so only this
            // check tells a short result from a complete one.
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
        // The commit is part of the time, and the enclosing block ends the transaction before the
        // next compaction begins.
        Transaction tx(db->connection(), &e);
        if (!DeleteVolumeRows(*db, kVolume, &e) || !tx.commit(&e))
            die("delete", e);
        std::printf("delete the volume of %d records (cascade, committed): %.2f s\n", kRows, t.elapsed() / 1000.0);
    }
    {
        QElapsedTimer t;
        t.start();
        DbError e;
        // Runs on what the deletion left, so it shows the cost of giving back the space of a
        // million rows; the size is printed in KB because little remains.
        if (!compactDatabase(*db, {}, &e))
            die("compact", e);
        std::printf("compact the emptied file: %.2f s (file %lld KB)\n", t.elapsed() / 1000.0,
                    QFileInfo(db->path()).size() / 1024);
    }
    // Closes the large file before the second part starts its own timings.
    db.reset();
    realistic(dir.path());
    return 0;
}
