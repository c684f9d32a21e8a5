// The drive chooser, the description dialog and the options dialog, worked through their
// controls.
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "platform/drives/DriveTable.h"
#include "tests/support/ScriptedPrompt.h"
#include "ui/app/ConnectCommands.h"
#include "ui/browser/frmMain.h"
#include "ui/common/DialogDriver.h"
#include "ui/dialogs/frmOptions.h"
#include "ui/drives/frmVolumeAdd.h"
#include "ui/drives/frmVolumeChoose.h"
#include "ui/drives/frmVolumeName.h"
#include "ui/search/SearchWindow.h"
#include "ui/sheets/sProperty.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

// Most tests queue a step in DialogDriver, open the dialog through its ShowModal and then check
// what the step copied into local variables, because the dialog's controls are only reachable
// while the step runs. The drive map and the context outlive a single test, so each test first
// resets the part it depends on.
class VolumeDialogsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Flat key and value store behind the drive table. A letter maps to its folder, and the letter
    // plus "Type" or "Label" holds the other facts, as in "K", "KType" and "KLabel". Entries stay
    // from test to test, so the chooser tests clear it before mapping.
    platform::MemoryDriveSettings m_drives;
    // Shared by all the options tests. Assigning Settings{} resets only ctx.state.settings;
    // LanguageNext and CurrentFile sit beside it in the state and have to be reset on their own.
    AppContext ctx;

    // Makes a real folder for the drive and registers it: map("C", 3) creates C under the
    // temporary directory, then stores its path under "C" and the text "3" under "CType". Clearing
    // m_drives forgets the drive but leaves the folder on disk.
    void map(const QString &letter, int type)
    {
        QDir().mkpath(m_dir.filePath(letter));
        m_drives.values.insert(letter, m_dir.filePath(letter));
        m_drives.values.insert(letter + "Type", QString::number(type));
    }

    // Runs the chooser with `step` and returns its answer.
    QString choose(std::function<void(frmVolumeChoose &)> step)
    {
        // The table is a local that has to live until ShowModal returns, so it is built here and
        // not inside the step.
        platform::DriveTable table(m_drives, [] { return QByteArray(); });
        // Queued before the call below, since ShowModal does not return until the dialog is
        // finished and the step must already be waiting when it opens.
        DialogDriver<frmVolumeChoose>::queue(std::move(step));
        return frmVolumeChoose::ShowModal(nullptr, table);
    }

private slots:
    // Qt Test runs this once before the first test. The tests compare English captions, which
    // belong to language offset 0, and the tooltip of the options tab includes AppName.
    void initTestCase()
    {
        setLanguageOffset(0);
        ctx.state.AppName = "Korvane";
        DialogDriver<frmVolumeChoose>::strict() = true;
        DialogDriver<frmVolumeName>::strict() = true;
        DialogDriver<frmOptions>::strict() = true;
    }

    // Qt Test runs this after every test function and every data row, so a dialog that opened
    // without a queued step is charged to the test that opened it. The counts are read before
    // clear(), and clearing keeps a leftover step from reaching the next test.
    void cleanup()
    {
        QCOMPARE(DialogDriver<frmVolumeChoose>::unscripted() + DialogDriver<frmVolumeName>::unscripted()
                     + DialogDriver<frmOptions>::unscripted(),
                 0);
        DialogDriver<frmVolumeChoose>::clear();
        DialogDriver<frmVolumeName>::clear();
        DialogDriver<frmOptions>::clear();
    }

    void chooserListsThePresentDrivesFromAToZ()
    {
        // The drives are mapped as Z, A, C on purpose: the expected A, C, Z can then not come from
        // the order of the calls.
        m_drives.values.clear();
        map("Z", 5);
        map("A", 2);
        map("C", 3);
        QStringList texts;
        int current = -1;
        bool iconsShown = true;
        QString title, label;
        bool buttons = false;
        QCOMPARE(choose([&](frmVolumeChoose &d) {
                     for (int i = 0; i < d.lstvUnit->count(); ++i) {
                         texts << d.lstvUnit->item(i)->text();
                         iconsShown = iconsShown && !d.lstvUnit->item(i)->icon().isNull();
                     }
                     current = d.lstvUnit->currentRow();
                     title = d.windowTitle();
                     label = d.zlbl->text();
                     buttons = d.cmdOk->isDefault() && d.cmdOk->isEnabled() && d.cmdCancel->text() == "Cancel";
                     // The step never selects a row itself, so the answer "A" also proves that the
                     // preselected row 0 is what OK returns.
                     d.cmdOk->click();
                 }),
                 QString("A"));
        QCOMPARE(texts, (QStringList{"Drive (A:)", "Drive (C:)", "Drive (Z:)"}));
        QCOMPARE(current, 0);
        QVERIFY(iconsShown);
        QCOMPARE(title, QString("Add a volume"));
        QCOMPARE(label, QString("&Select the drive your would like to add :"));
        QVERIFY(buttons);

        // Another item and OK; Cancel; Esc.
        QCOMPARE(choose([](frmVolumeChoose &d) {
                     // Rows follow the sorted list A, C, Z, so row 1 is C.
                     d.lstvUnit->setCurrentRow(1);
                     d.cmdOk->click();
                 }),
                 QString("C"));
        QCOMPARE(choose([](frmVolumeChoose &d) {
                     // The same row as in the OK case is selected, so the empty answer shows that
                     // Cancel drops a selection that was really made.
                     d.lstvUnit->setCurrentRow(1);
                     d.cmdCancel->click();
                 }),
                 QString());
        QCOMPARE(choose([](frmVolumeChoose &d) { QTest::keyClick(&d, Qt::Key_Escape); }), QString());
    }

    void chooserTakesTheDriveUnderADoubleClickWhenTheButtonComesUp()
    {
        m_drives.values.clear();
        map("D", 2);
        map("E", 3);
        // visualItemRect gives viewport coordinates, which is why the mouse events below go to the
        // viewport and not to the list widget itself.
        auto center = [](frmVolumeChoose &d, int row) {
            return d.lstvUnit->visualItemRect(d.lstvUnit->item(row)).center();
        };
        QCOMPARE(choose([&](frmVolumeChoose &d) {
                     QTest::mouseDClick(d.lstvUnit->viewport(), Qt::LeftButton, {}, center(d, 1));
                     // The release is sent as an event of its own, and the two events together
                     // must close the dialog with row 1, drive E, without a click on OK.
                     QTest::mouseRelease(d.lstvUnit->viewport(), Qt::LeftButton, {}, center(d, 1));
                 }),
                 QString("E"));
        // A double click released beside the items, then a single click on one: still open.
        bool stillOpen = false;
        // Guards against a double click being remembered too long: if its release beside the items
        // left the chooser primed, the later single click on row 0 would take drive D and close
        // the dialog.
        QCOMPARE(choose([&](frmVolumeChoose &d) {
                     QWidget *vp = d.lstvUnit->viewport();
                     // Three pixels in from the lower right corner; a 200 by 100 viewport gives
                     // (197, 97). With only two drives listed this is meant to fall on empty
                     // space.
                     const QPoint beside(vp->width() - 3, vp->height() - 3);
                     QTest::mouseDClick(vp, Qt::LeftButton, {}, beside);
                     QTest::mouseRelease(vp, Qt::LeftButton, {}, beside);
                     QTest::mouseClick(vp, Qt::LeftButton, {}, center(d, 0));
                     // Read inside the step and before Cancel, as the dialog is no longer open
                     // once choose() returns.
                     stillOpen = d.isVisible();
                     d.cmdCancel->click();
                 }),
                 QString());
        QVERIFY(stillOpen);
    }

    void chooserWithoutDrivesHasOkDisabled()
    {
        m_drives.values.clear();
        bool okEnabled = true;
        QCOMPARE(choose([&](frmVolumeChoose &d) {
                     okEnabled = d.cmdOk->isEnabled();
                     // click() on a disabled button has no effect in Qt, so no drive can be
                     // returned this way.
                     d.cmdOk->click();
                 }),
                 QString());
        QVERIFY(!okEnabled);
    }

    void descriptionDialogEnablesOkOnlyWithText()
    {
        // Each flag starts at the value its check rejects, so the test fails if the step never
        // runs.
        bool okAtStart = false, okEmpty = true, picture = false, iconless = true;
        QString title;
        DialogDriver<frmVolumeName>::queue([&](frmVolumeName &d) {
            title = d.windowTitle();
            okAtStart = d.cmdOk->isEnabled() && d.cmdOk->isDefault();
            picture = !d.picIco->pixmap().isNull();
            d.txt->clear();
            okEmpty = d.cmdOk->isEnabled();
            QTest::keyClick(d.txt, Qt::Key_Return); // the disabled default button does nothing
            // Typing works only if the Return before it left the dialog open. Three spaces are
            // enough to enable OK, so the rule is that the field is not empty; the text is not
            // trimmed, neither for that check nor in the result.
            QTest::keyClicks(d.txt, "   ");
            d.cmdOk->click();
        });
        QCOMPARE(frmVolumeName::ShowModal(nullptr, "MYDISK", 3), QString("   ")); // spaces only, unchanged
        QVERIFY(okAtStart);
        QVERIFY(!okEmpty);
        QVERIFY(picture);
        QCOMPARE(title, QString("Name of the disk"));

        DialogDriver<frmVolumeName>::queue([&](frmVolumeName &d) {
            iconless = d.picIco->pixmap().isNull();
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        // Without the third argument the dialog shows no picture. Esc returns an empty string even
        // though the proposal "MYDISK" was never changed.
        QCOMPARE(frmVolumeName::ShowModal(nullptr, "MYDISK"), QString());
        QVERIFY(iconless);
        // A proposal longer than the field is cut to the 50 characters VolName holds.
        DialogDriver<frmVolumeName>::queue([](frmVolumeName &d) { d.cmdOk->click(); });
        QCOMPARE(frmVolumeName::ShowModal(nullptr, QString(60, u'n')), QString(50, u'n'));
    }

    // ---- Options ----

    void optionsCancelWritesNothing()
    {
        // Choosing optLang10000 raises a message, which goes to this prompt.
        ScriptedPrompt prompt(ctx.prompt());
        ctx.state.settings = Settings{};
        // Both boxes start ticked, so one click clears each in the dialog; had Cancel written
        // anything, the checks below would find false.
        ctx.state.settings.useLastUseFile = true;
        ctx.state.settings.update = true;
        ctx.state.settings.updateMethod = 0;
        ctx.state.LanguageNext = 0;
        DialogDriver<frmOptions>::queue([](frmOptions &d) {
            d.chkUseLastUseFile->click();
            d.chkUpdate->click();
            d.optUpdate[1]->click();
            d.optLang10000->click();
            d.cmdCancel->click();
        });
        QVERIFY(!frmOptions::ShowModal(ctx, nullptr));
        QVERIFY(ctx.state.settings.useLastUseFile);
        QVERIFY(ctx.state.settings.update);
        QCOMPARE(ctx.state.settings.updateMethod, 0);
        QCOMPARE(ctx.state.LanguageNext, 0);
    }

    void optionsUncheckingUpdateKeepsTheMethod()
    {
        ScriptedPrompt prompt(ctx.prompt());
        ctx.state.settings = Settings{};
        // The method is the index of its radio button, so 1 means optUpdate[1].
        ctx.state.settings.updateMethod = 1;
        bool disabled = false, kept = false;
        QString tab, tip;
        DialogDriver<frmOptions>::queue([&](frmOptions &d) {
            tab = d.tabGene->tabText(0);
            tip = d.tabGene->tabToolTip(0);
            QVERIFY(d.optUpdate[1]->isEnabled());
            // Update is on in a fresh Settings, so a single click turns it off. The radio buttons
            // are then disabled but keep their selection, which lets OK write method 1 back and
            // not fall to 0.
            d.chkUpdate->click();
            disabled = !d.optUpdate[0]->isEnabled() && !d.optUpdate[1]->isEnabled();
            kept = d.optUpdate[1]->isChecked();
            d.cmdOk->click();
        });
        QVERIFY(frmOptions::ShowModal(ctx, nullptr));
        QVERIFY(disabled);
        QVERIFY(kept);
        QVERIFY(!ctx.state.settings.update);
        QCOMPARE(ctx.state.settings.updateMethod, 1);
        QCOMPARE(tab, QString("General"));
        QCOMPARE(tip, QString("General options for Korvane"));

        // Opened again with Update off: the buttons start disabled, the method still selected.
        DialogDriver<frmOptions>::queue([&](frmOptions &d) {
            disabled = !d.optUpdate[0]->isEnabled() && !d.optUpdate[1]->isEnabled();
            kept = d.optUpdate[1]->isChecked() && !d.chkUpdate->isChecked();
            d.cmdOk->click();
        });
        QVERIFY(frmOptions::ShowModal(ctx, nullptr));
        QVERIFY(disabled);
        QVERIFY(kept);
        // Neither opening touched the language, so no message is due.
        QVERIFY(prompt.messages.isEmpty());
    }

    // "stored" is the setting before the dialog opens and "ok" selects the closing button. Every
    // row clicks the box exactly once.
    void optionsWatchDisksBoxShowsAndStoresTheSetting_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("ok");
        QTest::newRow("on, cleared, OK") << true << true;
        QTest::newRow("off, set, OK") << false << true;
        QTest::newRow("on, cleared, Cancel") << true << false;
    }
    void optionsWatchDisksBoxShowsAndStoresTheSetting()
    {
        QFETCH(bool, stored);
        QFETCH(bool, ok);
        ScriptedPrompt prompt(ctx.prompt());
        ctx.state.settings = Settings{};
        QVERIFY(ctx.state.settings.watchDisks); // on unless the user turns it off
        ctx.state.settings.watchDisks = stored;
        // Starts as the opposite of the expected value, so a step that never ran cannot pass.
        bool shown = !stored;
        QString frame, box;
        DialogDriver<frmOptions>::queue([&](frmOptions &d) {
            shown = d.chkWatchDisks->isChecked();
            frame = d.zfrmDisks->title();
            box = d.chkWatchDisks->text();
            d.chkWatchDisks->click();
            (ok ? d.cmdOk : d.cmdCancel)->click();
        });
        QCOMPARE(frmOptions::ShowModal(ctx, nullptr), ok);
        QCOMPARE(shown, stored);
        QCOMPARE(frame, QString("Disks"));
        QCOMPARE(box, QString("&Notice disks as they are plugged in"));
        // With OK the single click inverts the setting, so true becomes false and false becomes
        // true; with Cancel a stored true stays true.
        QCOMPARE(ctx.state.settings.watchDisks, ok ? !stored : stored);
    }
    // Both scan options start off, show their stored values, and only OK keeps a change.
    void optionsScanBoxesFollowTheSettings()
    {
        ScriptedPrompt prompt(ctx.prompt());
        ctx.state.settings = Settings{};
        QVERIFY(!ctx.state.settings.archiveContents && !ctx.state.settings.checksums);
        QStringList texts;
        DialogDriver<frmOptions>::queue([&](frmOptions &d) {
            texts << d.zfrm4->title() << d.chkArchiveContents->text() << d.chkChecksums->text();
            QVERIFY(!d.chkArchiveContents->isChecked() && !d.chkChecksums->isChecked());
            d.chkChecksums->click();
            d.cmdCancel->click();
        });
        QVERIFY(!frmOptions::ShowModal(ctx, nullptr));
        QVERIFY(!ctx.state.settings.checksums);
        QCOMPARE(texts, (QStringList{"Scan", "Catalogue the contents of archives", "Compute checksums"}));

        // The settings are not reset between the three openings. The cancelled click left
        // checksums off, so one click here turns it on.
        DialogDriver<frmOptions>::queue([](frmOptions &d) {
            d.chkChecksums->click();
            d.cmdOk->click();
        });
        QVERIFY(frmOptions::ShowModal(ctx, nullptr));
        QVERIFY(ctx.state.settings.checksums);
        QVERIFY(!ctx.state.settings.archiveContents);
        bool shown = false;
        DialogDriver<frmOptions>::queue([&](frmOptions &d) {
            shown = d.chkChecksums->isChecked() && !d.chkArchiveContents->isChecked();
            // Only the archive box changes this time, and checksums must still be on afterwards:
            // OK writes the box that was not touched with its shown value.
            d.chkArchiveContents->click();
            d.cmdOk->click();
        });
        QVERIFY(frmOptions::ShowModal(ctx, nullptr));
        QVERIFY(shown);
        QVERIFY(ctx.state.settings.archiveContents && ctx.state.settings.checksums);
        QVERIFY(prompt.messages.isEmpty());
    }

    void optionsLanguageMessageShowsOncePerOpening()
    {
        ScriptedPrompt prompt(ctx.prompt());
        ctx.state.settings = Settings{};
        ctx.state.LanguageNext = 0;
        // Goes to the other language, back, and over again, which must give one message in all and
        // not one per change.
        DialogDriver<frmOptions>::queue([](frmOptions &d) {
            d.optLang10000->click();
            d.optLang0->click();
            d.optLang10000->click();
            d.cmdOk->click();
        });
        QVERIFY(frmOptions::ShowModal(ctx, nullptr));
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].text, QString("This option will be activated when the application will restart."));
        QCOMPARE(prompt.messages[0].title, QString("Options"));
        QCOMPARE(prompt.messages[0].icon, MsgIcon::Information);
        // The choice is kept as the offset for the next start, while languageOffset(), in use now,
        // stays at 0.
        QCOMPARE(ctx.state.LanguageNext, 10000);
        QCOMPARE(languageOffset(), 0); // this run keeps its language

        // Opened with French: its button is selected and nothing is shown; OK without a
        // change returns true and writes the same values.
        bool french = false;
        DialogDriver<frmOptions>::queue([&](frmOptions &d) {
            french = d.optLang10000->isChecked() && !d.optLang0->isChecked();
            d.cmdOk->click();
        });
        QVERIFY(frmOptions::ShowModal(ctx, nullptr));
        QVERIFY(french);
        // Still the one message from the first opening: selecting the stored language while the
        // dialog is set up does not count as a change by the user.
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(ctx.state.LanguageNext, 10000);
        QVERIFY(ctx.state.settings.update);
        QCOMPARE(ctx.state.settings.updateMethod, 0);
    }

    void optionsCommandRefreshesTheUpdateItems()
    {
        ScriptedPrompt prompt(ctx.prompt());
        ctx.state.settings = Settings{};
        ctx.state.CurrentFile = m_dir.filePath("open.vdb"); // a file counts as open
        {
            // The inner block destroys the window first, then the search window and the sheets its
            // commands were connected with, all before CurrentFile is cleared.
            sProperty sheets(ctx.catalogue());
            SearchWindow search(ctx);
            frmMain w(ctx, connectExternalCommands(ctx, sheets, search));
            QAction *popupUpdate = w.action("InVol_VolUpdate");
            // Called by hand to establish the starting state; after that Util_Options has to
            // refresh the item itself.
            w.z_UpdateEnabled();
            QVERIFY(popupUpdate->isEnabled());
            DialogDriver<frmOptions>::queue([](frmOptions &d) {
                d.chkUpdate->click();
                d.cmdOk->click();
            });
            w.Util_Options();
            QVERIFY(!popupUpdate->isEnabled());
            DialogDriver<frmOptions>::queue([](frmOptions &d) {
                // Update is off by now, so this click ticks the box, and Cancel must discard it
                // and leave the menu item disabled.
                d.chkUpdate->click();
                d.cmdCancel->click();
            });
            w.Util_Options();
            QVERIFY(!popupUpdate->isEnabled());
            QVERIFY(!ctx.state.settings.update);
        }
        // The context is shared, so later tests must not find a file open.
        ctx.state.CurrentFile.clear();
    }

    void chooserTellsEachDrivesLabelAndFolder()
    {
        m_drives.values.clear();
        map("K", 2);
        // K has a label and M has none. The tooltip of K is therefore "PHOTOS", a line break and
        // the folder, while that of M is the folder alone, with no empty first line.
        m_drives.values.insert("KLabel", "PHOTOS");
        map("M", 3);
        QStringList tips;
        choose([&](frmVolumeChoose &d) {
            for (int i = 0; i < d.lstvUnit->count(); ++i)
                tips << d.lstvUnit->item(i)->toolTip();
            d.cmdCancel->click();
        });
        QCOMPARE(tips, (QStringList{"PHOTOS\n" + QDir::toNativeSeparators(m_dir.filePath("K")),
                                    QDir::toNativeSeparators(m_dir.filePath("M"))}));
    }

    void scanWindowShowsTheWholePathElidedAndCountsEntriesOfAMappedFolder()
    {
        frmVolumeAdd w;
        // Shown before the first status(), because the shortening depends on the width the label
        // really has.
        w.show();
        const QString path = "/media/user/My_Long_Folder_Name/with_many_levels/and/more/levels/down/to/a_file_here";
        w.status(path);
        const QString shown = w.lblrem->text();
        // U+2026 is the ellipsis. Both ends of the path must survive, so the cut falls in the
        // middle, where it hides neither the start nor the file name; the full path remains in the
        // tooltip.
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.startsWith("/media/user") && shown.endsWith("a_file_here"),
                 qPrintable(shown));
        QVERIFY(w.lblrem->fontMetrics().horizontalAdvance(shown) <= w.lblrem->contentsRect().width());
        QVERIFY(w.lblrem->height() >= w.lblrem->fontMetrics().height()); // underscores below the line show
        QCOMPARE(w.lblrem->toolTip(), path);
        w.status("/short_name");
        // A path that fits is shown as it is, without an ellipsis.
        QCOMPARE(w.lblrem->text(), QString("/short_name"));

        w.percent(40);
        QCOMPARE(w.prgBar->value(), 40);
        w.countEntries(true);
        // With minimum and maximum both 0, QProgressBar draws a busy indicator without a
        // percentage, which suits a count whose total is not known.
        QCOMPARE(w.prgBar->maximum(), 0); // busy
        w.percent(70);
        w.entries(1234);
        // The expected text comes from the same default locale, so the check holds whether 1234
        // appears as "1,234" or with another separator.
        QCOMPARE(w.lblInfo->text(), QLocale().toString(1234));
        QCOMPARE(w.lblInfo->toolTip(), QString("Entries recorded:"));
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(VolumeDialogsTest)
#include "VolumeDialogsTest.moc"
