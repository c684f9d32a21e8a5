// Scan benchmark: the disk scan with its catalogue writes against find(1) on the same tree.
//
// For a generated tree of 200 000+ entries and for /usr: find -xdev -printf with a stat per
// entry, the walk alone (records thrown away), and the walk recorded into a fresh catalogue
// in one transaction. Each is timed warm (best of three). Prints entries per second and the
// ratio to find, and the resident memory sampled during the recorded scan.
#include "core/common/Texts.h"
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/drives/DiskScanner.h"
#include "core/drives/LogicalDrive.h"
#include "core/drives/VolumeRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace korvane;

namespace {

long rssKb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class NullSink final : public ScanSink {
public:
    std::int32_t add(const ScanRecord &) override
    {
        if (++count % 20000 == 0) {
            const long kb = rssKb();
            minKb = minKb ? std::min(minKb, kb) : kb;
            maxKb = std::max(maxKb, kb);
        }
        return count;
    }
    std::int32_t count = 0;
    long minKb = 0, maxKb = 0;
};

// Wraps the catalogue's sink to sample memory as the rows go in.
class SamplingSink final : public ScanSink {
public:
    explicit SamplingSink(ScanSink &inner) : m_inner(inner) {}
    std::int32_t add(const ScanRecord &r) override
    {
        if (++count % 20000 == 0) {
            const long kb = rssKb();
            minKb = minKb ? std::min(minKb, kb) : kb;
            maxKb = std::max(maxKb, kb);
        }
        return m_inner.add(r);
    }
    ScanSink &m_inner;
    long count = 0, minKb = 0, maxKb = 0;
};

double findSeconds(const QByteArray &root)
{
    const std::string cmd = "find '" + root.toStdString() + "' -xdev -printf '%s %T@ %m %y %f\\n' > /dev/null 2>&1";
    QElapsedTimer t;
    t.start();
    if (std::system(cmd.c_str()) != 0) {
        // find reports unreadable folders with a non-zero status; the time still counts
    }
    return t.nsecsElapsed() / 1e9;
}

void generate(const QByteArray &root, int folders, int files)
{
    for (int d = 0; d < folders; ++d) {
        const QByteArray f = root + "/folder" + QByteArray::number(d);
        ::mkdir(f.constData(), 0755);
        const QByteArray sub = f + "/sub";
        ::mkdir(sub.constData(), 0755);
        for (int i = 0; i < files; ++i) {
            const QByteArray name = (i % 2 ? sub : f) + "/file-" + QByteArray::number(i) + ".dat";
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (i % 7 == 0 && ::write(fd, "some bytes", 10) != 10)
                    std::perror("write");
                ::close(fd);
            }
        }
    }
}

struct Figures {
    double find = 1e9, walk = 1e9, record = 1e9;
    long entries = 0, memMin = 0, memMax = 0, walkMin = 0, walkMax = 0;
};

Figures measure(const QByteArray &root, const QString &scratch)
{
    Figures f;
    Progress progress;
    findSeconds(root); // warm the caches
    for (int round = 0; round < 3; ++round) {
        f.find = std::min(f.find, findSeconds(root));

        NullSink null;
        DiskScanner walker(null, progress);
        QElapsedTimer t;
        t.start();
        walker.run(root, 1, 1e15);
        f.walk = std::min(f.walk, t.nsecsElapsed() / 1e9);
        f.entries = null.count;
        f.walkMin = null.minKb;
        f.walkMax = null.maxKb;

        const QString file = scratch + QStringLiteral("/bench%1.vdb").arg(round);
        QFile::remove(file);
        db::DbError e;
        if (!db::CreateDatabaseFile(file, &e)) {
            std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(file), qPrintable(e.message));
            std::exit(1);
        }
        auto catalogue = db::Database::open(file, &e);
        platform::MemoryDriveSettings settings;
        settings.values["B"] = QString::fromLocal8Bit(root);
        platform::DriveTable table(settings);
        LogicalDrive drive(table);
        drive.init("B");
        t.restart();
        const RecordResult r = RecordVolume(*catalogue, 1, "BENCH", "bench", drive, [&](ScanSink &sink) {
            SamplingSink s(sink);
            DiskScanner scanner(s, progress);
            const bool done = scanner.run(root, 1, 1e15);
            f.memMin = s.minKb;
            f.memMax = s.maxKb;
            return done;
        });
        f.record = std::min(f.record, t.nsecsElapsed() / 1e9);
        if (r.outcome != RecordResult::Recorded) {
            std::fprintf(stderr, "recording failed: %s\n", qPrintable(r.error));
            std::exit(1);
        }
        catalogue.reset();
        QFile::remove(file);
    }
    return f;
}

void report(const char *what, const Figures &f)
{
    std::printf("%-16s %8ld entries\n", what, f.entries);
    std::printf("  find -xdev -printf   %7.3f s  %10.0f entries/s\n", f.find, f.entries / f.find);
    std::printf("  walk only            %7.3f s  %10.0f entries/s  %.2fx find\n", f.walk, f.entries / f.walk,
                f.walk / f.find);
    std::printf("  walk + catalogue     %7.3f s  %10.0f entries/s  %.2fx find%s\n", f.record, f.entries / f.record,
                f.record / f.find, f.record / f.find <= 1.5 ? "" : "  (goal 1.5x)");
    // The catalogue's page cache (64 MiB) fills first; past that the scan adds nothing.
    std::printf("  resident memory, every 20 000 entries: walk %ld..%ld KiB, recorded %ld..%ld KiB\n", f.walkMin,
                f.walkMax, f.memMin, f.memMax);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    korvane::db::configureEngine(); // as the programs do, before any catalogue opens
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch(QDir::tempPath() + "/korvane-bench-XXXXXX");
    const QByteArray tree = QFile::encodeName(scratch.path()) + "/tree";
    ::mkdir(tree.constData(), 0755);
    QElapsedTimer t;
    t.start();
    generate(tree, 400, 500); // 400 x (2 folders + 500 files) = 200 800 entries
    std::printf("generated tree in %.1f s\n", t.nsecsElapsed() / 1e9);
    report("generated tree", measure(tree, scratch.path()));
    if (QDir("/usr").exists())
        report("/usr", measure("/usr", scratch.path()));
    return 0;
}
