#include "tests/support/ScriptedPrompt.h"

#include "core/app/AppContext.h"
#include "core/common/Texts.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/dialogs/frmAbout.h"
#include "ui/dialogs/frmDlg.h"
#include "ui/dialogs/frmStartUp.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

using namespace korvane;
using namespace korvane::test;

class BrowserDialogsTest : public QObject {
    Q_OBJECT
    AppContext ctx;
private slots:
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
        QFile(existing).open(QIODevice::WriteOnly);
        ScriptedPrompt p(ctx.prompt());
        // Cancel gives "".
        QCOMPARE(frmDlg::FileNew(ctx.prompt(), nullptr, "New", "Korvane (*.vdb)|*.vdb", "New.vdb", "vdb", 2054),
                 QString());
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
        QCOMPARE(frmDlg::FileOpen(ctx.prompt(), nullptr, "Open", "", "*.vdb", "vdb", 6148), existing);
        p.choose(dir.filePath("no/such/folder/x.vdb"));
        QCOMPARE(frmDlg::FileNew(ctx.prompt(), nullptr, "New", "", "New.vdb", "vdb", 2054), QString());
    }

    void aboutBoxShowsTheVersionAndClosesWithEsc_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("caption");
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
        for (int round = 0; round < 2; ++round) {
            frmAbout box(&owner);
            QCOMPARE(box.windowTitle(), caption);
            QCOMPARE(box.versionLabel()->text(), QString("1.21.0001"));
            auto *ok = box.findChild<QPushButton *>("cmdOk");
            QCOMPARE(ok->text(), tableText(10 + offset));
            QVERIFY(ok->isDefault());
            QVERIFY(!(box.windowFlags() & Qt::WindowSystemMenuHint));
            QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Escape); });
            box.exec();
            QVERIFY(!box.isVisible());
        }
    }

    void splashCarriesTitleMakerAndVersionAndGivesItsOwnerBack()
    {
        QWidget browser;
        auto *splash = new frmStartUp(&browser);
        QCOMPARE(splash->parentWidget(), &browser);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QCOMPARE(splash->versionLabel()->text(), QString("1.21.0001"));
        QCOMPARE(splash->findChild<QLabel *>("zlbl3")->text(), LoadText(1));
        QCOMPARE(splash->findChild<QLabel *>("zlbl4")->text(), LoadText(4));
        QCOMPARE(splash->size(), QSize(424, 235)); // 6360 x 3525 twips at 15 twips a pixel
        splash->show();
        splash->close();
        QCOMPARE(splash->parentWidget(), nullptr);
        delete splash;
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void helpWindowFindsItsPagesByTheHelpFileName()
    {
        QCOMPARE(HelpWindow::pagesFolder("/opt/korvane/KorvaneU.hlp"), QString(":/help/KorvaneU"));
        QCOMPARE(HelpWindow::pagesFolder("/opt/korvane/KorvaneF.hlp"), QString(":/help/KorvaneF"));
        QCOMPARE(HelpWindow::pagesFolder("/opt/korvane/Other.hlp"), QString());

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
        QTest::keyClick(w->keywordBox(), Qt::Key_Return);
        QCOMPARE(w->currentTopic(), QString("list"));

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
        HelpWindow::closeWindow();
        QTest::qWait(1);

        ScriptedPrompt p(ctx.prompt());
        HelpWindow::setHelpFile("/opt/korvane/Missing.hlp");
        QCOMPARE(HelpWindow::showContents(ctx, nullptr), nullptr);
        QCOMPARE(p.messages.size(), 1);
        QVERIFY(p.messages[0].text.endsWith("/opt/korvane/Missing.hlp"));
    }
};

QTEST_MAIN(BrowserDialogsTest)
#include "BrowserDialogsTest.moc"
