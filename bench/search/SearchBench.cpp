// Name search on a catalogue of 1 000 000 names: korvane-cli search beside plocate -i on
// a database of the same names, both as separate processes, as a user runs them.
//
// The tree is generated once (deterministic), written as a catalogue and as the list of
// its paths, which plocate-build turns into a plocate database. Each pattern runs with the
// window's limit (3000) and without a limit; the figure is the median wall time of several
// runs after a warm-up, and the two programs must report the same number of entries.
#include "core/db/Database.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace korvane;

namespace {

constexpr int kNames = 1000000;
constexpr int kVolumes = 4;
constexpr int kRuns = 7;

const char *const kSyllables[] = {"ka", "ab", "ro", "mi", "te", "lo", "xa", "su",
                                  "ne", "ba", "ri", "do", "ve", "zu", "pa", "ix"};
const char *const kExtensions[] = {".txt", ".doc",  ".pdf", ".png", ".mp3", ".c",
                                   ".h",   ".html", ".zip", ".xls", ".ini", ".dat"};

QString randomWord(QRandomGenerator &rng)
{
    QString w;
    const int parts = int(rng.bounded(1, 4));
    for (int i = 0; i < parts; ++i)
        w += QLatin1String(kSyllables[rng.bounded(16)]);
    if (rng.bounded(3) == 0)
        w += QString::number(rng.bounded(100));
    if (rng.bounded(4) == 0)
        w[0] = w[0].toUpper();
    return w;
}

QString fileName(QRandomGenerator &rng, int serial)
{
    const quint32 kind = rng.bounded(100);
    if (kind < 12)
        return QStringLiteral("IMG_%1.jpg").arg(serial, 6, 10, QLatin1Char('0'));
    if (kind < 18)
        return QStringLiteral("DSC%1.JPG").arg(serial, 6, 10, QLatin1Char('0'));
    if (kind < 21)
        return QStringLiteral("report_%1_%2.pdf").arg(randomWord(rng)).arg(serial);
    if (kind < 22)
        return QStringLiteral("Report %1.docx").arg(serial);
    return randomWord(rng) + QLatin1Char('_') + QString::number(serial, 36)
           + QLatin1String(kExtensions[rng.bounded(12)]);
}

struct Tree {
    QStringList paths; // for plocate: every folder and file
};

// Folders up to four deep, about one entry in twenty a folder.
bool writeCatalogue(const QString &path, Tree &tree)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-names"));
    if (!db::CreateDatabaseFile(path))
        return false;
    auto d = db::Database::open(path);
    if (!d)
        return false;
    QRandomGenerator rng(1234567);
    db::Transaction tx(d->connection());
    for (int v = 1; v <= kVolumes; ++v) {
        db::VolumeRecord vol;
        vol.VolID = 0x1000 + v;
        vol.VolName = QStringLiteral("Disk %1").arg(v);
        vol.VolType = 3;
        vol.VolLetterDrive = QString(QChar(u'C' + v - 1));
        vol.VolTotalSize = 1e12;
        vol.VolFreeSize = 1e11;
        if (!db::InsertVolumeRow(*d, vol))
            return false;
    }
    db::FileInserter ins(tx, db::FileInserter::Indexes::RebuildOnCommit);
    int serial = 0;
    for (int v = 1; v <= kVolumes; ++v) {
        struct Folder {
            qint32 id;
            QString path;
            int depth;
        };
        std::vector<Folder> folders{{0, QStringLiteral("/disk%1").arg(v), 0}};
        const int perVolume = kNames / kVolumes;
        for (int k = 0; k < perVolume; ++k, ++serial) {
            const Folder parent = folders[rng.bounded(quint32(folders.size()))];
            const bool isFolder = parent.depth < 4 && rng.bounded(20) == 0;
            db::FileRecord r;
            r.VolID = 0x1000 + v;
            r.FicIDParent = parent.id;
            r.FicDirectory = isFolder;
            r.FicShortName = isFolder ? randomWord(rng) + QString::number(serial % 1000) : fileName(rng, serial);
            r.FicAttribute = isFolder ? 16 : 32;
            r.FicSize = qint32(rng.bounded(1 << 20));
            r.FicDateTime = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
            const qint32 id = ins.insert(r);
            if (!id)
                return false;
            const QString full = parent.path + u'/' + r.FicShortName;
            tree.paths << full;
            if (isFolder)
                folders.push_back({id, full, parent.depth + 1});
        }
    }
    return tx.commit() && d->close();
}

struct Run {
    double ms = 0;
    qint64 lines = 0;
};

Run timed(const QString &program, const QStringList &args)
{
    std::vector<double> times;
    qint64 lines = -1;
    for (int i = 0; i <= kRuns; ++i) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        p.waitForStarted();
        qint64 count = 0;
        while (p.state() != QProcess::NotRunning || p.bytesAvailable()) {
            if (!p.bytesAvailable() && !p.waitForReadyRead(30000))
                break;
            const QByteArray chunk = p.readAll();
            count += chunk.count('\n');
        }
        p.waitForFinished();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (p.exitCode() != 0)
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        if (i > 0) // the first run warms the caches
            times.push_back(ms);
        lines = count;
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], lines};
}

// The catalogue's pattern in plocate's glob syntax: "#" is a digit there.
QString globOf(const QString &pattern)
{
    QString g = pattern;
    g.replace(QStringLiteral("#"), QStringLiteral("[0-9]"));
    return g;
}

QString findTool(const QString &name)
{
    QString p = QStandardPaths::findExecutable(name);
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString cli = QStringLiteral(KORVANE_CLI_PATH);
    const QString plocate = findTool(QStringLiteral("plocate"));
    const QString plocateBuild = findTool(QStringLiteral("plocate-build"));
    if (plocate.isEmpty() || plocateBuild.isEmpty()) {
        std::printf("plocate is not installed (Debian package plocate); nothing to compare with\n");
        return 1;
    }
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/search-data");
    QDir().mkpath(dir);
    const QString catalogue = dir + QStringLiteral("/names.vdb");
    const QString list = dir + QStringLiteral("/names.txt");
    const QString locateDb = dir + QStringLiteral("/names.plocate");

    QElapsedTimer t;
    t.start();
    Tree tree;
    if (!writeCatalogue(catalogue, tree)) {
        std::printf("could not write the catalogue %s\n", qPrintable(catalogue));
        return 1;
    }
    std::printf("catalogue of %lld names written in %.0f ms\n", static_cast<long long>(tree.paths.size()),
                double(t.elapsed()));
    {
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        for (const QString &p : tree.paths)
            f.write(p.toUtf8() + '\n');
    }
    t.restart();
    if (QProcess::execute(plocateBuild,
                          {QStringLiteral("-p"), QStringLiteral("-l"), QStringLiteral("no"), list, locateDb})
        != 0) {
        std::printf("plocate-build failed\n");
        return 1;
    }
    std::printf("plocate database built in %.0f ms\n", double(t.elapsed()));

    // The first search builds the name index and its companion file.
    t.restart();
    QProcess::execute(cli, {QStringLiteral("search"), catalogue, QStringLiteral("nothing-like-this"),
                            QStringLiteral("--limit"), QStringLiteral("1")});
    std::printf("first korvane-cli search (builds the name index): %.0f ms\n\n", double(t.elapsed()));

    const QStringList patterns{QStringLiteral("*.jpg"), QStringLiteral("*ab1*"), QStringLiteral("report*"),
                               QStringLiteral("?x#*"), QStringLiteral("*")};
    bool withinGoal = true;
    for (int limit : {3000, 0}) {
        std::printf("%s\n", limit ? "limit 3000 (the window's cap, korvane-cli's default)" : "no limit");
        std::printf("  %-10s %12s %10s %12s %10s %8s\n", "pattern", "korvane ms", "entries", "plocate ms", "entries",
                    "ratio");
        for (const QString &pattern : patterns) {
            QStringList kArgs{QStringLiteral("search"), catalogue, pattern, QStringLiteral("--limit"),
                              QString::number(limit)};
            QStringList pArgs{QStringLiteral("-i"), QStringLiteral("-b"), QStringLiteral("-d"), locateDb};
            if (limit)
                pArgs << QStringLiteral("-l") << QString::number(limit);
            pArgs << globOf(pattern);
            const Run k = timed(cli, kArgs);
            const Run p = timed(plocate, pArgs);
            const double ratio = p.ms > 0 ? k.ms / p.ms : 0;
            std::printf("  %-10s %12.1f %10lld %12.1f %10lld %7.2fx%s\n", qPrintable(pattern), k.ms,
                        static_cast<long long>(k.lines), p.ms, static_cast<long long>(p.lines), ratio,
                        k.lines == p.lines ? "" : "  (entry counts differ)");
            if (limit && (ratio > 2.0 || k.ms > 100))
                withinGoal = false;
        }
        std::printf("\n");
    }
    std::printf("goal (limit 3000: within 2x of plocate and under 100 ms): %s\n", withinGoal ? "met" : "NOT met");
    return 0;
}
