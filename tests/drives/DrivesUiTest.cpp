/*
 * Exercises the windows a user sees while a disk is read into a catalogue: the animation, the two
 * status panes, the message log and the scan window with its cancel paths. Qt Test calls init and
 * cleanup around each test slot, so every test starts from a fresh temporary folder that settings
 * key K presents as a drive. Scan tests bind a LogicalDrive to K and pass it to
 * frmVolumeAdd::AddVolume with an in-memory sink, whose onAdd hook looks at or disturbs the window
 * mid-scan. The last test runs the same scan through AddVolumeRecord into a database file. Calls
 * that open a modal log block, so a LogCatcher has to exist before them.
 */
#include "tests/support/ScanFixture.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/db/Database.h"
#include "core/db/VolumeRecord.h"
#include "core/drives/DriveSettingsStore.h"
#include "core/drives/LogicalDrive.h"
#include "platform/ui/AnimationWidget.h"
#include "tests/support/ScriptedPrompt.h"
#include "ui/common/SBarText.h"
#include "ui/dialogs/frmLog.h"
#include "ui/drives/AddVolumeRecord.h"
#include "ui/drives/frmVolumeAdd.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A window with the two status panes.
struct PanedWindow : QWidget {
    QLabel *one = new QLabel("tree text", this);
    QLabel *two = new QLabel("list text", this);
    PanedWindow()
    {
        // SBarText::init is given only the window, so the labels must carry these object names to
        // be recognised as panes 1 and 2. A plain QWidget without them makes init throw.
        one->setObjectName(SBarText::paneName(1));
        two->setObjectName(SBarText::paneName(2));
    }
};

// Closes the next message log as soon as it is shown and keeps its text.
struct LogCatcher {
    QString text;
    bool shown = false;
    LogCatcher()
    {
        // The timer has no parent. It ends either through deleteLater once a log was caught or
        // through the destructor below.
        auto *timer = new QTimer;
        timer->setInterval(10);
        // This runs inside the modal event loop of the log, which is the only way to act while the
        // caller is blocked. Other modal widgets are ignored and polling goes on every 10 ms.
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            if (auto *log = qobject_cast<frmLog *>(QApplication::activeModalWidget())) {
                shown = true;
                text = log->txtLog->toPlainText();
                log->close();
                timer->deleteLater();
            }
        });
        timer->start();
        m_timer = timer;
    }
    ~LogCatcher()
    {
        // If no log came up, the timer is still running and its lambda holds this, so it must go
        // before the catcher does.
        if (!shown)
            delete m_timer.data();
    }
    // A QPointer turns null when the timer is deleted.
    QPointer<QTimer> m_timer;
};

} // namespace

class DrivesUiTest : public QObject {
    Q_OBJECT
private slots:
    void animationClips()
    {
        platform::AnimationWidget w;
        QVERIFY(!w.open(999));
        const struct {
            int clip, frames, fps;
        } clips[] = {{100, 13, 10}, {200, 13, 10}, {300, 32, 5}};
        for (const auto &c : clips) {
            QVERIFY(w.open(c.clip));
            QCOMPARE(w.frameCount(), c.frames);
            QCOMPARE(w.framesPerSecond(), c.fps);
            QCOMPARE(w.frame(0).size(), QSize(50, 50));
            QVERIFY(w.frame(0) != w.frame(1)); // the frames really move
            // Valid indexes run from 0 to frames - 1, so an index equal to the count yields a null
            // image.
            QVERIFY(w.frame(c.frames).isNull());
        }
        w.open(100);
        // 13 frames at 10 per second take about 1.3 seconds, well inside the 3 second limit below.
        // The last index is 12.
        w.play(0, -1, 1); // once through, then it stops on the last frame
        QTRY_VERIFY_WITH_TIMEOUT(!w.isPlaying(), 3000);
        QCOMPARE(w.currentFrame(), 12);
        w.play();
        QTest::qWait(250);
        QVERIFY(w.isPlaying());
        w.stop();
        QVERIFY(!w.isPlaying());
    }

    void statusPanesSaveAndRestore()
    {
        PanedWindow win;
        // Two objects share one window but keep their own saved texts, which is what lets
        // operations nest.
        SBarText a, b;
        a.init(&win);
        b.init(&win);
        a.TextSave(1);
        a.TextSave(2);
        a.Text(1, "Reading disk, please wait...");
        a.Text(2, "");
        QCOMPARE(win.one->text(), QString("Reading disk, please wait..."));
        b.TextSave(1); // nested operation
        b.Text(1, "inner");
        // b saved the reading message, not the original text, so its restore brings back what a
        // had written. Only a can bring back "tree text".
        b.TextRestore(1);
        QCOMPARE(win.one->text(), QString("Reading disk, please wait..."));
        a.TextRestore(2);
        a.TextRestore(1);
        QCOMPARE(win.one->text(), QString("tree text"));
        QCOMPARE(win.two->text(), QString("list text"));

        SBarText fresh;
        fresh.init(&win);
        fresh.TextRestore(2); // nothing saved: the pane empties
        QCOMPARE(win.two->text(), QString());

        QWidget bare;
        // Binding fails on a window without panes. Pane numbers are 1 and 2, so 0 and 3 are out of
        // range, and an object that was never bound reports the same error for pane 1.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, fresh.init(&bare));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, fresh.Text(3, "x"));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, fresh.TextSave(0));
        SBarText unbound;
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, unbound.Text(1, "x"));
    }

    void messageLogShowsAtMost32000Characters()
    {
        for (int size : {100, 40000}) {
            LogCatcher catcher;
            frmLog::ShowLog(nullptr, QString(size, QChar('x')));
            QVERIFY(catcher.shown);
            // 100 characters come through whole, while 40000 are cut to 32000.
            QCOMPARE(catcher.text.size(), qMin(size, 32000));
        }
    }

    void messageLogTextFillsTheWindow()
    {
        frmLog w;
        QCOMPARE(w.windowTitle(), QString("Message Log"));
        QVERIFY(w.txtLog->isReadOnly());
        QVERIFY(!(w.windowFlags() & Qt::WindowSystemMenuHint));
        w.show();
        for (QSize s : {QSize(300, 200), QSize(700, 500)}) {
            w.resize(s);
            // Layout follows the resize event, so pending events must be handled before the
            // geometry is compared.
            QApplication::processEvents();
            QCOMPARE(w.txtLog->geometry(), QRect(QPoint(0, 0), w.size()));
        }
        w.showMaximized();
        QApplication::processEvents();
        QCOMPARE(w.txtLog->geometry(), QRect(QPoint(0, 0), w.size()));
    }

    void init()
    {
        // The order matters: the store's path lies inside the folder, and the settings and the
        // table are each built on the object before.
        fixture = std::make_unique<QTemporaryDir>();
        store = std::make_unique<SettingsStore>(fixture->path() + "/settings/Korvane.ini");
        settings = std::make_unique<DriveSettingsStore>(*store);
        table = std::make_unique<platform::DriveTable>(*settings);
        root = QFile::encodeName(fixture->path() + "/disk");
        makeFolder(root);
        writeFile(root + "/A.TXT", "0123456789");
        makeFolder(root + "/DOS");
        writeFile(root + "/DOS/COMMAND.COM", "MZ");
        // Points drive K at the folder. Tests call init("K") on a LogicalDrive after this, so the
        // key is in place by then.
        store->write("Drives", "K", QString::fromLocal8Bit(root));
    }

    void scanWindowDisablesTheOwnerAndCompletes()
    {
        QWidget owner;
        owner.show();
        MemorySink sink;
        bool ownerDisabled = false, windowUsable = false;
        // Called during the scan, so it sees the owner and the window in their busy state. The
        // results are kept in flags and verified after the call returns.
        sink.onAdd = [&](int) {
            ownerDisabled = !owner.isEnabled();
            frmVolumeAdd *w = frmVolumeAdd::current();
            windowUsable = w && w->isVisible() && w->cmdCancel->isEnabled();
        };
        LogicalDrive d(*table);
        d.init("K");
        QVERIFY(frmVolumeAdd::AddVolume(d, 5, sink, &owner));
        // A.TXT, the DOS folder and DOS/COMMAND.COM: folders count as records too.
        QCOMPARE(int(sink.records.size()), 3);
        QVERIFY(ownerDisabled);
        QVERIFY(windowUsable);
        QVERIFY(owner.isEnabled());
        QVERIFY(!frmVolumeAdd::current());
    }

    void windowShowsProgressAndTheLogAfterACompletedScan()
    {
        // One character over the 128 limit, so the scan has a warning to log.
        writeFile(root + "/" + QByteArray(129, 'n'), "");
        frmVolumeAdd w;
        QCOMPARE(w.windowTitle(), QString("Reading disk"));
        QCOMPARE(w.cmdCancel->text(), QString("Cancel"));
        QVERIFY(!w.cmdAVI->isEnabled());
        QCOMPARE(w.avi->clip(), 100);
        QVERIFY(w.avi->isPlaying());
        QVERIFY(!(w.windowFlags() & Qt::WindowSystemMenuHint));
        w.percent(42);
        QCOMPARE(w.lblInfo->text(), QString("42 %"));
        QCOMPARE(w.prgBar->value(), 42);

        MemorySink sink;
        LogicalDrive d(*table);
        d.init("K");
        LogCatcher catcher;
        QVERIFY(frmVolumeAdd::AddVolume(d, 5, sink, nullptr));
        QVERIFY(catcher.shown);
        QVERIFY(catcher.text.startsWith("Warning : This file name was truncate to 128 characters"));
    }

    void cancelStopsTheScanAndDropsTheLog()
    {
        // With the long name and the fixture's three entries there are 104 to read, enough that a
        // cancel at the third is clearly short of the end.
        for (int i = 0; i < 100; ++i)
            writeFile(root + "/f" + QByteArray::number(i), "");
        writeFile(root + "/" + QByteArray(129, 'n'), "");
        for (const char *how : {"button", "escape", "close"}) {
            QWidget owner;
            MemorySink sink;
            sink.onAdd = [&](int n) {
                if (n != 3)
                    return;
                frmVolumeAdd *w = frmVolumeAdd::current();
                if (QByteArray(how) == "button")
                    w->cmdCancel->click();
                else if (QByteArray(how) == "escape")
                    QTest::keyClick(w, Qt::Key_Escape);
                else
                    w->close();
            };
            LogicalDrive d(*table);
            d.init("K");
            LogCatcher catcher;
            QVERIFY2(!frmVolumeAdd::AddVolume(d, 5, sink, &owner), how);
            // The scan need not stop at once: up to 15 more records may arrive after the cancel,
            // 18 in total.
            QVERIFY2(int(sink.records.size()) <= 3 + 15, how);
            // A completed scan of this disk would show the truncation warning, so silence here
            // means the cancel dropped it.
            QVERIFY(!catcher.shown);
            QVERIFY(owner.isEnabled());
        }
    }

    void aFailureLeavesTheOwnerEnabledAndTheWindowGone()
    {
        QWidget owner;
        MemorySink sink;
        // The sink throws partway, and the exception must pass through AddVolume to the caller
        // with the owner enabled again.
        sink.failAt = 2;
        LogicalDrive d(*table);
        d.init("K");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, frmVolumeAdd::AddVolume(d, 5, sink, &owner));
        QVERIFY(owner.isEnabled());
        QVERIFY(!frmVolumeAdd::current());
        // A window object may still be in Qt's list, so it is enough that none is visible.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<frmVolumeAdd *>(w) || !w->isVisible());
    }

    void addVolumeRecordCommitsCancelsAndReports()
    {
        const QString path = fixture->path() + "/cat.vdb";
        db::DbError e;
        QVERIFY(db::CreateDatabaseFile(path, &e));
        AppContext ctx;
        QVERIFY(ctx.catalogue().openFile(path, &e));
        db::Database *catalogue = ctx.catalogue().database();
        PanedWindow win;
        win.show();
        LogicalDrive d(*table);
        d.init("K");

        QVERIFY(AddVolumeRecord(ctx, &win, 26, "LBL", "first", d));
        QCOMPARE(db::ReadVolumeRecord(*catalogue, 26)->FileCount, qint64(3));
        // After success the pane keeps the reading message. That is why the texts are set by hand
        // before the next call.
        QCOMPARE(win.one->text(), QString("Reading disk, please wait..."));

        // Cancelled: the panes come back and the file keeps the first recording.
        win.one->setText("tree text");
        win.two->setText("list text");
        // Lengthens the scan so the cancel arrives in time, and supplies the f7 that the trigger
        // further down refuses.
        for (int i = 0; i < 40; ++i)
            writeFile(root + "/f" + QByteArray::number(i), "");
        // Queued before the call, this fires once the scan handles events. If no window were open
        // it would do nothing and the scan would complete, failing the next check.
        QTimer::singleShot(0, [] {
            if (frmVolumeAdd *w = frmVolumeAdd::current())
                w->cmdCancel->click();
        });
        QVERIFY(!AddVolumeRecord(ctx, &win, 26, "LBL", "second", d));
        QCOMPARE(win.one->text(), QString("tree text"));
        QCOMPARE(win.two->text(), QString("list text"));
        // Volume 26 is recorded again under the same number, so a partial replacement would show
        // as "second" or as another count than 3.
        QCOMPARE(db::ReadVolumeRecord(*catalogue, 26)->VolName, QString("first"));
        QCOMPARE(db::ReadVolumeRecord(*catalogue, 26)->FileCount, qint64(3));
        QVERIFY(!QApplication::overrideCursor());

        // A write the engine refuses: rolled back, the owner usable, a message says why.
        QVERIFY(
            catalogue->connection().exec("CREATE TEMP TRIGGER boom BEFORE INSERT ON Fichiers "
                                         "WHEN NEW.FicShortName = 'f7' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        // Collects the message so the test can read its text and icon. The trigger aborts only the
        // row for f7, so the failure comes from inside the write, and the checks below show the
        // first recording intact.
        test::ScriptedPrompt prompt(ctx.prompt());
        QVERIFY(!AddVolumeRecord(ctx, &win, 26, "LBL", "third", d));
        QVERIFY(win.isEnabled());
        QCOMPARE(prompt.messages.size(), 1);
        QVERIFY(prompt.messages[0].text.contains("disk full"));
        QCOMPARE(prompt.messages[0].icon, MsgIcon::Exclamation);
        QCOMPARE(db::ReadVolumeRecord(*catalogue, 26)->VolName, QString("first"));
        QCOMPARE(win.one->text(), QString("tree text"));
        QVERIFY(!QApplication::overrideCursor());
    }

    void cleanup()
    {
        // Reverse of the order in init, so nothing outlives what it was built on. The folder goes
        // last and is removed from disk with its QTemporaryDir.
        table.reset();
        settings.reset();
        store.reset();
        fixture.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> fixture;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<DriveSettingsStore> settings;
    std::unique_ptr<platform::DriveTable> table;
    // The folder that stands for drive K, as encoded bytes. Tests add files under it before
    // scanning.
    QByteArray root;
};

// Supplies a main with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(DrivesUiTest)
#include "DrivesUiTest.moc"
