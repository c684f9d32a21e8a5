// Scan benchmark on trees shaped like real disks, beside the usual disk-usage tools.
//
// Generates (once, then cached in <bench dir>/trees) trees of 100k, 1M and 3M entries: 10-30
// files per folder, 2-7 sub-folders per folder down to depth 8 (filled breadth first), 8 % of
// the names not ASCII, sizes spread over eight orders of magnitude (sparse, so they cost no
// disk space) and modification times spread over 26 years. Then, for each tree and /usr, it
// runs find -printf, ncdu -o, duc index, gdu -o and the scan recorded into a fresh catalogue
// as separate processes in interleaved rounds, on all cores and on two (CPU affinity 0,1),
// and prints the medians as ratios to find, the peak resident memory and the microseconds
// per entry. Last come recording a volume again against recording it the first time, and
// the 20th volume of the 100k tree against the first.
//
//     bench_disk_tree [--sizes 100000,1000000] [--rounds N] [--no-usr] [--no-peers]
//
// Three rounds by default, one at 3M; recording again and the 20th volume take three rounds
// at 100k, one above.
//
// A tool that is not installed is left out. The program runs itself with --record ROOT FILE
// VOLID to time one recording in a process of its own.
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/drives/DiskScanner.h"
#include "core/drives/LogicalDrive.h"
#include "core/drives/VolumeRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace korvane;

namespace {

// ---- the trees -----------------------------------------------------------------------------

const char *const kWords[] = {"report", "photo",  "backup", "music",   "draft",   "invoice", "notes", "video",
                              "scan",   "letter", "budget", "project", "archive", "data",    "image", "track"};
const char *const kExts[] = {".txt", ".jpg", ".pdf", ".mp3", ".doc", ".png", ".dat", ".c", ".h", ".zip", ""};
const char *const kAccented[] = {"été",    "Müller", "naïve",    "façade", "Ångström",
                                 "日本語", "Москва", "ελληνικά", "año",    "crème"};

std::string makeName(std::mt19937_64 &rng, int serial, bool folder)
{
    std::string n;
    if (rng() % 100 < 8)
        n = kAccented[rng() % std::size(kAccented)];
    else
        n = kWords[rng() % std::size(kWords)];
    n += '-' + std::to_string(serial);
    if (!folder)
        n += kExts[rng() % std::size(kExts)];
    return n;
}

// Builds the tree in `root` with about `entries` entries; the marker file says it is whole.
bool generate(const std::string &root, long entries)
{
    std::mt19937_64 rng(entries);
    std::uniform_int_distribution<int> files(10, 30), subs(2, 7);
    std::uniform_int_distribution<std::int64_t> when(946684800, 1766000000); // 2000..2025
    struct Pending {
        std::string path;
        int depth;
    };
    std::deque<Pending> queue{{root, 0}};
    ::mkdir(root.c_str(), 0755);
    long made = 0;
    int serial = 0;
    std::vector<std::string> folders;
    while (!queue.empty() && made < entries) {
        const Pending p = queue.front();
        queue.pop_front();
        folders.push_back(p.path);
        const int nf = files(rng);
        for (int i = 0; i < nf && made < entries; ++i, ++made) {
            const std::string f = p.path + '/' + makeName(rng, serial++, false);
            const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                std::perror(f.c_str());
                return false;
            }
            // 1 B .. 100 MB, log-uniform: holes only.
            const double exp = std::uniform_real_distribution<double>(0, 8)(rng);
            if (::ftruncate(fd, off_t(std::pow(10.0, exp))) != 0)
                std::perror("ftruncate");
            const timespec ts[2] = {{when(rng), 0}, {when(rng), long(rng() % 1000000000)}};
            ::futimens(fd, ts);
            ::close(fd);
        }
        if (p.depth < 8) {
            const int ns = subs(rng);
            for (int i = 0; i < ns && made < entries; ++i, ++made) {
                const std::string d = p.path + '/' + makeName(rng, serial++, true);
                ::mkdir(d.c_str(), 0755);
                queue.push_back({d, p.depth + 1});
            }
        }
    }
    // Folder dates last: adding entries changed them.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        const timespec ts[2] = {{when(rng), 0}, {when(rng), 0}};
        ::utimensat(AT_FDCWD, it->c_str(), ts, 0);
    }
    return true;
}

std::string treeFor(const std::string &cache, long entries)
{
    const std::string root = cache + "/tree-" + std::to_string(entries);
    const std::string marker = root + ".complete";
    if (::access(marker.c_str(), F_OK) == 0)
        return root;
    std::printf("generating %ld entries in %s ...\n", entries, root.c_str());
    std::fflush(stdout);
    std::system(("rm -rf '" + root + "'").c_str());
    QElapsedTimer t;
    t.start();
    if (!generate(root, entries))
        std::exit(1);
    if (FILE *f = std::fopen(marker.c_str(), "w"))
        std::fclose(f);
    std::printf("  generated in %.1f s\n", t.nsecsElapsed() / 1e9);
    return root;
}

// ---- running the tools ---------------------------------------------------------------------

struct Run {
    double seconds = 0;
    long peakKb = 0;
};

bool onPath(const char *tool)
{
    const std::string cmd = std::string("command -v ") + tool + " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs argv with stdout and stderr sent to /dev/null; twoCores pins it to CPUs 0 and 1.
Run runProcess(const std::vector<std::string> &argv, bool twoCores, std::string *out = nullptr)
{
    int pipeFd[2] = {-1, -1};
    if (out && ::pipe(pipeFd) != 0)
        std::exit(1);
    timespec a{}, b{};
    ::clock_gettime(CLOCK_MONOTONIC, &a);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (twoCores) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(0, &set);
            CPU_SET(1, &set);
            ::sched_setaffinity(0, sizeof set, &set);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(out ? pipeFd[1] : null, 1);
        ::dup2(null, 2);
        if (out) {
            ::close(pipeFd[0]);
            ::close(pipeFd[1]);
        }
        std::vector<char *> args;
        for (const auto &s : argv)
            args.push_back(const_cast<char *>(s.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (out) {
        ::close(pipeFd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0)
            out->append(buf, std::size_t(n));
        ::close(pipeFd[0]);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    ::clock_gettime(CLOCK_MONOTONIC, &b);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        std::fprintf(stderr, "%s did not run\n", argv[0].c_str());
    }
    return {double(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9, ru.ru_maxrss};
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Tool {
    using Argv = std::function<std::vector<std::string>(const std::string &root)>;
    Tool(std::string n, Argv a, std::function<void()> b = {})
        : name(std::move(n)), argv(std::move(a)), before(std::move(b))
    {
    }
    std::string name;
    Argv argv;
    std::function<void()> before; // not timed
    std::vector<double> seconds[2];
    long peakKb[2] = {0, 0};
};

long countEntries(const std::string &root)
{
    std::string out;
    runProcess({"sh", "-c", "find '" + root + "' -xdev -mindepth 1 | wc -l"}, false, &out);
    return std::atol(out.c_str());
}

void compare(const std::string &label, const std::string &root, const std::string &scratch, int rounds, bool peers,
             const std::string &self)
{
    const long entries = countEntries(root);
    const std::string vdb = scratch + "/scan.vdb";
    const std::string ducDb = scratch + "/duc.db";
    std::vector<Tool> tools;
    tools.emplace_back("find", [](const std::string &r) {
        return std::vector<std::string>{"find", r, "-xdev", "-printf", "%s %T@ %m %y %f\n"};
    });
    if (peers && onPath("ncdu"))
        tools.emplace_back("ncdu -o", [](const std::string &r) {
            return std::vector<std::string>{"ncdu", "-x", "-o", "/dev/null", r};
        });
    if (peers && onPath("duc"))
        tools.emplace_back(
            "duc",
            [ducDb](const std::string &r) { return std::vector<std::string>{"duc", "index", "-x", "-d", ducDb, r}; },
            [ducDb] { QFile::remove(QString::fromStdString(ducDb)); });
    if (peers && onPath("gdu"))
        tools.emplace_back("gdu", [](const std::string &r) {
            return std::vector<std::string>{"gdu", "-n", "-p", "-x", "-o", "/dev/null", r};
        });
    tools.emplace_back(
        "korvane",
        [self, vdb](const std::string &r) {
            return std::vector<std::string>{self, "--record", r, vdb, "1"};
        },
        [vdb] { QFile::remove(QString::fromStdString(vdb)); });

    runProcess(tools[0].argv(root), false); // warm the caches
    for (int round = 0; round < rounds; ++round) {
        for (int cores = 0; cores < 2; ++cores) {
            for (Tool &t : tools) {
                if (t.before)
                    t.before();
                const Run r = runProcess(t.argv(root), cores == 1);
                t.seconds[cores].push_back(r.seconds);
                t.peakKb[cores] = std::max(t.peakKb[cores], r.peakKb);
            }
        }
    }
    QFile::remove(QString::fromStdString(vdb));
    QFile::remove(QString::fromStdString(ducDb));
    std::printf("%s: %ld entries, median of %d interleaved rounds (ratio to find)\n", label.c_str(), entries, rounds);
    std::printf("  %-10s %9s %7s %9s %9s %7s %9s\n", "tool", "all: s", "ratio", "us/entry", "2 cores", "ratio",
                "peak MB");
    const double find[2] = {median(tools[0].seconds[0]), median(tools[0].seconds[1])};
    for (const Tool &t : tools) {
        const double s[2] = {median(t.seconds[0]), median(t.seconds[1])};
        std::printf("  %-10s %9.3f %7.2f %9.2f %9.3f %7.2f %9.1f\n", t.name.c_str(), s[0], s[0] / find[0],
                    s[0] * 1e6 / double(entries), s[1], s[1] / find[1], std::max(t.peakKb[0], t.peakKb[1]) / 1024.0);
    }
    std::fflush(stdout);
}

void copyFile(const std::string &from, const std::string &to)
{
    QFile::remove(QString::fromStdString(to));
    QFile::copy(QString::fromStdString(from), QString::fromStdString(to));
}

// Recording the same volume again, and the 20th volume of a file against its first.
void again(const std::string &label, const std::string &root, const std::string &scratch, int rounds,
           const std::string &self, bool twentieth)
{
    const std::string first = scratch + "/first.vdb";
    const std::string with1 = scratch + "/with1.vdb";
    const std::string with19 = scratch + "/with19.vdb";
    const std::string work = scratch + "/work.vdb";
    QFile::remove(QString::fromStdString(with1));
    runProcess({self, "--record", root, with1, "1"}, false);
    if (twentieth) {
        copyFile(with1, with19);
        for (int v = 2; v <= 19; ++v)
            runProcess({self, "--record", root, with19, std::to_string(v)}, false);
    }
    std::vector<double> firstS, againS, twentiethS;
    for (int round = 0; round < rounds; ++round) {
        QFile::remove(QString::fromStdString(first));
        firstS.push_back(runProcess({self, "--record", root, first, "1"}, false).seconds);
        copyFile(with1, work);
        againS.push_back(runProcess({self, "--record", root, work, "1"}, false).seconds);
        if (twentieth) {
            copyFile(with19, work);
            twentiethS.push_back(runProcess({self, "--record", root, work, "20"}, false).seconds);
        }
    }
    const double f = median(firstS);
    std::printf("%s: first recording %.3f s; recorded again %.3f s = %.2fx (goal 1.1x)", label.c_str(), f,
                median(againS), median(againS) / f);
    if (twentieth)
        std::printf("; 20th volume %.3f s = %.2fx (goal 1.1x)", median(twentiethS), median(twentiethS) / f);
    std::printf("\n");
    std::fflush(stdout);
    for (const auto &p : {first, with1, with19, work})
        QFile::remove(QString::fromStdString(p));
}

// ---- the recording child -------------------------------------------------------------------

int recordChild(const QByteArray &root, const QString &file, int volId)
{
    db::DbError e;
    if (!QFileInfo::exists(file) && !db::CreateDatabaseFile(file, &e)) {
        std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(file), qPrintable(e.message));
        return 1;
    }
    auto catalogue = db::Database::open(file, &e);
    if (!catalogue) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(file), qPrintable(e.message));
        return 1;
    }
    platform::MemoryDriveSettings settings;
    settings.values["B"] = QString::fromLocal8Bit(root);
    platform::DriveTable table(settings);
    LogicalDrive drive(table);
    drive.init("B");
    Progress progress;
    const RecordResult r = RecordVolume(*catalogue, volId, "BENCH", "bench", drive, [&](ScanSink &sink) {
        DiskScanner scanner(sink, progress);
        return scanner.run(root, volId, 1e15);
    });
    if (r.outcome != RecordResult::Recorded) {
        std::fprintf(stderr, "recording failed: %s\n", qPrintable(r.error));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(r.rows));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    korvane::db::configureEngine(); // as the programs do, before any catalogue opens
    if (argc == 5 && std::strcmp(argv[1], "--record") == 0) {
        QCoreApplication app(argc, argv);
        return recordChild(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    std::vector<long> sizes{100000, 1000000, 3000000};
    int rounds = 3;
    bool usr = true, peers = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--sizes" && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &s : args[++i].split(','))
                sizes.push_back(s.toLong());
        } else if (args[i] == "--rounds" && i + 1 < args.size()) {
            rounds = args[++i].toInt();
        } else if (args[i] == "--no-usr") {
            usr = false;
        } else if (args[i] == "--no-peers") {
            peers = false;
        }
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string cache = (QCoreApplication::applicationDirPath() + "/trees").toStdString();
    QDir().mkpath(QString::fromStdString(cache));
    const std::string scratch = cache + "/scratch";
    QDir().mkpath(QString::fromStdString(scratch));

    if (usr && QFileInfo("/usr").isDir())
        compare("/usr", "/usr", scratch, rounds, peers, self);
    for (long n : sizes) {
        const std::string root = treeFor(cache, n);
        const int r = n >= 2000000 ? 1 : rounds; // keeps the whole run within minutes
        compare(std::to_string(n / 1000) + "k", root, scratch, r, peers, self);
        again(std::to_string(n / 1000) + "k", root, scratch, n >= 1000000 ? 1 : 3, self, n <= 100000);
    }
    return 0;
}
