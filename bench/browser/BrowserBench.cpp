// Browser benchmark: a catalogue of 1 000 000 records, its root shown at start, a folder
// of 100 000 entries shown in report and large-icon views, and a sort-column switch on it.
// Prints milliseconds and the peak resident memory. Usage: bench_browser [CATALOGUE]
// (an existing catalogue is reused; otherwise one is written to a temporary folder).
// Then, in each disk-shaped catalogue (bench/common), the window's time to show the root and
// to open each of the first top folders (median and worst, through the tree as a click does).
#include "bench/common/RealisticCatalogue.h"
#include "tests/support/CatalogueBuilder.h"

#include "core/app/AppContext.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/browser/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace korvane;

namespace {

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void report(const char *what, qint64 ms)
{
    std::printf("%-48s %8lld ms   peak %7ld MB\n", what, static_cast<long long>(ms), peakKb() / 1024);
    std::fflush(stdout);
}

// One volume: BIG with 100 000 files, then 900 folders of 1 000 files each.
bool writeBig(const QString &path)
{
    return test::writeCatalogue(path, [](test::CatalogueWriter &w) {
        if (!w.volume(1, "Big disk", 3, "C", 5e11, 1e11))
            return false;
        const QDateTime when(QDate(2022, 6, 1), QTime(8, 0));
        const qint32 big = w.entry(1, 0, "BIG", true);
        for (int i = 0; i < 100000; ++i)
            if (!w.entry(1, big, QStringLiteral("file%1.dat").arg(i, 6, 10, QChar(u'0')), false, i * 37, 32,
                         when.addSecs(i)))
                return false;
        for (int f = 0; f < 900; ++f) {
            const qint32 folder = w.entry(1, 0, QStringLiteral("folder%1").arg(f, 3, 10, QChar(u'0')), true);
            for (int i = 0; i < 999; ++i)
                if (!w.entry(1, folder, QStringLiteral("doc%1.txt").arg(i), false, i, 32, when))
                    return false;
        }
        return true;
    });
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

void realistic(AppContext &ctx)
{
    for (const qint64 n : bench::benchSizes()) {
        QString why;
        const auto g = bench::realisticCatalogue(n, &why);
        if (g.catalogue.isEmpty()) {
            std::fprintf(stderr, "bench_browser: %s\n", qPrintable(why));
            std::exit(1);
        }
        const QString label = bench::sizeLabel(n);
        // As the program leaves a recorded volume: with index statistics.
        const QString copy = bench::cacheFolder() + QStringLiteral("/browse-") + label + QStringLiteral(".vdb");
        bench::copyFile(g.catalogue, copy);
        {
            auto d = db::Database::open(copy);
            if (!d || !d->updateStatistics()) {
                std::fprintf(stderr, "bench_browser: no statistics for %s\n", qPrintable(copy));
                std::exit(1);
            }
        }
        frmMain w(ctx);
        QElapsedTimer t;
        t.start();
        w.a_Start(copy);
        QApplication::processEvents();
        std::printf("%s: open and show the root                      %8.1f ms\n", qPrintable(label), msSince(t));
        const QString volume = QStringLiteral("V%1").arg(g.volId, 0, 16).toUpper();
        const QModelIndex v = w.treeModel()->indexOf(volume);
        std::vector<double> times;
        for (int r = 0; r < w.treeModel()->rowCount(v) && r < 8; ++r) {
            const QString key = w.treeModel()->keyOf(w.treeModel()->index(r, 0, v));
            w.tree()->setFocus();
            t.restart();
            w.treeNodeClick(w.treeModel()->indexOf(key));
            QApplication::processEvents();
            times.push_back(msSince(t));
            w.treeNodeClick(v);
            QApplication::processEvents();
        }
        std::sort(times.begin(), times.end());
        if (!times.empty())
            std::printf("%s: open a top folder (%zu of them)   median %8.1f ms, worst %8.1f ms\n", qPrintable(label),
                        times.size(), times[times.size() / 2], times.back());
        std::fflush(stdout);
        w.close();
        QApplication::processEvents();
        QFile::remove(copy);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir tmp;
    qputenv("XDG_CONFIG_HOME", tmp.filePath("config").toUtf8());
    QApplication app(argc, argv);
    setLanguageOffset(0);
    AppContext ctx;
    ctx.state.AppName = LoadText(text::AppName);
    Settings &s = ctx.state.settings;
    s.mainWidth = 16000;
    s.mainHeight = 12000;
    s.treeWidth = 250;

    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.filePath("big.vdb");
    QElapsedTimer t;
    if (!QFileInfo::exists(path)) {
        t.start();
        if (!writeBig(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        report("write the catalogue (1 000 901 records)", t.elapsed());
    }

    frmMain w(ctx);
    t.start();
    w.a_Start(path);
    QApplication::processEvents();
    report("open and show the root", t.elapsed());

    const QString bigKey = w.treeModel()->keyOf(w.treeModel()->index(0, 0, w.treeModel()->indexOf("V1")));
    w.z_SetView(3);
    t.start();
    w.tree()->setFocus();
    w.treeNodeClick(w.treeModel()->indexOf(bigKey));
    QApplication::processEvents();
    report("show 100 000 entries, report view", t.elapsed());
    if (w.listModel()->rowCount() != 100000) {
        std::fprintf(stderr, "expected 100000 rows, got %d\n", w.listModel()->rowCount());
        return 1;
    }

    t.start();
    w.z_SetView(0);
    QApplication::processEvents();
    report("switch to large icons", t.elapsed());

    w.tree()->setFocus();
    w.z_GoUp();
    t.start();
    w.treeNodeClick(w.treeModel()->indexOf(bigKey));
    QApplication::processEvents();
    report("show 100 000 entries, large-icon view", t.elapsed());

    t.start();
    w.z_SetView(3);
    QApplication::processEvents();
    report("switch to report view", t.elapsed());

    t.start();
    w.columnClick(3); // by size
    QApplication::processEvents();
    report("sort by another column (size)", t.elapsed());
    t.start();
    w.columnClick(3); // reversed
    QApplication::processEvents();
    report("reverse the order", t.elapsed());
    w.close();
    QApplication::processEvents();
    realistic(ctx);
    return 0;
}
