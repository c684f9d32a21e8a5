// Name search on the disk-shaped catalogues of 1M and 3M entries (bench/common):
// korvane-cli search beside plocate -i -b on a database of the same paths, both as separate
// processes, as a user runs them.
//
// Each pattern runs with the window's limit (3000) and without a limit; the figure is the
// median wall time of rounds that alternate the two programs after a warm-up, and the two
// must report the same number of entries. The first search of a catalogue, which builds
// the name index, is timed with its peak memory. Beside the processes' figures, "engine ms"
// is the search alone as the search window runs it: the catalogue and its name index opened
// in this process for each pattern, then the median of as many rounds of searchScope after a
// first one, no process started; "1st ms" is that first one, which reads and checks the pages
// of the name index it needs, as each korvane-cli call does.
#include "bench/common/RealisticCatalogue.h"
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "core/search/ScopeVolume.h"
#include "core/search/ScopedSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using namespace korvane;

namespace {

constexpr int kRuns = 7;

struct Run {
    double ms = 0;
    qint64 lines = 0;
    double firstMs = 0; // in this process: the first search after the open
};

Run once(const QString &program, const QStringList &args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForStarted();
    qint64 count = 0;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable()) {
        if (!p.bytesAvailable() && !p.waitForReadyRead(30000))
            break;
        count += p.readAll().count('\n');
    }
    p.waitForFinished();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // Both programs exit 1 when nothing matched; only a message on stderr is a failure.
    const QByteArray why = p.readAllStandardError();
    if (p.exitCode() != 0 && !(p.exitCode() == 1 && count == 0 && why.trimmed().isEmpty()))
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), why.constData());
    return {ms, count};
}

// Both programs in alternating rounds, the first round a warm-up; medians.
std::pair<Run, Run> timedPair(const QString &a, const QStringList &aArgs, const QString &b, const QStringList &bArgs)
{
    std::vector<double> ta, tb;
    Run ra, rb;
    for (int i = 0; i <= kRuns; ++i) {
        ra = once(a, aArgs);
        rb = once(b, bArgs);
        if (i > 0) {
            ta.push_back(ra.ms);
            tb.push_back(rb.ms);
        }
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {{ta[ta.size() / 2], ra.lines}, {tb[tb.size() / 2], rb.lines}};
}

// The matches of a search, counted.
struct Counter final : search::ScopedSearchSink {
    qint64 n = 0;
    bool match(const search::SearchMatch &) override { return ++n, true; }
};

// The catalogue opened once, as the search window holds it.
struct Engine {
    std::unique_ptr<db::Database> database;
    search::NameIndexCache indexes;
    QList<search::SearchedVolume> scope;
};

bool openEngine(Engine &engine, const QString &catalogue)
{
    db::DbError e;
    engine.database = db::Database::openReadOnly(catalogue, &e);
    const auto volumes = engine.database ? search::scopeVolumes(*engine.database, &e) : std::nullopt;
    if (!volumes) {
        std::fprintf(stderr, "the catalogue cannot be searched in this process: %s\n", qPrintable(e.message));
        return false;
    }
    for (const search::ScopeVolume &v : *volumes)
        engine.scope.append({v.volId, v.name});
    return true;
}

// The median time of one search in the open catalogue after a first one, the first one's time
// (the pages of the name index it needs read and checked), and the match count.
Run engineRun(Engine &engine, const QString &pattern, int limit)
{
    const auto compiled = search::NameSearch::compile(pattern);
    if (!compiled)
        return {};
    std::vector<double> times;
    Run r;
    for (int i = 0; i <= kRuns; ++i) {
        Counter c;
        QElapsedTimer t;
        t.start();
        search::searchScope(*engine.database, engine.indexes, *compiled, engine.scope, size_t(limit), c);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (i > 0)
            times.push_back(ms);
        else
            r.firstMs = ms;
        r.lines = c.n;
    }
    std::sort(times.begin(), times.end());
    r.ms = times[times.size() / 2];
    return r;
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

// The name of the entry on line `line` of a paths file, for the exact-name pattern.
QString nameOnLine(const QString &paths, int line)
{
    QFile f(paths);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray l;
    for (int i = 0; i <= line && !f.atEnd(); ++i)
        l = f.readLine();
    l = l.trimmed();
    return QString::fromUtf8(l.mid(l.lastIndexOf('/') + 1));
}

// The exact name as a plocate glob: a pattern without a glob character is a substring there.
QString exactGlob(QString name)
{
    name.replace(QStringLiteral("."), QStringLiteral("[.]"));
    return name;
}

} // namespace

int main(int argc, char **argv)
{
    korvane::db::configureEngine(); // as the programs do, before any catalogue opens
    QCoreApplication app(argc, argv);
    const QString cli = QStringLiteral(KORVANE_CLI_PATH);
    const QString plocate = findTool(QStringLiteral("plocate"));
    const QString plocateBuild = findTool(QStringLiteral("plocate-build"));
    if (plocate.isEmpty() || plocateBuild.isEmpty()) {
        std::printf("plocate is not installed (Debian package plocate); nothing to compare with\n");
        return 1;
    }
    bool withinGoal = true;
    for (const qint64 n : bench::benchSizes()) {
        if (n < 1000000)
            continue;
        QString why;
        const auto g = bench::realisticCatalogue(n, &why);
        if (g.catalogue.isEmpty()) {
            std::printf("could not write the catalogue: %s\n", qPrintable(why));
            return 1;
        }
        const QString label = bench::sizeLabel(n);
        const QString dir = bench::cacheFolder() + QStringLiteral("/search-") + label;
        QDir().mkpath(dir);
        const QString catalogue = dir + QStringLiteral("/names.vdb");
        const QString locateDb = dir + QStringLiteral("/names.plocate");
        bench::copyFile(g.catalogue, catalogue);
        QFile::remove(catalogue + QStringLiteral("-names"));
        std::printf("== %s: %lld names\n", qPrintable(label), static_cast<long long>(g.entries));

        // The first search builds the name index (and its companion file).
        QElapsedTimer t;
        t.start();
        QProcess::execute(cli, {QStringLiteral("search"), catalogue, QStringLiteral("nothing-like-this"),
                                QStringLiteral("--limit"), QStringLiteral("1")});
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        std::printf("first korvane-cli search (builds the name index): %.0f ms, peak of the searches so far %ld MB, "
                    "companion %.1f MB\n",
                    double(t.elapsed()), children.ru_maxrss / 1024,
                    QFileInfo(catalogue + QStringLiteral("-names")).size() / 1048576.0);
        t.restart();
        if (QProcess::execute(plocateBuild,
                              {QStringLiteral("-p"), QStringLiteral("-l"), QStringLiteral("no"), g.paths, locateDb})
            != 0) {
            std::printf("plocate-build failed\n");
            return 1;
        }
        std::printf("plocate database built in %.0f ms (%.1f MB)\n\n", double(t.elapsed()),
                    QFileInfo(locateDb).size() / 1048576.0);

        const QString exact = nameOnLine(g.paths, int(g.entries / 2));
        const QStringList patterns{QStringLiteral("*.jpg"),  QStringLiteral("*ab1*"), QStringLiteral("report*"),
                                   QStringLiteral("?x#*"),   QStringLiteral("*été*"), exact,
                                   QStringLiteral("*qqzz*"), QStringLiteral("*")};
        for (int limit : {3000, 0}) {
            std::printf("%s\n", limit ? "limit 3000 (the window's cap, korvane-cli's default)" : "no limit");
            std::printf("  %-22s %12s %10s %12s %10s %8s %10s %10s\n", "pattern", "korvane ms", "entries", "plocate ms",
                        "entries", "ratio", "engine ms", "1st ms");
            for (const QString &pattern : patterns) {
                QStringList kArgs{QStringLiteral("search"), catalogue, pattern, QStringLiteral("--limit"),
                                  QString::number(limit)};
                QStringList pArgs{QStringLiteral("-i"), QStringLiteral("-b"), QStringLiteral("-d"), locateDb};
                if (limit)
                    pArgs << QStringLiteral("-l") << QString::number(limit);
                pArgs << (pattern == exact ? exactGlob(pattern) : globOf(pattern));
                const auto [k, p] = timedPair(cli, kArgs, plocate, pArgs);
                // Not open while korvane-cli runs, which would find the catalogue in use.
                Engine engine;
                if (!openEngine(engine, catalogue))
                    return 1;
                const Run inside = engineRun(engine, pattern, limit);
                const double ratio = p.ms > 0 ? k.ms / p.ms : 0;
                std::printf("  %-22s %12.1f %10lld %12.1f %10lld %7.2fx %10.1f %10.1f%s\n", qPrintable(pattern), k.ms,
                            static_cast<long long>(k.lines), p.ms, static_cast<long long>(p.lines), ratio, inside.ms,
                            inside.firstMs,
                            k.lines == p.lines && inside.lines == k.lines ? "" : "  (entry counts differ)");
                std::fflush(stdout);
                if (ratio > 1.0)
                    withinGoal = false;
            }
            std::printf("\n");
        }
    }
    std::printf("goal (every pattern at most 1.0x plocate): %s\n", withinGoal ? "met" : "NOT met");
    return 0;
}
