// The catalogue's questions on 1 000 000 records in 20 volumes: a search with criteria,
// duplicates of all volumes, the single copies of a volume, and the peak memory (VmHWM) of
// each.
//
// The catalogue is generated once (deterministic) through the core and kept in the build
// folder (bench/questions.vdb) for the next runs. Ten volumes hold originals, ten hold
// backups that copy part of them, so duplicates and single copies both have work. Each
// figure is the median wall time of several runs in this process, after a warm-up; for the
// search, the name index is built once beforehand, as the window and korvane-cli keep it.
// Each part ("search", "duplicates", "single") runs in a process of its own, so its peak
// memory is what a program asking only that question would take; parts named on the
// command line run alone, in this process.
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"
#include "core/search/Copies.h"
#include "core/search/Criteria.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "core/search/ScopeVolume.h"
#include "core/search/ScopedSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace korvane;

namespace {

constexpr int kRecords = 1000000;
constexpr int kVolumes = 20;
constexpr int kRuns = 5;
constexpr int kSharedFiles = 150000;

const char *const kExtensions[] = {".jpg", ".mp4", ".doc", ".pdf", ".zip", ".iso", ".mp3", ".png"};

// A shared file's name and size follow from its number alone, so every volume that holds
// it holds the same name and size.
QString sharedName(quint32 n) { return QStringLiteral("file_%1%2").arg(n, 0, 36).arg(kExtensions[n % 8]); }
qint64 sizeFrom(quint64 seed)
{
    // Log-uniform from 1 KB to about 4 GB: about half the files are 1 MB or more.
    QRandomGenerator r(quint32(seed * 2654435761u + 17));
    return qint64(1024.0 * std::pow(2.0, r.generateDouble() * 22.0));
}

bool writeCatalogue(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-names"));
    if (!db::CreateDatabaseFile(path))
        return false;
    auto d = db::Database::open(path);
    if (!d)
        return false;
    QRandomGenerator rng(424242);
    db::Transaction tx(d->connection());
    for (int v = 1; v <= kVolumes; ++v) {
        db::VolumeRecord vol;
        vol.VolID = 0x2000 + v;
        vol.VolName = v <= kVolumes / 2 ? QStringLiteral("Disk %1").arg(v) : QStringLiteral("Backup %1").arg(v);
        vol.VolType = 3;
        vol.VolLetterDrive = QStringLiteral("E");
        vol.VolTotalSize = 2e12;
        vol.VolFreeSize = 1e11;
        if (!db::InsertVolumeRow(*d, vol))
            return false;
    }
    db::FileInserter ins(tx, db::FileInserter::Indexes::RebuildOnCommit);
    int serial = 0;
    for (int v = 1; v <= kVolumes; ++v) {
        std::vector<qint32> folders{0};
        const bool backup = v > kVolumes / 2;
        for (int k = 0; k < kRecords / kVolumes; ++k, ++serial) {
            db::FileRecord r;
            r.VolID = 0x2000 + v;
            r.FicIDParent = folders[rng.bounded(quint32(folders.size()))];
            r.FicDirectory = rng.bounded(25) == 0;
            if (r.FicDirectory) {
                r.FicShortName = QStringLiteral("folder_%1").arg(serial);
                r.FicAttribute = 16;
            } else if (rng.bounded(100u) < (backup ? 70u : 35u)) {
                const quint32 n = rng.bounded(quint32(kSharedFiles));
                r.FicShortName = sharedName(n);
                r.FicSize = sizeFrom(n);
                r.FicAttribute = 32;
            } else {
                r.FicShortName = QStringLiteral("own_%1%2").arg(serial).arg(kExtensions[serial % 8]);
                r.FicSize = sizeFrom(quint64(serial) + 1000000);
                r.FicAttribute = 32;
            }
            r.FicDateTime = QDateTime(QDate(2000, 1, 1).addDays(rng.bounded(9000)), QTime(12, 0));
            const qint32 id = ins.insert(r);
            if (!id)
                return false;
            if (r.FicDirectory)
                folders.push_back(id);
        }
    }
    return tx.commit() && d->close();
}

long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median milliseconds of `work` over kRuns runs after one warm-up; `result` of the last.
double timed(const std::function<qint64()> &work, qint64 *result)
{
    std::vector<double> ms;
    for (int i = 0; i <= kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        *result = work();
        if (i > 0)
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(ms);
}

struct Counter final : search::ScopedSearchSink {
    qint64 n = 0;
    bool match(const search::SearchMatch &) override { return ++n, true; }
};

// Runs the parts named in this process; the peak memory is theirs.
int runParts(const QString &path, const QStringList &parts)
{
    const auto wanted = [&](const char *part) { return parts.contains(QLatin1String(part)); };
    db::DbError e;
    auto database = db::Database::openReadOnly(path, &e);
    if (!database) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message));
        return 1;
    }
    const long startKb = peakKb();
    qint64 n = 0;
    if (wanted("search")) {
        search::NameIndexCache cache;
        cache.setUseCompanion(false);
        QElapsedTimer t;
        t.start();
        if (!cache.indexFor(*database, nullptr, &e)) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message));
            return 1;
        }
        std::printf("name index built in memory: %lld ms (once; kept by the window and beside the file)\n",
                    qint64(t.elapsed()));

        QList<search::SearchedVolume> scope;
        const auto volumes = search::scopeVolumes(*database);
        for (const search::ScopeVolume &v : *volumes)
            scope.append({v.volId, v.name});
        std::optional<search::FileFacts> facts;
        const double factsMs = timed(
            [&] {
                facts = search::FileFacts::read(*database);
                return qint64(facts ? facts->size() : 0);
            },
            &n);
        std::printf("sizes and dates read (once per search window or command): %8.1f ms  %lld entries\n", factsMs, n);

        const struct {
            const char *label;
            const char *pattern;
            search::Criteria criteria;
            size_t limit;
        } searches[] = {
            {"*.jpg, at least 100 MB, limit 3000",
             "*.jpg",
             {100LL << 20, std::nullopt, {}, {}, search::EntryKind::Files},
             3000},
            {"*, modified in 2023, limit 3000",
             "*",
             {std::nullopt, std::nullopt, QDate(2023, 1, 1), QDate(2023, 12, 31), search::EntryKind::Both},
             3000},
            {"file_*, 1-2 GB, no limit", "file_*", {1LL << 30, 2LL << 30, {}, {}, search::EntryKind::Files}, 0},
            {"*, folders only, no limit", "*", {std::nullopt, std::nullopt, {}, {}, search::EntryKind::Folders}, 0},
            {"*, at least 3 GB, no limit", "*", {3LL << 30, std::nullopt, {}, {}, search::EntryKind::Both}, 0},
        };
        for (const auto &s : searches) {
            const auto compiled = search::NameSearch::compile(QString::fromLatin1(s.pattern));
            const search::CriteriaFilter filter(s.criteria, &*facts);
            const double ms = timed(
                [&] {
                    Counter c;
                    search::searchScope(*database, cache, *compiled, scope, s.limit, c, nullptr, &filter);
                    return c.n;
                },
                &n);
            std::printf("criteria search %-40s %8.1f ms  %lld found   (goal < 100 ms)\n", s.label, ms, n);
        }
    }

    const std::vector<db::Database *> one{database.get()};
    for (const qint64 minSize : {qint64(1) << 20, qint64(0)}) {
        if (!wanted("duplicates"))
            break;
        qint64 groups = 0;
        const double ms = timed(
            [&] {
                const auto d = search::findDuplicates(one, minSize, {});
                groups = d ? qint64(d->groups.size()) : -1;
                return d ? d->reclaimable : -1;
            },
            &n);
        std::printf("duplicates, all volumes, at least %7lld B:      %8.1f ms  %lld groups, %lld MB reclaimable  "
                    "(goal < 1 s)\n",
                    minSize, ms, groups, n >> 20);
    }
    for (const qint32 vol : {0x2001, 0x2011}) {
        if (!wanted("single"))
            break;
        qint64 total = 0;
        const double ms = timed(
            [&] {
                const auto s = search::findSingleCopies(one, vol, 0, {});
                total = s ? s->totalSize : -1;
                return s ? qint64(s->files.size()) : -1;
            },
            &n);
        std::printf("single copies of volume %X against all others:  %8.1f ms  %lld files, %lld MB  (goal < 1 s)\n",
                    vol, ms, n, total >> 20);
    }
    std::printf("peak memory (VmHWM) of %s: %ld MB (%ld MB after opening)  (goal < 300 MB)\n",
                qPrintable(parts.join(QStringLiteral(", "))), peakKb() / 1024, startKb / 1024);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    korvane::db::configureEngine(); // as the programs do, before any catalogue opens
    QCoreApplication app(argc, argv);
    QStringList named = QCoreApplication::arguments().mid(1);
    // A part started by the run of all parts below: the header is printed already.
    const bool child = named.removeAll(QStringLiteral("--child")) > 0;
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/questions.vdb");
    bool cached = false;
    if (QFile::exists(path)) {
        if (auto d = db::Database::openReadOnly(path)) {
            db::Statement st = d->connection().prepare(QStringLiteral("SELECT count(*) FROM Fichiers"));
            cached = st.next() && st.int64(0) == kRecords;
        }
    }
    if (!cached) {
        std::printf("building %d records in %d volumes...\n", kRecords, kVolumes);
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        if (!writeCatalogue(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("built in %.1f s (kept for the next runs)\n", double(t.elapsed()) / 1000);
    }
    if (!child)
        std::printf("catalogue: %s, %d records, %d volumes; medians of %d runs\n", qPrintable(path), kRecords, kVolumes,
                    kRuns);
    std::fflush(stdout);
    if (!named.isEmpty())
        return runParts(path, named);
    int status = 0;
    for (const char *part : {"search", "duplicates", "single"}) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(part), QStringLiteral("--child")});
        if (!run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            std::fprintf(stderr, "the %s part failed\n", part);
            status = 1;
        }
    }
    return status;
}
