/*
 * Drives the export windows as a user would and checks what they return, tell and write. The
 * choice dialog and the progress run keep control until they end, so tests that need a click queue
 * a timer callback first, make the blocking call, then compare its result. Messages are caught by
 * a ScriptedPrompt placed on the shared context's prompt. The later tests run whole exports from
 * catalogues in temporary directories, cancel some part way, and check the bytes and names left on
 * disk.
 */
#include "ui/export/ExportCommands.h"
#include "ui/export/frmExport.h"
#include "ui/export/frmExportCreate.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "platform/ui/AnimationWidget.h"
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/ScriptedPrompt.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

using namespace korvane;

namespace {

// Runs `action` on the modal dialog once it is shown.
void whenModal(std::function<void(QWidget *)> action)
{
    // ShowModal blocks its caller, so this must be queued before it; the zero-delay timer then
    // fires inside the dialog's own event loop. If no modal widget is up yet, the action is queued
    // again for the next pass.
    QTimer::singleShot(0, [action] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) {
            whenModal(action);
            return;
        }
        action(w);
    });
}

QList<ExportChoiceItem> threeVolumes()
{
    // V1 is a prefix of V1A, so matching keys by their beginning would confuse these two.
    return {{"V1", "Alpha", {}}, {"V1A", "Beta", {}}, {"VFFFFFFFF", "Gamma", {}}};
}

QByteArray contents(const QString &path)
{
    // The marker differs from an empty array, so a failed open cannot pass for an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Two volumes of 250 files each, written and closed.
bool writeTwoVolumes(const QString &path)
{
    return test::writeCatalogue(path, [](test::CatalogueWriter &w) {
        if (!w.volume(1, "one", 3, "C") || !w.volume(2, "two", 3, "D"))
            return false;
        // Entries alternate between the volumes: i = 0 goes to volume 1, i = 1 to volume 2, i = 2
        // to volume 1 again. A return of 0 from entry counts as failure and ends the writing.
        for (int i = 0; i < 500; ++i)
            if (w.entry(1 + i % 2, 0, QString::number(i), false) == 0)
                return false;
        return true;
    });
}

} // namespace

// Qt Test runs the slots on one object, so ctx lives through all of them; a slot that opens a
// catalogue in it closes it again at its end.
class ExportWindowsTest : public QObject {
    Q_OBJECT
    AppContext ctx;
private slots:
    void allThenOkGivesEveryKeyInListOrder()
    {
        QWidget main;
        whenModal([](QWidget *w) {
            auto *dlg = qobject_cast<frmExport *>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->windowTitle(), LoadText(2700));
            QCOMPARE(dlg->lstvVol->selectedItems().size(), 1); // the first one, preselected
            dlg->cmdSelectAll->click();
            dlg->cmdOk->click();
        });
        // The result holds the chosen keys in list order with a semicolon after each, the last
        // included.
        QCOMPARE(frmExport::ShowModal(ctx.prompt(), &main, threeVolumes()), QString("V1;V1A;VFFFFFFFF;"));
    }

    void okWithNothingSelectedStaysOpen()
    {
        test::ScriptedPrompt answers(ctx.prompt());
        whenModal([&answers](QWidget *w) {
            auto *dlg = qobject_cast<frmExport *>(w);
            dlg->cmdSelectNone->click();
            dlg->cmdOk->click();
            // The scripted prompt has answered by the time click returns, so the message can be
            // checked at once.
            QCOMPARE(answers.messages.size(), 1);
            QCOMPARE(answers.messages[0].text, LoadText(2711));
            QVERIFY(dlg->isVisible());
            // Row 2 is Gamma. With a selection the second OK closes the dialog, which ShowModal
            // needs in order to return.
            dlg->lstvVol->item(2)->setSelected(true);
            dlg->cmdOk->click();
        });
        QCOMPARE(frmExport::ShowModal(ctx.prompt(), nullptr, threeVolumes()), QString("VFFFFFFFF;"));
    }

    void cancelAndNoVolumes()
    {
        whenModal([](QWidget *w) { qobject_cast<frmExport *>(w)->cmdCancel->click(); });
        QCOMPARE(frmExport::ShowModal(ctx.prompt(), nullptr, threeVolumes()), QString());

        test::ScriptedPrompt answers(ctx.prompt());
        // No whenModal is queued for this call: with an empty list it must return by itself after
        // its message, as nothing here would close a dialog.
        QCOMPARE(frmExport::ShowModal(ctx.prompt(), nullptr, {}), QString());
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].text, LoadText(2706));
        QCOMPARE(answers.messages[0].title, LoadText(2700));
        QCOMPARE(answers.messages[0].icon, MsgIcon::Exclamation);
    }

    void progressWindowDisablesOwnerAndCancels()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/e.vdb";
        auto database = test::createCatalogue(path);
        QVERIFY(database);
        QVERIFY(test::fillCatalogue(*database, [](test::CatalogueWriter &w) {
            for (qint32 v : {1, 2}) {
                db::VolumeRecord vol;
                vol.VolID = v;
                vol.VolType = 3;
                vol.VolLetterDrive = "C";
                if (!w.volume(vol))
                    return false;
            }
            for (int i = 0; i < 500; ++i) {
                db::FileRecord r;
                r.FicShortName = QString::number(i);
                r.VolID = 1 + i % 2;
                if (w.entry(r) == 0)
                    return false;
            }
            return true;
        }));
        QWidget main;
        main.show();
        bool ownerDisabled = false;
        bool animating = false;
        // Cancel from inside the run, once the first volume is under way.
        QTimer poll;
        poll.setInterval(0);
        // Fires while Export processes events. Ticks before the window exists, or while the bar is
        // still at 0, are ignored. The states are recorded before the click because they hold
        // during the run; afterwards main must be enabled again.
        connect(&poll, &QTimer::timeout, [&] {
            frmExportCreate *w = frmExportCreate::current();
            if (!w || w->prgBar->value() <= 0)
                return;
            ownerDisabled = !main.isEnabled();
            animating = w->avi->clip() == 300 && w->avi->isPlaying();
            w->cmdCancel->click();
            poll.stop();
        });
        poll.start();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString why;
        const auto r = frmExportCreate::Export(&main, "V1;V2;", out, *database, &why);
        QCOMPARE(r, exporting::ExportResult::Cancelled);
        QVERIFY(ownerDisabled);
        QVERIFY(animating);
        QVERIFY(main.isEnabled());
        QVERIFY(!frmExportCreate::current());
        const QString text = QString::fromUtf8(out.data());
        // QString::count counts overlapping matches, so a rule of exactly 80 signs counts once and
        // the total equals the number of volume headers written.
        QCOMPARE(text.count(QString(80, u'=')), 1); // the second volume never started
        // A volume header alone has 13 line breaks, so more than 13 means that text followed it.
        QVERIFY(text.count("\r\n") > 13);

        QBuffer all;
        all.open(QIODevice::WriteOnly);
        // Exports from the same open database again: a cancelled run must leave it usable, and
        // this time both headers appear.
        QCOMPARE(frmExportCreate::Export(&main, "V1;V2;", all, *database), exporting::ExportResult::Completed);
        QCOMPARE(QString::fromUtf8(all.data()).count(QString(80, u'=')), 2);
    }

    void refusedOrFailedOutputsAreToldAndLeftAsTheyWere()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/c.vdb";
        QVERIFY(writeTwoVolumes(path));
        QVERIFY(ctx.catalogue().openFile(path));
        // Read after openFile, so the comparison at the end covers the export attempts and not the
        // opening.
        const QByteArray catalogueBytes = contents(path);
        const QString fifo = dir.path() + "/fifo";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The device nodes get a directory of their own, which keeps them out of the listing of
        // dir checked below.
        QTemporaryDir devices;
        const QString full = test::fullDevice(devices.path());
        const struct {
            QString path, message;
        } cases[] = {
            {path, LoadText(text::ExportRefusedCatalogue).arg(path)},
            {path + "-journal", LoadText(text::ExportRefusedCatalogue).arg(path + "-journal")},
            {fifo, LoadText(text::ExportRefusedPipeNoReader).arg(fifo)},
            {full, LoadText(text::ExportWriteFailed).arg(full, qt_error_string(ENOSPC))},
        };
        // Each case gets a fresh prompt, so a count of 1 means one message for that path alone.
        for (const auto &c : cases) {
            test::ScriptedPrompt answers(ctx.prompt());
            writeExport(ctx, nullptr, "V1;V2;", c.path);
            QCOMPARE(answers.messages.size(), 1);
            QCOMPARE(answers.messages[0].text, c.message);
            QCOMPARE(answers.messages[0].title, LoadText(text::TitleExport));
        }
        QCOMPARE(contents(path), catalogueBytes);
        // Neither a -journal file nor a temporary one may appear beside the catalogue.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{"c.vdb", "fifo"}));
        QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
        ctx.catalogue().closeFile();
    }

    void cancelKeepsWhatWasWrittenOnceTheCancelIsComplete()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/c.vdb";
        QVERIFY(writeTwoVolumes(path));
        QVERIFY(ctx.catalogue().openFile(path));
        const QString out = dir.path() + "/export.txt";
        QFile previous(out);
        QVERIFY(previous.open(QIODevice::WriteOnly) && previous.write("previous") == 8);
        previous.close();
        QByteArray duringTheRun;
        QTimer poll;
        poll.setInterval(0);
        connect(&poll, &QTimer::timeout, [&] {
            frmExportCreate *w = frmExportCreate::current();
            if (!w || w->prgBar->value() <= 0)
                return;
            // Read before the click: while the run is on, the path must still hold the old bytes.
            duringTheRun = contents(out);
            w->cmdCancel->click();
            poll.stop();
        });
        poll.start();
        test::ScriptedPrompt answers(ctx.prompt());
        writeExport(ctx, nullptr, "V1;V2;", out);
        // A cancelled export shows no message, yet its partial text replaces the previous file.
        QCOMPARE(answers.messages.size(), 0);
        QCOMPARE(duringTheRun, QByteArray("previous"));
        const QString text = QString::fromUtf8(contents(out));
        QCOMPARE(text.count(QString(80, u'=')), 1); // the first volume, up to the cancel
        QVERIFY(text.count("\r\n") > 13);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"c.vdb", "export.txt"}));
        ctx.catalogue().closeFile();
    }
};

// QTEST_MAIN supplies main and the application object the widgets need. The moc include follows
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ExportWindowsTest)
#include "ExportWindowsTest.moc"
