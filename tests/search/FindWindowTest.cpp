// The search window on real catalogue files, opened from the browser as a user does.
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/ScriptedPrompt.h"

#include "core/app/AppContext.h"
#include "core/common/Texts.h"
#include "core/search/NameIndexCache.h"
#include "platform/ui/AnimationWidget.h"
#include "ui/app/ConnectCommands.h"
#include "ui/browser/BrowserHooks.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/frmMain.h"
#include "ui/common/WindowHelpers.h"
#include "ui/search/SearchResultModel.h"
#include "ui/search/SearchWindow.h"
#include "ui/search/frmFind.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace korvane;
using namespace korvane::test;

// Each test opens a catalogue in a real browser window, opens the search window through the
// browser's own command, and then works the controls and reads the result model. The two
// catalogues are written once and shared; settings and name indexes are reset before every test. A
// search runs inside the click or key press that starts it, so results can be read on the next
// line, and a test that must act during a search does so from the yield hook.
class FindWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Paths of the small catalogue, with known names, and of the one that exceeds the result
    // limit; both are written in initTestCase.
    QString m_sample, m_big;
    // One context serves all tests, so whatever a test changes in it must be reset in init().
    AppContext ctx;

    // Returns the hooks by value so that they can be built within Session's initializer list,
    // where the browser needs them.
    static BrowserHooks searchHooks(SearchWindow &search)
    {
        BrowserHooks hooks;
        connectSearchWindow(search, hooks);
        return hooks;
    }

    // The browser with `path` open; the search window opened on `key`.
    struct Session {
        // The order of these members matters: the browser's hooks are connected to searchWindow,
        // which must therefore be constructed before the browser and destroyed after it.
        SearchWindow searchWindow;
        frmMain browser;
        Session(AppContext &context, const QString &path)
            : searchWindow(context), browser(context, searchHooks(searchWindow))
        {
            browser.a_Start(path);
        }
        ~Session()
        {
            // window() is null when the test has already closed the search window.
            if (frmFind *f = searchWindow.window())
                f->close();
            // A closed window is deleted later through a posted event. Sending that event here
            // makes it go while the browser and searchWindow still exist, and not in the middle of
            // the next test.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        frmFind &open(const QString &key)
        {
            // Goes through the browser's command rather than creating the form directly, so the
            // hooks are tested as well. If a window is already open, the same one is returned.
            browser.Util_Search(key);
            frmFind *f = searchWindow.window();
            Q_ASSERT(f);
            return *f;
        }
    };

    // Reads the display text of one column from the model, in row order: 0 is the name, 1 the
    // folder, 2 the volume.
    static QStringList column(frmFind &f, int c)
    {
        QStringList out;
        for (int r = 0; r < f.results()->rowCount(); ++r)
            out << f.results()->index(r, c).data().toString();
        return out;
    }

    static void search(frmFind &f, const QString &pattern)
    {
        // Replaces the text without choosing a history entry. The click returns when the search
        // has ended, been stopped or been refused.
        f.cboSearch()->setEditText(pattern);
        f.cmdSearch()->click();
    }

private slots:
    void initTestCase()
    {
        // Some expectations are literal English texts, so the language is fixed for the whole run.
        setLanguageOffset(0);
        ctx.state.AppName = "Korvane";
        m_sample = m_dir.filePath("sample.vdb");
        QVERIFY(writeCatalogue(m_sample, [](CatalogueWriter &w) {
            if (!w.volume(0x10, "Games", 3, "C") || !w.volume(0x20, "Backup", 1, "A"))
                return false;
            // entry() returns the number of the new record, which its children take as their
            // parent; 0 stands for the top of the volume. The order of these calls matters,
            // because WINDOWS is entry 1 and kernel.dll entry 3, and a test expects their keys to
            // be D1 and L3.
            const qint32 windows = w.entry(0x10, 0, "WINDOWS", true);
            const qint32 system = w.entry(0x10, windows, "SYSTEM", true);
            w.entry(0x10, system, "kernel.dll", false);
            w.entry(0x10, 0, "l'été.txt", false);
            w.entry(0x10, windows, "win.ini", false);
            return w.entry(0x20, 0, "notes.txt", false) != 0;
        }));
        // 3500 entries: Beta (a removable disk) comes before Alpha in the tree.
        m_big = m_dir.filePath("big.vdb");
        QVERIFY(writeCatalogue(m_big, [](CatalogueWriter &w) {
            if (!w.volume(1, "Alpha", 3, "C") || !w.volume(2, "Beta", 2, "E"))
                return false;
            // With 2000 entries here and 1500 below, a search for * has more matches than the
            // limit of 3000.
            for (int i = 0; i < 2000; ++i)
                w.entry(1, 0, QStringLiteral("a%1.txt").arg(i), false);
            for (int i = 0; i < 1500; ++i)
                w.entry(2, 0, QStringLiteral("b%1.txt").arg(i), false);
            return true;
        }));
    }

    void init()
    {
        // Search history and window geometry are stored on close, so without this one test would
        // start with what another left behind.
        QFile::remove(SettingsStore::defaultPath());
        ctx.state.settings = Settings{};
        // Sizes are in twips, 15 to the pixel: 12000 by 9000 gives an 800 by 600 window.
        ctx.state.settings.mainWidth = 12000;
        ctx.state.settings.mainHeight = 9000;
        // Indexes kept from an earlier test would otherwise be shared with this one.
        ctx.nameIndexes().clear();
    }

    void findsWithFolderVolumeAndKeyAndCountsInThePane()
    {
        // Records the messages and supplies answers in place of a user. It is declared before the
        // session so that it still stands in when the session closes its window.
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_sample);
        frmFind &f = s.open("Main");
        QCOMPARE(f.windowTitle(), LoadText(1600));
        QStringList scope;
        for (int i = 0; i < f.cboWhere()->count(); ++i)
            scope << f.cboWhere()->itemText(i);
        // The entry for all volumes comes first; Backup precedes Games although it was written
        // second.
        QCOMPARE(scope, (QStringList{"All Volumes", "Backup", "Games"}));
        QCOMPARE(f.cboWhere()->currentIndex(), 0);

        const struct {
            const char *pattern;
            QStringList names;
        } cases[] = {
            {"*.dll", {"kernel.dll"}},      {"*.TXT", {"notes.txt", "l'été.txt"}}, // Backup first, as in the tree
            {"l'*", {"l'été.txt"}},         {"?????", {}},
            {"w*", {"WINDOWS", "win.ini"}},
        };
        for (const auto &c : cases) {
            search(f, QString::fromUtf8(c.pattern));
            QCOMPARE(column(f, 0), c.names);
            QCOMPARE(f.panel(0)->text(), QStringLiteral("%1 Object(s) find").arg(c.names.size()));
            QCOMPARE(f.panel(1)->text(), LoadText(1611));
        }
        search(f, "*.dll");
        // The folder column is in lower case and leaves out the file name; for WINDOWS, which lies
        // at the top, only the drive remains.
        QCOMPARE(column(f, 1), QStringList{"c:\\windows\\system"});
        QCOMPARE(column(f, 2), QStringList{"Games"});
        QCOMPARE(f.results()->index(0, 0).data(SearchResultModel::KeyRole).toString(), QString("L3"));
        search(f, "WIN*");
        QCOMPARE(column(f, 1), (QStringList{"c:\\", "c:\\windows"}));
        QCOMPARE(f.results()->index(0, 0).data(SearchResultModel::KeyRole).toString(), QString("D1"));

        // Idle again: Stop off, the rest on, the animation stopped.
        QVERIFY(!f.cmdStop()->isEnabled());
        QVERIFY(f.cmdSearch()->isEnabled() && f.cboSearch()->isEnabled() && f.cboWhere()->isEnabled());
        QVERIFY(!f.animation()->isPlaying());
        QVERIFY(!ctx.state.Searching);
        QVERIFY(prompt.messages.isEmpty());
    }

    void preselectsTheBrowsersVolumeAndKeepsAnOpenWindowsChoice()
    {
        Session s(ctx, m_sample);
        frmFind &f = s.open("V10");
        // The key carries the volume number in hexadecimal: V10 is volume 0x10, Games.
        QCOMPARE(f.cboWhere()->currentText(), QString("Games"));
        search(f, "*");
        // WINDOWS, SYSTEM, kernel.dll, l'été.txt and win.ini make five; notes.txt on Backup has to
        // be missing.
        QCOMPARE(column(f, 2).count("Games"), 5);
        QCOMPARE(column(f, 2).size(), 5);
        // The window is still open, so this only brings back the same one and must not reset the
        // chosen volume to the one for "Main".
        s.browser.Util_Search("Main");
        QCOMPARE(s.searchWindow.window(), &f);
        QCOMPARE(f.cboWhere()->currentText(), QString("Games"));
        QVERIFY(s.searchWindow.close());
        QVERIFY(!ctx.state.SearchOpen);
        // After a close the choice is forgotten: a new window opened on "Main" starts with all
        // volumes.
        QCOMPARE(s.open("Main").cboWhere()->currentIndex(), 0);
    }

    void historyTakesNewPatternsOnlyAndIsStoredOnClose()
    {
        {
            // Fills the store before the window exists, in a block of its own so that this store
            // is gone when the session reads the settings.
            SettingsStore store;
            store.write("Find", "TextList", "*.txt;Report*;tail");
            store.write("Find", "TextCurrent", "2024*"); // digits first: still a pattern, not a text number
        }
        Session s(ctx, m_sample);
        frmFind &f = s.open("Main");
        auto items = [&] {
            QStringList out;
            for (int i = 0; i < f.cboSearch()->count(); ++i)
                out << f.cboSearch()->itemText(i);
            return out;
        };
        // Each stored entry ends with a semicolon, so "tail", which has none after it, is not
        // taken over.
        QCOMPARE(items(), (QStringList{"*.txt", "Report*"}));
        QCOMPARE(f.cboSearch()->currentText(), QString("2024*"));
        // "*.TXT" repeats an entry apart from case, "rep" is the start of "Report*" apart from
        // case, and "" is empty; only "*.dll" is added to the history.
        for (const char *p : {"*.TXT", "rep", "", "*.dll"})
            search(f, p);
        QCOMPARE(column(f, 0), QStringList{"kernel.dll"});
        QCOMPARE(items(), (QStringList{"*.txt", "Report*", "*.dll"}));
        // An empty pattern finds no entries, and it clears the previous result.
        search(f, "");
        QCOMPARE(column(f, 0), QStringList());
        QCOMPARE(f.panel(0)->text(), QString("0 Object(s) find"));
        // This text is never searched, so closing stores it as the current text but does not add
        // it to the list.
        f.cboSearch()->setEditText("w*");
        QVERIFY(s.searchWindow.close());
        SettingsStore store;
        QCOMPARE(store.readText("Find", "TextList", "?"), QString("*.txt;Report*;*.dll;"));
        QCOMPARE(store.readText("Find", "TextCurrent", "?"), QString("w*"));
    }

    void stopsAtTheLimitWithItsMessage()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_big);
        frmFind &f = s.open("Main");
        search(f, "*");
        QCOMPARE(f.results()->rowCount(), frmFind::MaxItems);
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].text, LoadText(1610));
        QCOMPARE(prompt.messages[0].title, LoadText(1600));
        QCOMPARE(prompt.messages[0].icon, MsgIcon::Critical);
        // Beta's 1500 entries fill rows 0 to 1499, which leaves 1500 rows for Alpha: a0.txt to
        // a1499.txt. Its last 500 names are cut off.
        const QStringList names = column(f, 0);
        QCOMPARE(names.first(), QString("b0.txt"));
        QCOMPARE(names[1499], QString("b1499.txt"));
        QCOMPARE(names[1500], QString("a0.txt"));
        QCOMPARE(names.last(), QString("a1499.txt"));
        QCOMPARE(f.panel(0)->text(), QString("3000 Object(s) find"));
        QCOMPARE(f.panel(1)->text(), LoadText(1611));
        QVERIFY(f.cmdSearch()->isEnabled());
    }

    void malformedPatternEndsTheSearchWithAMessage()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_sample);
        frmFind &f = s.open("Main");
        // Leaves one result behind, so that the zero rows below show that the failed search
        // cleared the list.
        search(f, "*.dll");
        search(f, "[abc");
        QCOMPARE(f.results()->rowCount(), 0);
        // The error appears in the status pane with the pattern as typed; no message box is shown.
        QCOMPARE(f.panel(1)->text(), LoadText(1616) + " : [abc");
        QVERIFY(f.cmdSearch()->isEnabled() && !f.cmdStop()->isEnabled());
        QVERIFY(!ctx.state.Searching);
        // A valid pattern must work again right after the error.
        search(f, "*.ini");
        QCOMPARE(column(f, 0), QStringList{"win.ini"});
        QVERIFY(prompt.messages.isEmpty());
    }

    void aCommandDuringASearchAsksAndNoKeepsTheSearch()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_big);
        frmFind &f = s.open("Main");
        // The answer has to be set before the search begins, since the question comes up while the
        // click is still being handled.
        prompt.answer(MsgAnswer::No);
        bool asked = false;
        // Called repeatedly while the search runs. The flag is set before File_Open so that
        // further calls, including any made during the command, do not start it again.
        f.setYieldHook([&] {
            if (asked)
                return;
            asked = true;
            s.browser.File_Open(); // the command closes the search window first
        });
        search(f, "a1*");
        QVERIFY(asked);
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].text, LoadText(1612));
        QCOMPARE(prompt.messages[0].buttons, MsgButtons::YesNo);
        QVERIFY(prompt.dialogs.isEmpty());       // No: the command went no further
        // Matches for a1*: 1 for a1, 10 for a10 to a19, 100 for a100 to a199 and 1000 for a1000 to
        // a1999, in all 1111. Fewer would mean that the search had been cut short.
        QCOMPARE(f.results()->rowCount(), 1111); // and the search ran to its end
        QCOMPARE(s.searchWindow.window(), &f);
    }

    void yesStopsTheSearchAndTheWindowGoesAfterIt()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_big);
        // QPointer becomes null when the form is deleted, which lets the test see both that it is
        // still there and when it goes.
        QPointer<frmFind> f = &s.open("Main");
        prompt.answer(MsgAnswer::Yes);
        int yields = 0;
        bool closed = false;
        // The close happens on the fifth call, inside the running search. It must report success
        // at once, although the form has to outlive the search that is still on the stack.
        f->setYieldHook([&] {
            if (++yields == 5)
                closed = s.searchWindow.close(); // what a volume command does first
        });
        search(*f, "*");
        QVERIFY(closed);
        QCOMPARE(prompt.messages.size(), 1);
        QVERIFY(!ctx.state.SearchOpen && !ctx.state.Searching);
        QVERIFY(f); // deleted only once the search has unwound
        QVERIFY(f->results()->rowCount() < frmFind::MaxItems);
        // No event loop runs here to carry out the deferred deletion, so it is triggered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!f);
        QVERIFY(!s.searchWindow.window());
    }

    void enterSearchesAndEscapeStops()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_big);
        frmFind &f = s.open("Main");
        f.show();
        f.cboSearch()->setEditText("b14*");
        QTest::keyClick(f.cboSearch()->lineEdit(), Qt::Key_Return);
        // b14, b140 to b149 and b1400 to b1499: 1 + 10 + 100 = 111.
        QCOMPARE(f.results()->rowCount(), 111);
        int yields = 0;
        // Set only after the first search, so the count starts with the second. Escape is sent to
        // the result list to show that it stops the search without the Stop button having the
        // focus.
        f.setYieldHook([&] {
            if (++yields == 3)
                QTest::keyClick(f.lstResult(), Qt::Key_Escape);
        });
        f.cboSearch()->setEditText("*");
        QTest::keyClick(f.cboSearch()->lineEdit(), Qt::Key_Enter);
        // The search for * would otherwise run to the limit of 3000, so a count this low shows
        // that it stopped soon after the key.
        QVERIFY(f.results()->rowCount() < 100);
        QVERIFY(f.cmdSearch()->isEnabled());
        QVERIFY(prompt.messages.isEmpty());
    }

    void resizingKeepsTheListTopAndFollowsTheLayoutRule()
    {
        Session s(ctx, m_sample);
        frmFind &f = s.open("Main");
        f.show();
        const int top = f.lstResult()->y();
        // The very small sizes test that the layout does not move the list's top when there is no
        // room for it. The last size is the one that the checks below measure.
        for (QSize size : {QSize(700, 400), QSize(90, 60), QSize(1200, 900), QSize(10, 10), QSize(640, 480)}) {
            f.resize(size);
            QCoreApplication::processEvents();
            QCOMPARE(f.lstResult()->y(), top);
        }
        const int cw = f.client()->width();
        // The list reaches one pixel past the client area on both sides, hence x = -1 and a width
        // of two more.
        QCOMPARE(f.lstResult()->x(), -1);
        QCOMPARE(f.lstResult()->width(), cw + 2);
        // QRect's bottom() is the last row inside the rectangle, so 1 is added to get the edge;
        // the same holds for right() below.
        QCOMPARE(f.lstResult()->geometry().bottom() + 1, f.statusBarPic()->y() - 1);
        // The 18 is the gap of 15 before the Stop button plus the 3 between it and the animation,
        // so the animation ends exactly at the client area's right edge.
        QCOMPARE(f.cboSearch()->width(), cw - f.cboSearch()->x() - (f.cmdAVI()->width() + f.cmdStop()->width() + 18));
        QCOMPARE(f.cboWhere()->width(), f.cboSearch()->width());
        QCOMPARE(f.cmdStop()->x(), f.cboSearch()->geometry().right() + 1 + 15);
        QCOMPARE(f.cmdSearch()->x(), f.cmdStop()->x());
        QCOMPARE(f.cmdAVI()->x(), f.cmdStop()->geometry().right() + 1 + 3);
    }

    void closingStoresGeometryAndColumnWidths()
    {
        Session s(ctx, m_sample);
        frmFind &f = s.open("Main");
        f.show();
        f.setGeometry(100, 120, 600, 400);
        f.lstResult()->header()->resizeSection(1, 250);
        QVERIFY(s.searchWindow.close());
        SettingsStore store;
        // Geometry is stored in twips: a width of 600 pixels becomes 9000 and a left edge of 100
        // becomes 1500.
        QCOMPARE(store.readInt("Find", "Width", 0), 600 * 15);
        QCOMPARE(store.readInt("Find", "Left", 0), 100 * 15);
        // Column widths are stored in pixels and numbered from 1, so section 1 is Col2.
        QCOMPARE(store.readNumber("Find", "Col2", 0), 250.0);
        Settings reread;
        reread.LoadFindSettings(store, ScreenMetrics{});
        QCOMPARE(reread.findHeight, 400 * 15);
        // The next window opens where this one was.
        frmFind &again = s.open("Main");
        QCOMPARE(again.geometry().size(), QSize(600, 400));
        QCOMPARE(again.lstResult()->header()->sectionSize(1), 250);
    }

    void typingAPrefixOfAHistoryPatternSearchesWhatWasTyped()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_sample);
        frmFind &f = s.open("Main");
        f.show();
        search(f, "*.txt");
        QCOMPARE(f.results()->rowCount(), 2);
        // "*.txt" is now in the history. Real key presses are needed here because automatic
        // completion acts on typing: turning "*" into "*.txt" would give 2 rows instead of all 6.
        f.cboSearch()->setEditText(QString());
        QTest::keyClicks(f.cboSearch()->lineEdit(), "*");
        QCOMPARE(f.cboSearch()->currentText(), QString("*"));
        QTest::keyClick(f.cboSearch()->lineEdit(), Qt::Key_Return);
        QCOMPARE(f.results()->rowCount(), 6);
        QVERIFY(f.cboSearch()->count() > 0); // the history's drop-down stays
    }

    void opensBesideTheBrowserAndInsideTheScreen()
    {
        ScriptedPrompt prompt(ctx.prompt());
        const ScreenMetrics screen = screenMetrics();
        // Puts the browser on the very spot the search window would take first, so the search
        // window has to move aside and still fit on the screen.
        ctx.state.settings.mainLeft = qRound(screen.widthTwips / 6.0); // where the search window goes first
        ctx.state.settings.mainTop = qRound(screen.heightTwips / 6.0);
        Session s(ctx, m_sample);
        s.browser.show();
        frmFind &f = s.open("Main");
        f.show();
        QVERIFY(f.geometry().topLeft() != s.browser.geometry().topLeft());
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(f.geometry()));
        QVERIFY(f.minimumWidth() > f.cmdSearch()->width() && f.minimumHeight() > f.lstResult()->y());
    }

    void aResultsPopupCopiesItsPathAndShowsItInTheBrowser()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_sample);
        s.browser.z_SetView(3);
        s.browser.show();
        frmFind &f = s.open("Main");
        f.show();
        // The row's position is needed for the click, so the window has to be up and laid out
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        search(f, "kernel*");
        QCOMPARE(f.results()->rowCount(), 1);
        const QString key = f.results()->row(0).key;
        const QPoint at = f.lstResult()->visualRect(f.results()->index(0, 0)).center();
        QStringList items;
        // Stands in for the popup, which would otherwise wait for a user. It notes the names of
        // the offered actions in order and then triggers the one asked for, if the menu has it.
        auto run = [&](const char *name) {
            f.setPopupRunner([&items, name](QMenu *menu, const QPoint &) {
                items.clear();
                for (QAction *a : menu->actions())
                    items << a->objectName();
                if (QAction *a = menu->findChild<QAction *>(name))
                    a->trigger();
            });
            f.resultRightClick(at);
        };
        run("InResult_CopyPath");
        QCOMPARE(items, (QStringList{"InResult_ShowInBrowser", "InResult_CopyPath"})); // no disk connected
        // The clipboard gets the full path in the catalogue's own spelling, unlike the lower-case
        // folder column.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("C:\\WINDOWS\\SYSTEM\\kernel.dll"));

        run("InResult_ShowInBrowser");
        QCOMPARE(s.browser.lblList()->text(), QString("Contains of 'C:\\WINDOWS\\SYSTEM\\'"));
        // The browser must open the folder and also find the entry by its key. Current row and
        // selection are separate states in Qt, so both are checked.
        const int row = s.browser.listView()->currentIndex().row();
        QCOMPARE(s.browser.listModel()->keyAt(row), key);
        QVERIFY(s.browser.listView()->selectionModel()->isSelected(s.browser.listModel()->index(row, 0)));
        QVERIFY(prompt.messages.isEmpty());
    }
};

// Supplies main(). The .moc include after it is needed because the class with Q_OBJECT is declared
// in a .cpp file.
QTEST_MAIN(FindWindowTest)
#include "FindWindowTest.moc"
