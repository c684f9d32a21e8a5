// Export benchmark: one volume of 1 000 000 records written as text. Prints the time and the
// resident memory at 10 %, 50 % and 100 % of the run, which must not grow with the volume.
// Then each disk-shaped catalogue (bench/common) exported to a file beside the ordered
// SELECT behind the export (every row stepped and its columns read), medians of
// interleaved rounds (15 at 100k, 5 at 1M, 1 above), with the spread of the rounds' ratios.
#include "bench/common/RealisticCatalogue.h"
#include "core/common/Texts.h"
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"
#include "core/export/VolumeExporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace korvane;

namespace {

long residentKb()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

class Sampling : public Progress {
public:
    void percent(int value) override
    {
        if (value == 10 || value == 50 || value == 100)
            std::printf("  at %3d %%: resident %ld MB\n", value, residentKb() / 1024);
    }
};

// Without a sampling: the figures of the realistic runs.
class Quiet : public Progress {};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void realistic(const QString &work)
{
    std::printf("\nexport of disk-shaped catalogues, beside the ordered SELECT behind it\n");
    std::printf("  %-6s %12s %12s %8s %10s  %s\n", "size", "export ms", "SELECT ms", "ratio", "text MB",
                "rounds: ratio lowest-highest (goal 1.5x)");
    for (const qint64 n : bench::benchSizes()) {
        QString why;
        const auto g = bench::realisticCatalogue(n, &why);
        if (g.catalogue.isEmpty()) {
            std::fprintf(stderr, "bench_export: %s\n", qPrintable(why));
            std::exit(1);
        }
        auto database = db::Database::open(g.catalogue);
        if (!database)
            std::exit(1);
        const QString outPath = work + "/export-realistic.txt";
        std::vector<double> exportMs, selectMs;
        qint64 bytes = 0;
        // The ratio moves by tenths between rounds on a busy machine: enough rounds for a median
        // that can be read against the goal, where a round is short.
        const int rounds = n >= 3000000 ? 1 : n >= 1000000 ? 5 : 15;
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
            // The two alternate which runs first, so neither always meets the colder cache.
            auto select = [&] {
                QElapsedTimer t;
                t.start();
                db::Statement rows = database->connection().prepare(
                    QStringLiteral("SELECT FicID, FicShortName, FicDirectory, FicAttribute, FicIDParent, FicSize, "
                                   "FicDateTime FROM Fichiers WHERE VolID = :vol "
                                   "ORDER BY FicIDParent, FicDirectory, FicShortName COLLATE KORVANE_NOCASE"));
                rows.bind(":vol", qint64(g.volId));
                qint64 sink = 0;
                while (rows.next())
                    sink += rows.int64(0) + rows.text(1).size() + rows.int64(2) + rows.int64(3) + rows.int64(4)
                            + rows.int64(5) + rows.text(6).size();
                if (sink == 42)
                    std::printf(" ");
                selectMs.push_back(double(t.nsecsElapsed()) / 1e6);
            };
            auto exportOnce = [&] {
                QFile out(outPath);
                out.open(QIODevice::WriteOnly | QIODevice::Truncate);
                Quiet progress;
                exporting::ExportWriter writer(out);
                exporting::VolumeExporter exporter(*database, writer, progress);
                QElapsedTimer t;
                t.start();
                if (exporter.ExportVolume(g.volId) != exporting::ExportResult::Completed) {
                    std::fprintf(stderr, "bench_export: the export failed: %s\n", qPrintable(exporter.errorText()));
                    std::exit(1);
                }
                out.close();
                exportMs.push_back(double(t.nsecsElapsed()) / 1e6);
            };
            if (r % 2 == 0) {
                select();
                exportOnce();
            } else {
                exportOnce();
                select();
            }
            bytes = QFileInfo(outPath).size();
            ratios.push_back(exportMs.back() / selectMs.back());
        }
        QFile::remove(outPath);
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("  %-6s %12.0f %12.0f %7.2fx %10.1f  %d: %.2f-%.2fx\n", qPrintable(bench::sizeLabel(n)),
                    median(exportMs), median(selectMs), median(exportMs) / median(selectMs), bytes / 1048576.0, rounds,
                    *low, *high);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    korvane::db::configureEngine(); // as the programs do, before any catalogue opens
    QCoreApplication app(argc, argv);
    // --realistic: only the disk-shaped catalogues.
    if (argc > 1 && qstrcmp(argv[1], "--realistic") == 0) {
        QTemporaryDir work;
        realistic(work.path());
        return 0;
    }
    constexpr int kFolders = 1000, kFilesPerFolder = 999; // 1 000 000 records with the folders
    QTemporaryDir dir;
    // KORVANE_BENCH_EXPORT_DB names a catalogue to keep between runs (profiling the export alone).
    const QString kept = qEnvironmentVariable("KORVANE_BENCH_EXPORT_DB");
    const QString path = kept.isEmpty() ? dir.path() + "/bench.vdb" : kept;
    const bool reuse = !kept.isEmpty() && QFileInfo::exists(kept);
    if (!reuse && !db::CreateDatabaseFile(path))
        return 1;
    auto database = db::Database::open(path);
    if (!database)
        return 1;
    if (!reuse) {
        db::Transaction tx(database->connection());
        db::VolumeRecord v;
        v.VolID = 1;
        v.VolName = "bench";
        v.VolReelName = "BENCH";
        v.VolType = 3;
        v.VolTotalSize = 1e12;
        v.VolFreeSize = 4e11;
        v.VolLetterDrive = "D";
        v.VolFileSystemName = "ext4";
        v.VolDateInsertion = QDateTime::currentDateTime();
        db::InsertVolumeRow(*database, v);
        db::FileInserter ins(tx, db::FileInserter::Indexes::RebuildOnCommit);
        const QDateTime when(QDate(2024, 5, 17), QTime(10, 20, 30));
        db::FileRecord r;
        r.VolID = 1;
        r.FicDateTime = when;
        for (int f = 0; f < kFolders; ++f) {
            r.FicShortName = QStringLiteral("folder %1").arg(f);
            r.FicDirectory = true;
            r.FicAttribute = 16;
            r.FicIDParent = 0;
            r.FicSize = 0;
            const qint32 folder = ins.insert(r);
            r.FicDirectory = false;
            r.FicAttribute = 32;
            r.FicIDParent = folder;
            for (int i = 0; i < kFilesPerFolder; ++i) {
                r.FicShortName = QStringLiteral("file number %1 of folder %2.dat").arg(i).arg(f);
                r.FicSize = i * 1237;
                ins.insert(r);
            }
        }
        if (!tx.commit())
            return 1;
    }
    // Export from a freshly opened file, as the program does.
    database.reset();
    database = db::Database::open(path);
    if (!database)
        return 1;
    const QString outPath = dir.path() + "/export.txt";
    QFile out(outPath);
    out.open(QIODevice::WriteOnly);
    std::printf("export of one volume of %d records\n", kFolders * (kFilesPerFolder + 1));
    std::printf("  before   : resident %ld MB\n", residentKb() / 1024);
    Sampling progress;
    exporting::ExportWriter writer(out);
    exporting::VolumeExporter exporter(*database, writer, progress);
    QElapsedTimer t;
    t.start();
    const auto r = exporter.ExportVolume(1);
    out.close();
    const double s = t.elapsed() / 1000.0;
    std::printf("  %s in %.2f s (%.0f records/s), %lld MB written\n",
                r == exporting::ExportResult::Completed ? "completed" : "FAILED", s,
                kFolders * (kFilesPerFolder + 1) / s, QFileInfo(outPath).size() / (1024 * 1024));
    if (r != exporting::ExportResult::Completed)
        return 1;
    database.reset();
    realistic(dir.path());
    return 0;
}
