/*
 * Runs the browser's file dialogs, about box, splash, help window, toolbar icons, message box and
 * OK button as real Qt widgets. One application context serves the whole class, and cleanup()
 * undoes the language and help window state that a test leaves behind. Where an answer from the
 * user is needed, a ScriptedPrompt attached to the context's prompt supplies it and records the
 * request. Modal windows are closed by timers queued before they open.
 */
#include "tests/support/ScriptedPrompt.h"

#include "core/app/AppContext.h"
#include "core/common/Texts.h"
#include "ui/common/BrowserIcons.h"
#include "ui/common/ButtonRow.h"
#include "ui/common/QtUserPrompt.h"
#include "ui/common/WindowHelpers.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/dialogs/frmAbout.h"
#include "ui/dialogs/frmDlg.h"
#include "ui/dialogs/frmStartUp.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

using namespace korvane;
using namespace korvane::test;

class BrowserDialogsTest : public QObject {
    Q_OBJECT
    AppContext ctx;
private slots:
    // Runs after each test and each data row. The language offset and the help window are static
    // state, and the short wait lets the event loop finish closing the window before the next test
    // asks for one.
    void cleanup()
    {
        setLanguageOffset(0);
        HelpWindow::closeWindow();
        QTest::qWait(1);
    }

    void fileDialogsAskWithTheirTitlesAndRules()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath("Old.vdb");
        // Opening for writing creates the file, and the temporary QFile closes it again at the end
        // of the statement. FileOpen checks the disk, so the file has to be real.
        QFile(existing).open(QIODevice::WriteOnly);
        ScriptedPrompt p(ctx.prompt());
        // Cancel gives "".
        QCOMPARE(frmDlg::FileNew(ctx.prompt(), nullptr, "New", "Korvane (*.vdb)|*.vdb", "New.vdb", "vdb", 2054),
                 QString());
        // The request is recorded even though the dialog was cancelled, so its kind, flags and
        // proposed name can be checked.
        QCOMPARE(p.dialogs.last().kind, FileDialogRequest::Save);
        QCOMPARE(p.dialogs.last().flags, 2054u);
        QCOMPARE(p.dialogs.last().fileName, QString("New.vdb"));
        // A name typed without extension gets the default one.
        p.choose(dir.filePath("Mine"));
        QCOMPARE(frmDlg::FileNew(ctx.prompt(), nullptr, "New", "", "New.vdb", "vdb", 2054), dir.filePath("Mine.vdb"));
        p.choose(dir.filePath("Out"));
        QCOMPARE(frmDlg::FileExport(ctx.prompt(), nullptr, "Export", "", "Export.txt", "txt", 2054),
                 dir.filePath("Out.txt"));
        // Open refuses a file that does not exist, and any path whose folder is missing.
        p.choose(dir.filePath("Nothing.vdb"));
        QCOMPARE(frmDlg::FileOpen(ctx.prompt(), nullptr, "Open", "", "*.vdb", "vdb", 6148), QString());
        QCOMPARE(p.dialogs.last().kind, FileDialogRequest::Open);
        p.choose(existing);
        // Same call as the refused one above; the file's existence is what makes the difference.
        QCOMPARE(frmDlg::FileOpen(ctx.prompt(), nullptr, "Open", "", "*.vdb", "vdb", 6148), existing);
        p.choose(dir.filePath("no/such/folder/x.vdb"));
        QCOMPARE(frmDlg::FileNew(ctx.prompt(), nullptr, "New", "", "New.vdb", "vdb", 2054), QString());
    }

    void aboutBoxShowsTheVersionAndClosesWithEsc_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("caption");
        // The rows are built while the offset is still 0, so LoadText gives the English caption,
        // and the French one is fetched directly by its shifted number, 1100 + 10000.
        QTest::newRow("English") << 0 << LoadText(1100);
        QTest::newRow("French") << 10000 << tableText(11100);
    }

    void aboutBoxShowsTheVersionAndClosesWithEsc()
    {
        QFETCH(int, offset);
        QFETCH(QString, caption);
        setLanguageOffset(offset);
        QWidget owner;
        owner.setGeometry(100, 100, 800, 600);
        // The second round shows that a closed box leaves nothing behind that changes the next one
        // on the same owner.
        for (int round = 0; round < 2; ++round) {
            frmAbout box(&owner);
            QCOMPARE(box.windowTitle(), caption);
            QCOMPARE(box.versionLabel()->text(), QString("1.21.0001"));
            auto *ok = box.findChild<QPushButton *>("cmdOk");
            QCOMPARE(ok->text(), tableText(10 + offset));
            QVERIFY(ok->isDefault());
            QVERIFY(!(box.windowFlags() & Qt::WindowSystemMenuHint));
            // exec() does not return until the box closes, so the key press is queued first and
            // delivered by the box's own event loop.
            QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Escape); });
            box.exec();
            QVERIFY(!box.isVisible());
        }
    }

    void splashCarriesTitleMakerAndVersionAndGivesItsOwnerBack()
    {
        QWidget browser;
        // Allocated on the heap because closing detaches the splash from its owner; from then on
        // no parent deletes it, and the test does so itself.
        auto *splash = new frmStartUp(&browser);
        QCOMPARE(splash->parentWidget(), &browser);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QCOMPARE(splash->versionLabel()->text(), QString("1.21.0001"));
        QCOMPARE(splash->findChild<QLabel *>("zlbl3")->text(), LoadText(1));
        QCOMPARE(splash->findChild<QLabel *>("zlbl4")->text(), LoadText(4));
        QCOMPARE(splash->size(), QSize(designX(6360), designY(3525))); // the picture's twips at today's font
        splash->show();
        splash->close();
        QCOMPARE(splash->parentWidget(), nullptr);
        delete splash;
        // The wait cursor is an application-wide override, so it must be gone once the splash is,
        // or the whole program would keep showing it.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void helpWindowFindsItsPagesByTheHelpFileName()
    {
        // Just the file's base name picks the page set; the directory plays no part, and an
        // unknown name gives an empty folder.
        QCOMPARE(HelpWindow::pagesFolder("/opt/korvane/KorvaneU.hlp"), QString(":/help/KorvaneU"));
        QCOMPARE(HelpWindow::pagesFolder("/opt/korvane/KorvaneF.hlp"), QString(":/help/KorvaneF"));
        QCOMPARE(HelpWindow::pagesFolder("/opt/korvane/Other.hlp"), QString());

        // The help file name is itself a language text, so it is loaded under the offset the test
        // wants.
        HelpWindow::setHelpFile("/opt/korvane/" + LoadText(3));
        HelpWindow *w = HelpWindow::showContents(ctx, nullptr);
        QVERIFY(w);
        QCOMPARE(w->tabs()->tabText(0), QString("&Content"));
        QVERIFY(w->contentsList()->count() >= 5);
        QCOMPARE(w->currentTopic(), QString("welcome"));
        QVERIFY(w->page()->toPlainText().contains("Korvane"));

        // The index with a keyword: the matching entries, the first one that starts with it chosen.
        QCOMPARE(HelpWindow::showIndex(ctx, nullptr, QString()), w); // one window at a time
        QCOMPARE(w->tabs()->currentIndex(), 1);
        QTest::keyClicks(w->keywordBox(), "sort");
        QCOMPARE(w->indexList()->currentItem()->text(), QString("sort"));
        // Return opens the page behind the chosen entry. A keyword is not a page name: "sort"
        // leads to the page "list".
        QTest::keyClick(w->keywordBox(), Qt::Key_Return);
        QCOMPARE(w->currentTopic(), QString("list"));

        // Opening a topic reuses the window too, so w still shows the result.
        HelpWindow::showTopic(ctx, nullptr, "tree");
        QCOMPARE(w->currentTopic(), QString("tree"));
    }

    void helpInFrenchAndAMissingHelpSetIsReported()
    {
        setLanguageOffset(10000);
        HelpWindow::setHelpFile("/opt/korvane/" + LoadText(3));
        HelpWindow *w = HelpWindow::showContents(ctx, nullptr);
        QVERIFY(w);
        QVERIFY(w->page()->toPlainText().contains("Bienvenue"));
        // The French window is closed and its events are run first, so the next call has to start
        // from the missing help set instead of finding a window already open.
        HelpWindow::closeWindow();
        QTest::qWait(1);

        ScriptedPrompt p(ctx.prompt());
        HelpWindow::setHelpFile("/opt/korvane/Missing.hlp");
        // A missing set gives no window and exactly one message, which ends with the path that was
        // looked for.
        QCOMPARE(HelpWindow::showContents(ctx, nullptr), nullptr);
        QCOMPARE(p.messages.size(), 1);
        QVERIFY(p.messages[0].text.endsWith("/opt/korvane/Missing.hlp"));
    }

    void helpWindowTitleEscIndexFocusAndContentsFollowingLinks_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("title");
        QTest::newRow("English") << 0 << QString("Help");
        QTest::newRow("French") << 10000 << QString("Aide");
    }

    void helpWindowTitleEscIndexFocusAndContentsFollowingLinks()
    {
        QFETCH(int, offset);
        QFETCH(QString, title);
        setLanguageOffset(offset);
        HelpWindow::setHelpFile("/opt/korvane/" + LoadText(3));
        // Escape may delete the window; a QPointer then turns null, where a plain pointer would
        // dangle.
        QPointer<HelpWindow> w = HelpWindow::showContents(ctx, nullptr);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), ctx.state.AppName + " - " + title);
        // Widgets report focus only in an active window, so activation comes before the focus
        // check on the keyword box.
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));

        // A link in the page moves the contents' highlight to the page it opens.
        emit w->page()->anchorClicked(QUrl("list.html"));
        // The link's "list.html" becomes the topic "list", the same name that the contents item
        // carries as its user data.
        QCOMPARE(w->currentTopic(), QString("list"));
        QCOMPARE(w->contentsList()->currentItem()->data(Qt::UserRole).toString(), QString("list"));

        w->tabs()->setCurrentIndex(1);
        QVERIFY(w->keywordBox()->hasFocus());

        QTest::keyClick(w->keywordBox(), Qt::Key_Escape);
        // Deferred deletions wait for the event loop to regain control, so they are run by hand
        // here. Afterwards either a deleted or a hidden window counts as closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w || !w->isVisible());
    }

    void disabledToolbarPicturesAreGreyAndFaint()
    {
        // Sum of the alpha values of all pixels, a single measure of how strongly a picture shows.
        auto opacity = [](const QImage &image) {
            qint64 sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += qAlpha(image.pixel(x, y));
            return sum;
        };
        for (int picture : {18, 19}) { // Up and Properties
            const QIcon icon = barIcon(picture);
            const QImage normal = icon.pixmap(QSize(22, 22), QIcon::Normal).toImage();
            const QImage disabled = icon.pixmap(QSize(22, 22), QIcon::Disabled).toImage();
            // Checked first, because an empty picture would fail the next line as well, with 0 <
            // 0, and point to the wrong cause.
            QVERIFY(opacity(normal) > 0);
            QVERIFY2(opacity(disabled) * 2 < opacity(normal), qPrintable(QString::number(picture)));
            for (int y = 0; y < disabled.height(); ++y)
                for (int x = 0; x < disabled.width(); ++x) {
                    const QRgb p = disabled.pixel(x, y);
                    // Equal red, green and blue make grey. Fully transparent pixels are skipped,
                    // since their colour is never seen.
                    QVERIFY(qAlpha(p) == 0 || (qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)));
                }
        }
    }

    void aMessageOwnedByNoWindowIsCentredOnTheScreen()
    {
        // The real prompt is used here, since the position of its window is what counts.
        QtUserPrompt prompt(ctx.state);
        QRect shown;
        // message() blocks until it is answered, so this is queued beforehand; it notes the frame
        // while the box is up and then dismisses it. If no box were found, the rectangle would
        // stay empty and fail the check below.
        QTimer::singleShot(0, [&shown] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown = box->frameGeometry();
                box->done(QMessageBox::Ok);
            }
        });
        MessageRequest r;
        r.text = "The settings file cannot be read.";
        prompt.message(nullptr, r);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(!shown.isEmpty());
        // Two pixels of tolerance absorb the rounding of the integer centres.
        QVERIFY2(qAbs(shown.center().x() - area.center().x()) <= 2 && qAbs(shown.center().y() - area.center().y()) <= 2,
                 qPrintable(QString("%1,%2").arg(shown.x()).arg(shown.y())));
    }

    void theOkButtonShowsItsFocusBeforeAnyKeyIsPressed()
    {
        QDialog d;
        QPushButton *ok = okButton(&d, 60, 600, [] {});
        // A second widget to take the focus, so the button can be pictured without it.
        auto *other = new QLineEdit(&d);
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        other->setFocus();
        const QImage without = ok->grab().toImage();
        // The focus is given by program and not with Tab, as some styles draw the focus frame only
        // after keyboard use. The two pictures must differ even so.
        ok->setFocus(Qt::OtherFocusReason);
        QVERIFY(ok->hasFocus());
        QVERIFY(ok->grab().toImage() != without);
    }
};

// Provides main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(BrowserDialogsTest)
#include "BrowserDialogsTest.moc"
