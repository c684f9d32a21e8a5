// Looking inside files: what the two scan options cost.
//
// 1. Archive contents: a tree of 20 000 small files of which 1 % are archives (zip and
//    tar.gz of 30 members), recorded without and with the option. Goal: at most 1.3x.
// 2. Checksums: 512 MiB in 32 files, warm in the page cache. The pool's throughput in GB/s
//    (goal: at least 2), and the recording with checksums against
//    `find -type f -exec cat {} + > /dev/null` on the same tree (goal: at most 1.2x).
// Rounds are interleaved and the median is printed, as the machine may be shared.
#include "core/common/Texts.h"
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/drives/ContentHasher.h"
#include "core/drives/ContentScan.h"
#include "core/drives/DiskScanner.h"
#include "core/drives/LogicalDrive.h"
#include "core/drives/VolumeRecorder.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/ScanFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using namespace korvane;

namespace {

// Odd, so the median is a time that was really measured: of five sorted values, index 5 / 2 = 2
// has two on either side.
constexpr int kRounds = 5;

// Takes a copy, so sorting leaves the caller's rounds in the order they ran. Needs at least one
// value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall time of the whole call, including whatever `run` sets up and tears down.
double seconds(const std::function<void()> &run)
{
    QElapsedTimer t;
    t.start();
    run();
    return double(t.nsecsElapsed()) / 1e9;
}

// Starts from an empty catalogue on every call and deletes it afterwards, so no round inherits
// rows from another. When timed, creating and removing the file count too. A failure ends the
// process, so the time of an incomplete recording never reaches a median.
void record(const QString &scratch, const QByteArray &root, const ContentOptions &content)
{
    const QString file = scratch + QStringLiteral("/bench.vdb");
    QFile::remove(file);
    db::DbError e;
    if (!db::CreateDatabaseFile(file, &e)) {
        std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(file), qPrintable(e.message));
        std::exit(1);
    }
    auto catalogue = db::Database::open(file, &e);
    platform::MemoryDriveSettings settings;
    // Maps the letter to the tree in memory only; the key must match the letter given to init()
    // below.
    settings.values["B"] = QString::fromLocal8Bit(root);
    platform::DriveTable table(settings);
    LogicalDrive drive(table);
    drive.init("B");
    Progress progress;
    RecordOptions options;
    // The only thing that differs between the compared recordings of one tree; the scanner below
    // is set up the same way each time.
    options.content = content;
    const RecordResult r = RecordVolume(
        *catalogue, 1, "BENCH", "bench", drive,
        [&](ScanSink &sink) {
            DiskScanner scanner(sink, progress);
            return scanner.run(root, 1, 1e15);
        },
        options);
    if (r.outcome != RecordResult::Recorded) {
        std::fprintf(stderr, "recording failed: %s\n", qPrintable(r.error));
        std::exit(1);
    }
    catalogue.reset();
    QFile::remove(file);
}

// Writes 200 folders of 100 files. The archives are built once and the same bytes written each
// time, so only the file names differ.
void archiveTree(const QByteArray &root)
{
    std::vector<test::FixtureMember> members;
    for (int i = 0; i < 30; ++i)
        members.push_back({"folder/member" + QByteArray::number(i) + ".txt", QByteArray(200 + i * 37, 'm')});
    const QByteArray zip = test::makeArchive("zip", "", members);
    const QByteArray tgz = test::makeArchive("pax", "gzip", members);
    int n = 0;
    for (int d = 0; d < 200; ++d) {
        const QByteArray folder = root + "/d" + QByteArray::number(d);
        test::makeFolder(folder);
        for (int i = 0; i < 100; ++i, ++n) {
            // `n` runs on across folders, so this holds at i = 0 of each one: 200 archives in 20
            // 000 files, 100 zip in the odd folders and 100 tar.gz in the even ones.
            if (n % 100 == 0)
                test::writeFile(folder + "/a" + QByteArray::number(i) + (d % 2 ? ".zip" : ".tar.gz"),
                                d % 2 ? zip : tgz);
            else
                test::writeFile(folder + "/f" + QByteArray::number(i) + ".dat",
                                QByteArray(100 + (i * 131) % 4000, 'x'));
        }
    }
}

void bigTree(const QByteArray &root)
{
    QByteArray block(16 << 20, '\0');
    // The product is unsigned and wraps at 32 bits; its top byte is kept. i = 1 gives 0x9E, i = 2
    // gives 0x3C.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 2654435761u) >> 24);
    for (int i = 0; i < 32; ++i) {
        // Makes the 32 files differ from each other in their first byte.
        block[0] = char(i);
        test::writeFile(root + "/big" + QByteArray::number(i), block);
    }
}

} // namespace

int main(int argc, char **argv)
{
    korvane::db::configureEngine(); // as the programs do, before any catalogue opens
    QCoreApplication app(argc, argv);
    QTemporaryDir scratchDir;
    const QString scratch = scratchDir.path();
    const QByteArray small = QFile::encodeName(scratch + "/small"), big = QFile::encodeName(scratch + "/big");
    test::makeFolder(small);
    test::makeFolder(big);
    archiveTree(small);
    bigTree(big);

    ContentOptions none, archives, sums;
    archives.archiveContents = true;
    sums.checksums = true;
    // Untimed, with the options on, so that the first measured round doesn't pay for cold files.
    record(scratch, small, archives); // warm both trees
    record(scratch, big, sums);

    std::vector<double> plain, listed, pool, withSums, cat;
    std::int64_t hashed = 0;
    for (int round = 0; round < kRounds; ++round) {
        plain.push_back(seconds([&] { record(scratch, small, none); }));
        listed.push_back(seconds([&] { record(scratch, small, archives); }));
        pool.push_back(seconds([&] {
            ContentScan scan(sums, big);
            Progress progress;
            // Count and names must match what bigTree() wrote; the paths are relative to the root
            // given to the scan.
            for (int i = 0; i < 32; ++i)
                scan.add(i + 1, "big" + QByteArray::number(i), QStringLiteral("big"), progress);
            scan.wait(progress);
            // Read only after wait(), once the queued files are done. Each round hashes the same
            // files, so the last value serves for all.
            hashed = scan.bytesHashed();
        }));
        withSums.push_back(seconds([&] { record(scratch, big, sums); }));
        const QByteArray command = "find '" + big + "' -type f -exec cat {} + > /dev/null";
        cat.push_back(seconds([&] {
            if (std::system(command.constData()) != 0)
                std::exit(1);
        }));
    }
    // Decimal gigabytes: 512 MiB is 536 870 912 bytes, printed as 0.54 GB.
    const double gb = double(hashed) / 1e9;
    std::printf("archive contents, 20 000 files, 1 %% archives (median of %d):\n", kRounds);
    // A ratio of the two medians, not the median of each round's ratio.
    std::printf("  without %.3f s   with %.3f s   ratio %.2fx (goal <= 1.3x)\n", median(plain), median(listed),
                median(listed) / median(plain));
    std::printf("checksums, %.2f GB warm in 32 files, %u cores:\n", gb, std::thread::hardware_concurrency());
    std::printf("  hashing pool %.2f GB/s (goal >= 2)\n", gb / median(pool));
    std::printf("  scan with checksums %.3f s   find -exec cat %.3f s   ratio %.2fx (goal <= 1.2x)\n", median(withSums),
                median(cat), median(withSums) / median(cat));
    return 0;
}
