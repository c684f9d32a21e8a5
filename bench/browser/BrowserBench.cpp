// Browser benchmark: a catalogue of 1 000 000 records, its root shown at start, a folder
// of 100 000 entries shown in report and large-icon views, and a sort-column switch on it.
// A folder's show is timed to the end of the list's first paint with rows (the first
// screenful shown), and to the paint after End, pressed at once, shows the last row (every
// row shown). Prints milliseconds and the peak resident memory. Usage: bench_browser [CATALOGUE]
// (an existing catalogue is reused; otherwise one is written to a temporary folder).
// Then, in each disk-shaped catalogue (bench/common), the window's time to show the root and
// to open each of the first top folders (median and worst, through the tree as a click does).
#include "bench/common/RealisticCatalogue.h"
#include "tests/support/CatalogueBuilder.h"

#include "core/app/AppContext.h"
#include "core/common/Texts.h"
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/browser/frmMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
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

// Times, from `t`, the end of the next paint of a view's viewport.
class PaintClock : public QObject {
public:
    // Counts only a paint after `ready` holds.
    PaintClock(QWidget *viewport, const QElapsedTimer &t, std::function<bool()> ready)
        : m_viewport(viewport), m_t(t), m_ready(std::move(ready))
    {
        m_viewport->installEventFilter(this);
    }
    ~PaintClock() override { m_viewport->removeEventFilter(this); }
    // Runs the event loop until the viewport has painted; its end, in ms since t.
    // -1 when it has not painted within `limit` ms since t.
    qint64 wait(qint64 limit = 60000)
    {
        QTimer wake; // a paint that never comes ends the wait instead of blocking it
        wake.start(100);
        while (m_at < 0 && m_t.elapsed() < limit)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return m_at;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_viewport || event->type() != QEvent::Paint || m_at >= 0 || !m_ready())
            return false;
        m_viewport->removeEventFilter(this);
        QCoreApplication::sendEvent(m_viewport, event); // the paint itself
        m_at = m_t.elapsed();
        return true;
    }

private:
    QWidget *m_viewport;
    const QElapsedTimer &m_t;
    std::function<bool()> m_ready;
    qint64 m_at = -1;
};

// Clicks the folder `key` in the tree: the time to its first screenful, and to End showing
// its last row, each until painted.
void showFolder(frmMain &w, const QString &key, const char *view)
{
    QAbstractItemView *list = w.listView();
    QElapsedTimer t;
    {
        PaintClock first(list->viewport(), t, [&] {
            // The folder holds files only: its first row is one.
            return w.shownKey() == key && w.listModel()->rowCount() > 0 && w.listModel()->keyAt(0).startsWith(u'L');
        });
        t.start();
        w.tree()->setFocus();
        w.treeNodeClick(w.treeModel()->indexOf(key));
        const qint64 ms = first.wait();
        if (ms < 0) {
            std::fprintf(stderr, "bench_browser: the list never painted\n");
            std::exit(1);
        }
        report((std::string("show 100 000 entries, ") + view + ": first screenful").c_str(), ms);
    }
    {
        PaintClock last(list->viewport(), t, [&] { return list->currentIndex().row() == 99999; });
        list->setFocus();
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &end);
        const QString what = QStringLiteral("show 100 000 entries, %1: every row (End)").arg(QLatin1StringView(view));
        if (const qint64 ms = last.wait(t.elapsed() + 5000); ms >= 0)
            report(qPrintable(what), ms);
        else // an icon view still laying out its items in batches stops short of the end
            std::printf("%-48s stopped at row %d of %d\n", qPrintable(what), list->currentIndex().row(),
                        w.listModel()->rowCount());
    }
    // The sort steps below start as before: no current row, at the top.
    list->selectionModel()->clear();
    list->scrollToTop();
    QApplication::processEvents();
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
    korvane::db::configureEngine(); // before any catalogue opens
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
    // The folder is clicked where a user sees it: in the tree, under its expanded volume.
    t.start();
    w.tree()->expand(w.treeModel()->indexOf("V1"));
    QApplication::processEvents();
    report("expand the volume in the tree (901 folders)", t.elapsed());
    showFolder(w, bigKey, "report view");

    t.start();
    w.z_SetView(0);
    QApplication::processEvents();
    report("switch to large icons", t.elapsed());

    w.tree()->setFocus();
    w.z_GoUp();
    QApplication::processEvents();
    showFolder(w, bigKey, "large icons");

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
