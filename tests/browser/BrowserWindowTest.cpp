/*
 * Drives the browser's main window from start-up to closing, on catalogues held in memory. The
 * Browser fixture builds the window with recording hooks, fake files, a scripted prompt and a menu
 * runner that does not block, then starts it; tests act through actions, clicks and key presses
 * and check the keys shown, texts, queries run and settings stored. Settings and the current file
 * live in a context shared by the class, and calls to other windows are logged in a global list.
 * So init() and the fixture's constructor reset these before a test relies on them.
 */
#include "FakeCatalogue.h"
#include "support/ScriptedPrompt.h"

#include "core/app/AppContext.h"
#include "core/catalogue/BrowserKeys.h"
#include "core/common/Texts.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/browser/frmMain.h"
#include "ui/common/WindowHelpers.h"

#include <QAction>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

using namespace korvane;
using namespace korvane::test;

namespace {

// Every other window present, recording what it was asked.
QStringList g_calls;
// The hooks are what the main window calls to reach its other windows. Those that log use a short
// word plus the key or id, so a test can compare a whole sequence of calls at once.
BrowserHooks allHooks()
{
    BrowserHooks h;
    h.showProperty = [](frmMain &, const QString &k) { g_calls << "property " + k; };
    // The volume id is logged in decimal, so key V20 appears as 32.
    h.showSearch = [](frmMain &, qint32 v) { g_calls << "search " + QString::number(v); };
    h.showOptions = [](frmMain &) {
        g_calls << "options";
        return true;
    };
    h.chooseExport = [](frmMain &) { return QString(); };
    h.writeExport = [](frmMain &, const QString &, const QString &) { return true; };
    h.volAdd = [](frmMain &) { g_calls << "add"; };
    h.volDelete = [](frmMain &, const QString &k) { g_calls << "delete " + k; };
    h.volUpdate = [](frmMain &, const QString &k) { g_calls << "update " + k; };
    h.volRename = [](frmMain &, const QString &k) { g_calls << "rename " + k; };
    h.waitDriveReady = [](frmMain &, QChar) { return true; };
    // This label and the stored one below differ on purpose: by default a disk does not match its
    // catalogue, and a test that needs a match overrides storedLabel.
    h.driveLabel = [](QChar) { return QString("LABEL"); };
    h.storedLabel = [](const QString &) { return QString("OTHER"); };
    h.driveFolder = [](QChar) { return QString("/media/x"); };
    return h;
}

// A started window with everything it depends on. The member order matters: the files and the
// prompt are declared before the window, so they exist when it is built and are destroyed after
// it, while it holds a pointer to the files.
struct Browser {
    AppContext &ctx;
    FakeFiles files;
    ScriptedPrompt prompt;
    frmMain w;
    QStringList popups; // object names of the menus shown, with their visible items
    QStringList popupItems;

    // The first argument is the class's context; withFile false starts with no catalogue, and
    // other hooks can take the place of the recording ones.
    explicit Browser(AppContext &context, bool withFile = true, BrowserHooks hooks = allHooks())
        : ctx(context), prompt(context.prompt()), w(context, std::move(hooks))
    {
        // The context outlives the fixture, so a sort column or hidden toolbar from an earlier
        // window would otherwise carry over.
        ctx.state.settings = Settings{};
        ctx.state.settings.mainLeft = 1500;
        ctx.state.settings.mainTop = 1500;
        // The window's geometry is stored in twips, the tree width in pixels. At 96 dpi, with 15
        // twips to the pixel, 12000 by 9000 is 800 by 600.
        ctx.state.settings.mainWidth = 12000;
        ctx.state.settings.mainHeight = 9000;
        ctx.state.settings.treeWidth = 200;
        ctx.state.CurrentFile.clear();
        // A function is registered here, not a catalogue, so an open can build a fresh one and
        // changes made by one test do not reach another.
        files.catalogues.insert("/data/disks.vdb", [] { return sampleCatalogue(); });
        w.setCatalogueFiles(&files);
        // Takes the place of showing the menu, which would wait for the user. The visible items
        // are read now because the window hides some just for the popup and shows them again
        // afterwards; popupItems holds those of the latest menu.
        w.setPopupRunner([this](QMenu *m, const QPoint &) {
            popups << m->objectName();
            QStringList items;
            for (QAction *a : m->actions())
                if (a->isVisible())
                    items << (a->isSeparator() ? "-" : a->text());
            popupItems = items;
        });
        // Comes last, since starting opens the file and lays out the window from the settings, and
        // so needs the files and settings in place.
        w.a_Start(withFile ? "/data/disks.vdb" : "");
    }
    // The catalogue from the latest open, for tests that did open one.
    FakeSource &source() { return *files.last; }
    // Gives an invalid index for a key the tree has not loaded, which tests use to see how far
    // loading has gone.
    QModelIndex node(const QString &key) { return w.treeModel()->indexOf(key); }
    QRect nodeRect(const QString &key) { return w.tree()->visualRect(node(key)); }
    // Row of a key in the list as currently sorted, or -1 if the list does not hold it.
    int rowOf(const QString &key)
    {
        for (int r = 0; r < w.listModel()->rowCount(); ++r)
            if (w.listModel()->keyAt(r) == key)
                return r;
        return -1;
    }
    // The list takes the focus before the row is made current, and z_Refresh then brings the
    // status texts and enabled commands in line with the new selection.
    void selectListRow(const QString &key)
    {
        w.listView()->setFocus();
        const QModelIndex i = w.listModel()->index(rowOf(key), 0);
        w.listView()->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect
                                                               | QItemSelectionModel::Rows);
        w.z_Refresh();
    }
    void clickNode(const QString &key)
    {
        w.tree()->setFocus();
        // Calls the click handler with the index itself, so the node need not be scrolled into
        // view or hit with the mouse.
        w.treeNodeClick(node(key));
    }
    bool on(const char *item) { return w.action(item)->isEnabled(); }
    bool btn(const char *k) { return w.button(k)->isEnabled(); }
};

} // namespace

class BrowserWindowTest : public QObject {
    Q_OBJECT
    AppContext ctx;
private slots:
    // Runs before each test. The application name is set because the window titles checked below
    // start with it.
    void init()
    {
        setLanguageOffset(0);
        ctx.state.AppName = "Korvane";
        g_calls.clear();
        QFile::remove(SettingsStore::defaultPath()); // every test starts from the defaults
    }

    void noFileOpenShowsReadyTextsAndOnlyTheFileFreeCommands()
    {
        // The fixture still registers its sample catalogue; it is just not opened.
        Browser b(ctx, false);
        QCOMPARE(b.w.lblTree()->text(), QString("no file open"));
        QCOMPARE(b.w.lblList()->text(), QString());
        QCOMPARE(b.w.panel(0)->text(), QString("Ready"));
        QCOMPARE(b.w.panel(1)->text(), QString("Select the file menu to create a new file or open a file"));
        for (const char *k : {"New", "Open", "Quit", "Context", "Help"})
            QVERIFY2(b.btn(k), k);
        for (const char *k :
             {"Add", "Del", "Find", "Property", "Up", "lstIcon", "lstSmallIcon", "lstList", "lstReport", "Asc", "Desc"})
            QVERIFY2(!b.btn(k), k);
        for (const char *i : {"File_New", "File_Open", "File_Exit"})
            QVERIFY(b.on(i));
        // These need a catalogue to work on, unlike the three commands above.
        for (const char *i : {"File_VolAdd", "File_VolDelete", "File_VolUpdate", "File_VolRename", "File_Export"})
            QVERIFY(!b.on(i));
        QVERIFY(b.on("View_Toolbar") && b.on("View_StatusBar"));
        for (const char *i :
             {"View_LargeIcon", "View_SmallIcon", "View_List", "View_Report", "View_Arrange", "View_Property"})
            QVERIFY(!b.on(i));
        // Options is the exception in this menu: it concerns the program, not a file.
        QVERIFY(!b.on("Util_Search") && !b.on("Util_Compact") && b.on("Util_Options"));
        QVERIFY(b.on("Help_Sommaire") && b.on("Help_Search") && b.on("Help_About"));
        QVERIFY(b.w.reportView()->header()->isHidden());
        // Right-clicks show nothing without a file.
        b.w.treeRightClick(QPoint(5, 5));
        b.w.listRightClick(QPoint(5, 5));
        QVERIFY(b.popups.isEmpty());
        QCOMPARE(b.w.windowTitle(), QString("Korvane"));
    }

    void startUpWithAnUnopenablePathReportsItAndShowsTheWindowEmpty()
    {
        // Built by hand because the fixture always registers a catalogue and starts with a fixed
        // path. These files hold none, so the open must fail.
        FakeFiles files;
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx, allHooks());
        w.setCatalogueFiles(&files);
        w.a_Start("/nowhere/Lost.vdb");
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].text, QString("Can't open file : /nowhere/Lost.vdb"));
        QCOMPARE(prompt.messages[0].title, QString("Open"));
        QCOMPARE(prompt.messages[0].icon, MsgIcon::Exclamation);
        // A failed open does not stop the start: after the message the window appears in the same
        // state as when no file was given.
        QVERIFY(w.isVisible());
        QVERIFY(!w.fileOpen());
        QVERIFY(!w.button("Add")->isEnabled());
        QCOMPARE(w.lblTree()->text(), QString("no file open"));
    }

    void openingShowsTheRootAndTheVolumesInQueryOrder()
    {
        Browser b(ctx);
        // The title shows the file name with a capital first letter, while the stored path keeps
        // its spelling.
        QCOMPARE(b.w.windowTitle(), QString("Korvane - Disks.vdb"));
        QCOMPARE(ctx.state.CurrentFile, QString("/data/disks.vdb"));
        QCOMPARE(b.w.shownKey(), QString("Main"));
        // Volumes are listed in five columns; the contents of a volume have four.
        QCOMPARE(b.w.listModel()->columnCount(), 5);
        QCOMPARE(b.w.listModel()->rowCount(), 3);
        QCOMPARE(b.w.listModel()->textAt(0, 0), QString("Backup")); // type 1 first
        QCOMPARE(b.w.listModel()->textAt(1, 3), QString("D:"));
        QCOMPARE(b.w.lblTree()->text(), QString("All Volumes"));
        QCOMPARE(b.w.lblList()->text(), QString("Contains of 'Volumes'"));
        // Root expanded: volumes and their root folders loaded, plus the next level.
        QVERIFY(b.node("VFFFFFFFF").isValid());
        QVERIFY(b.node("D1").isValid() && b.node("D6").isValid());
        QVERIFY(!b.node("D2").isValid()); // the root's children had children already
        // Expanding a node loads the children of its children, so the nodes that just came into
        // view know whether they can be expanded in turn.
        b.w.tree()->expand(b.node("V10"));
        QVERIFY(b.node("D2").isValid());  // loaded one level ahead
        QVERIFY(!b.node("D3").isValid()); // not yet
        QVERIFY(b.btn("Add") && !b.btn("Up"));
        // The sort items follow the columns of the level shown, so the fifth is visible here and
        // hidden inside a volume.
        QCOMPARE(b.w.action("Reorg_By5")->isVisible(), true);
        QCOMPARE(b.w.action("Reorg_By1")->text(), QString("By Disk"));
    }

    void selectionRulesFollowTheCurrentObject()
    {
        Browser b(ctx);
        b.clickNode("V10");
        QCOMPARE(b.w.currentKey(), QString("V10"));
        // A volume can be deleted, renamed and updated. The folder clicked next can not, although
        // it lies in the same volume.
        QVERIFY(b.on("File_VolDelete") && b.on("File_VolRename") && b.btn("Del") && b.on("File_VolUpdate"));
        QVERIFY(b.btn("Up"));
        b.clickNode("D1");
        QVERIFY(!b.on("File_VolDelete") && !b.on("File_VolRename") && !b.btn("Del") && !b.on("File_VolUpdate"));
        // The setting is changed behind the window's back, so the volume is clicked again to have
        // the commands worked out anew. Only the update command depends on it.
        ctx.state.settings.update = false;
        b.clickNode("V10");
        QVERIFY(b.on("File_VolDelete") && !b.on("File_VolUpdate"));
        // Del and F2 act on the current volume only while their items are enabled.
        b.w.action("File_VolDelete")->trigger();
        QCOMPARE(g_calls, QStringList{"delete V10"});
        QCOMPARE(b.w.action("File_VolDelete")->shortcut(), QKeySequence(Qt::Key_Delete));
        QCOMPARE(b.w.action("File_VolRename")->shortcut(), QKeySequence(Qt::Key_F2));
    }

    void commandsWithoutTheirWindowStayDisabled()
    {
        // With no hooks there is no window to call. Even with a volume selected, which would
        // otherwise enable Delete, the commands that need a hook stay off.
        Browser b(ctx, true, BrowserHooks{});
        b.clickNode("V10");
        QVERIFY(!b.btn("Add") && !b.btn("Del") && !b.btn("Find") && !b.btn("Property"));
        QVERIFY(!b.on("File_VolAdd") && !b.on("File_VolDelete") && !b.on("File_Export"));
        QVERIFY(!b.on("Util_Search") && !b.on("Util_Options") && !b.on("View_Property"));
        QVERIFY(!b.on("InVol_Explorer") && !b.on("InVol_Property") && !b.on("InFile_Property"));
        // What needs no other window works.
        QVERIFY(b.btn("Up") && b.on("Util_Compact") && b.btn("lstReport"));
    }

    void popupPerKeyLetterAndForEmptyListSpace()
    {
        Browser b(ctx);
        // Makes room for the expanded tree and for an empty area below the list's rows, since the
        // clicks use real positions.
        b.w.resize(900, 700);
        b.w.tree()->expand(b.node("V10"));
        // A click anywhere on a node's row counts, right of its text too.
        const QRect root = b.nodeRect("Main");
        b.w.treeRightClick(QPoint(b.w.tree()->viewport()->width() - 5, root.center().y()));
        QCOMPARE(b.w.popupKey(), QString("Main"));
        b.w.treeRightClick(b.nodeRect("V10").center());
        b.w.treeRightClick(b.nodeRect("D1").center());
        // The first letter of the key picks the menu: Main, V and D give 1100, 1200 and 1300 here,
        // and L gives 1400 below.
        QCOMPARE(b.popups, (QStringList{"mnuBar1100", "mnuBar1200", "mnuBar1300"}));
        QCOMPARE(b.w.popupKey(), QString("D1"));
        QCOMPARE(b.w.treeModel()->dropHighlightKey(), QString()); // removed after the popup
        QCOMPARE(b.w.currentKey(), QString("Main"));              // selection unchanged
        QCOMPARE(b.w.barMenu(frmMain::BarInRep)->defaultAction()->text(), QString("P&roperties"));

        b.popups.clear();
        // Report view, so that the rows lie under each other at the top and leave the bottom
        // corner free.
        b.w.z_SetView(3);
        b.clickNode("V10");
        auto *view = b.w.listView();
        for (const char *k : {"D1", "L5"}) {
            const QRect r = view->visualRect(b.w.listModel()->index(b.rowOf(k), 0));
            b.w.listRightClick(r.center());
        }
        QCOMPARE(b.popups, (QStringList{"mnuBar1300", "mnuBar1400"}));
        QCOMPARE(b.w.popupKey(), QString("L5"));
        // Three pixels in from the bottom right corner lies beyond the rows, so this click hits no
        // key.
        b.w.listRightClick(QPoint(view->viewport()->width() - 3, view->viewport()->height() - 3));
        QCOMPARE(b.popups.last(), QString("mnuBar400"));
        // This is the View menu itself with its toolbar, status bar and property items left out,
        // which is why their return is checked next.
        QCOMPARE(b.popupItems, (QStringList{"&Large icon", "&Small icon", "&List", "&Report", "-", "Arrange Icon"}));
        QVERIFY(b.w.action("View_Toolbar")->isVisible()); // shown again afterwards

        // Popup commands act on the key under the pointer.
        b.w.action("InFile_Property")->trigger();
        // The click on empty space in between did not touch the popup key, which is still L5.
        QCOMPARE(g_calls.last(), QString("property L5"));
    }

    void explorerItemsHiddenForTheNtFamily()
    {
        FakeFiles files;
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx, allHooks());
        // The system type has to be set between building and starting the window. The fixture does
        // both in one step, so it is not used here.
        w.setOsType(2);
        w.a_Start("");
        QVERIFY(!w.action("InVol_Explorer")->isVisible());
        QVERIFY(!w.action("InRep_SepExplorer")->isVisible());
        QVERIFY(w.action("InRep_Property")->isVisible());
    }

    void navigationByEnterUpAndCollapse()
    {
        Browser b(ctx);
        b.clickNode("V10");
        // The header shows the path from the drive letter recorded for the volume.
        QCOMPARE(b.w.lblList()->text(), QString("Contains of 'C:\\'"));
        QCOMPARE(b.w.listModel()->columnCount(), 4);
        b.selectListRow("D1");
        QCOMPARE(b.w.panel(1)->text(), QString("Folder"));
        // Opening a folder from the list also moves the tree to it and expands it, so both panes
        // stay on the same key.
        QTest::keyClick(b.w.listView(), Qt::Key_Return);
        QCOMPARE(b.w.shownKey(), QString("D1"));
        QCOMPARE(b.w.treeModel()->keyOf(b.w.tree()->currentIndex()), QString("D1"));
        QVERIFY(b.w.tree()->isExpanded(b.node("D1")));
        QCOMPARE(b.w.lblList()->text(), QString("Contains of 'C:\\WINDOWS\\'"));
        b.selectListRow("D2");
        // Space opens a folder just as Return does.
        QTest::keyClick(b.w.listView(), Qt::Key_Space);
        QCOMPARE(b.w.shownKey(), QString("D2"));
        QVERIFY(b.node("D3").isValid()); // expanding SYSTEM loaded its children's level

        // A file row opens nothing.
        b.selectListRow("L4");
        // For a file the second pane gives the size in digit groups, where a folder gives its
        // type.
        QCOMPARE(b.w.panel(1)->text(), QString("1 234 567 Bytes"));
        QTest::keyClick(b.w.listView(), Qt::Key_Return);
        QCOMPARE(b.w.shownKey(), QString("D2"));

        b.w.z_GoUp();
        QCOMPARE(b.w.shownKey(), QString("D1"));
        // After going up, the pane counts the folder's contents again; the file selected before no
        // longer counts.
        QCOMPARE(b.w.panel(0)->text(), QString("1 object(s)"));

        // Collapsing the volume above the selected folder selects it and shows its root.
        b.w.tree()->collapse(b.node("V10"));
        QCOMPARE(b.w.shownKey(), QString("V10"));
        QCOMPARE(b.w.treeModel()->keyOf(b.w.tree()->currentIndex()), QString("V10"));

        // Expanding keeps the selection, the list and the status texts.
        const QString pane = b.w.panel(0)->text();
        b.w.tree()->expand(b.node("VFFFFFFFF"));
        QCOMPARE(b.w.shownKey(), QString("V10"));
        QCOMPARE(b.w.panel(0)->text(), pane);

        // The first step goes from V10 to the root, the second finds no parent and changes
        // nothing.
        b.w.z_GoUp();
        b.w.z_GoUp(); // at the root: nothing more
        QCOMPARE(b.w.shownKey(), QString("Main"));
        QVERIFY(!b.btn("Up"));
        b.selectListRow("V20");
        QCOMPARE(b.w.panel(0)->text(), QString("1 object selected"));
        QCOMPARE(b.w.panel(1)->text(), QString("Free space : 200.00 Kb, Capacity : 1.41 Mb"));
    }

    void sortStateAcrossLevels()
    {
        Browser b(ctx);
        b.w.z_SetView(3);
        // The cast is valid because view 3 has just been set; in that mode the list view is a
        // QTreeView with a header.
        auto *header = static_cast<QTreeView *>(b.w.listView())->header();
        QVERIFY(header->isVisible() || !b.w.isVisible());
        // Empties the query log, so that last() below can not be a query from start-up.
        b.source().ran.clear();
        b.w.columnClick(3); // another column: sorted by it, direction kept
        // The setting, the query name and the menu mark must agree after a click, as all three
        // show the same sort state.
        QCOMPARE(ctx.state.settings.sortColVol, 3);
        QVERIFY(ctx.state.settings.sortSens);
        QCOMPARE(b.source().ran.last(), QString("rqVol_GetListe3Asc"));
        QVERIFY(b.w.action("Reorg_By3")->isChecked());
        b.w.columnClick(3); // the same column: reversed
        QVERIFY(!ctx.state.settings.sortSens);
        QCOMPARE(b.source().ran.last(), QString("rqVol_GetListe3Desc"));
        QVERIFY(b.w.button("Desc")->isChecked() && !b.w.button("Asc")->isChecked());
        // The submenu item of the current column reverses too, and keeps its mark.
        b.w.action("Reorg_By3")->trigger();
        QVERIFY(ctx.state.settings.sortSens);
        QVERIFY(b.w.action("Reorg_By3")->isChecked());
        // The button sets a direction and does not toggle: descending now, and this is carried
        // into the volume opened next.
        b.w.button("Desc")->trigger();

        b.clickNode("V10");
        QCOMPARE(ctx.state.settings.sortColRep, 1); // its own column
        // ID=16 is key V10 read as hexadecimal. The direction is shared between the levels, the
        // column is not, hence column 1 and Desc.
        QCOMPARE(b.source().ran.last(), QString("rqRep_GetRootFiles1Desc:ID=16"));
        // Reversing the order also reverses the rule that puts folders before files.
        QCOMPARE(b.w.listModel()->textAt(0, 0), QString("autoexec.bat")); // descending: files first
        b.w.action("Reorg_By4")->trigger();                               // as a click on column 4
        QCOMPARE(ctx.state.settings.sortColRep, 4);
        QCOMPARE(ctx.state.settings.sortColVol, 3);
        QCOMPARE(b.w.action("Reorg_By5")->isVisible(), false);
        // Changes just the direction; column 4, chosen above, stays.
        b.w.button("Asc")->trigger();
        QCOMPARE(b.source().ran.last(), QString("rqRep_GetRootFiles4Asc:ID=16"));
        // By date alone, folders and files mixed.
        QStringList order;
        for (int r = 0; r < b.w.listModel()->rowCount(); ++r)
            order << b.w.listModel()->keyAt(r);
        // The file L5 comes before both folders, so the date column does not group by kind.
        QCOMPARE(order, (QStringList{"L5", "D1", "D6"}));
    }

    void insertedVolumeGoesAfterTheSameTypeAndName()
    {
        Browser b(ctx);
        // The catalogue must know the volume before the window is told of it, as inserting also
        // selects it and reads its contents.
        b.source().addVolume(0x30, "games", 3, "E");
        b.w.z_InsertVolume(0x30, "games", 3);
        const QModelIndex root = b.node("Main");
        QStringList order;
        for (int r = 0; r < b.w.treeModel()->rowCount(root); ++r)
            order << b.w.treeModel()->keyOf(b.w.treeModel()->index(r, 0, root));
        // The new volume shares type 3 with V10, and its name differs from "Games" just in case,
        // so it follows V10 directly.
        QCOMPARE(order, (QStringList{"V20", "VFFFFFFFF", "V10", "V30"}));
        QCOMPARE(b.w.shownKey(), QString("V30"));
        QCOMPARE(b.w.treeModel()->keyOf(b.w.tree()->currentIndex()), QString("V30"));
        // A rescanned volume is replaced, not doubled.
        b.w.z_InsertVolume(0x20, "Backup", 1);
        QCOMPARE(b.w.treeModel()->rowCount(root), 4);
        // New ids are positive, although the sample also holds a volume with id -1.
        QVERIFY(b.w.z_NewVolumeID() > 0);
    }

    void aFailingQueryStopsItsFillAndTheWindowGoesOn()
    {
        Browser b(ctx);
        // The nodes needed below are loaded while queries still work; after that, just the new
        // fills can fail.
        b.clickNode("V10");
        b.w.tree()->expand(b.node("V10"));
        b.w.tree()->expand(b.node("D1"));
        b.clickNode("D2");
        // The catalogue queries are named with the prefix "rq", so this stops the loading of lists
        // and nodes but leaves the drive letter readable.
        b.source().failing = "rq";
        // Each step that fills: the error stops that fill, the steps after it still run.
        const QString pane = b.w.panel(0)->text();
        b.w.tree()->expand(b.node("D2"));
        QCOMPARE(b.w.panel(0)->text(), pane); // given back after the failed load
        b.w.tree()->collapse(b.node("D1"));
        // The selection moves to the collapsed node even though its list can not be filled.
        QCOMPARE(b.w.shownKey(), QString("D1"));
        b.w.z_SetSortSens(false);
        // The direction is stored although the list could not be loaded in it.
        QVERIFY(!ctx.state.settings.sortSens);
        b.w.z_InsertVolume(0x10, "Games", 3);
        // The volume is put back and selected without its contents, and its header is still
        // written.
        QCOMPARE(b.w.treeModel()->keyOf(b.w.tree()->currentIndex()), QString("V10"));
        QCOMPARE(b.w.lblList()->text(), QString("Contains of 'C:\\'"));
        // The header's drive letter is read too; without it the path still shows.
        b.source().failing = "*";
        b.w.z_Refresh();
        // With no letter the path starts at the colon.
        QCOMPARE(b.w.lblList()->text(), QString("Contains of ':\\'"));
    }

    void relayoutFollowsTheToggles()
    {
        Browser b(ctx, false);
        b.w.resize(800, 600);
        QFrame *th = b.w.box("TreeHeader");
        // Measured on the client area, not taken as 600, because the panes are laid out inside it.
        const int SH = b.w.client()->height();
        // The same sum as in the plain layout test, one pixel plus the toolbar's top of 2 plus its
        // height, here with the real toolbar.
        QCOMPARE(th->y(), 1 + 2 + b.w.toolbar()->height());
        b.w.z_ShowToolbar(false);
        QCOMPARE(th->y(), 1);
        QVERIFY(!b.w.action("View_Toolbar")->isChecked());
        QVERIFY(!ctx.state.settings.toolBarVisible);
        b.w.z_ShowStatusBar(false);
        QCOMPARE(b.w.tree()->geometry().bottom() + 1, SH - 1);
        // The list takes what the tree and the 3 pixel splitter leave, plus the one pixel by which
        // it passes the right edge.
        QCOMPARE(b.w.list()->width(), b.w.client()->width() - b.w.tree()->width() - 3 + 1);
        QCOMPARE(b.w.splitter()->geometry(), QRect(b.w.tree()->width(), 1, 3, SH - 1));
        // Switches the status bar back on through its menu item, which must update the setting and
        // the boxes just as the direct call does.
        b.w.action("View_StatusBar")->trigger();
        QVERIFY(ctx.state.settings.statusVisible && b.w.box("ListStatus")->isVisible());
    }

    void splitterDragIsClamped()
    {
        Browser b(ctx, false);
        b.w.resize(800, 600);
        QWidget *sp = b.w.splitter();
        const int SW = b.w.client()->width();
        QTest::mousePress(sp, Qt::LeftButton, {}, QPoint(1, 10));
        // While it is dragged, the splitter is painted grey to show where it will land.
        QCOMPARE(sp->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
        // Positions are relative to the splitter, so -300 lies well left of the window and the
        // drop ends at the 60 pixel minimum.
        QTest::mouseMove(sp, QPoint(-300, 10));
        QTest::mouseRelease(sp, Qt::LeftButton, {}, QPoint(0, 10));
        QCOMPARE(b.w.tree()->width(), 60);
        QCOMPARE(sp->x(), 60);
        QTest::mousePress(sp, Qt::LeftButton, {}, QPoint(1, 10));
        // A release beyond the right edge leaves the list side 60 pixels.
        QTest::mouseRelease(sp, Qt::LeftButton, {}, QPoint(SW, 10));
        QCOMPARE(b.w.tree()->width(), SW - 60);
        // The right button during a left drag ends the drag where the pointer is.
        QTest::mousePress(sp, Qt::LeftButton, {}, QPoint(1, 10));
        QTest::mousePress(sp, Qt::RightButton, {}, QPoint(-200, 10));
        // The pointer's position counts, not the distance moved: the splitter stood at SW - 60,
        // and 200 to its left gives this width, with the grip at pixel 1 left out.
        QCOMPARE(b.w.tree()->width(), SW - 60 - 200);
        QTest::mouseRelease(sp, Qt::LeftButton, {}, QPoint(-300, 10)); // no drag any more
        QCOMPARE(b.w.tree()->width(), SW - 60 - 200);
    }

    void viewModesAndArrange()
    {
        Browser b(ctx);
        auto *stack = static_cast<QStackedWidget *>(b.w.list());
        QAction *arrange = b.w.action("Reorg_Auto");
        // Mode 3 is the report view; the setting, the button and the menu item must all follow it.
        b.w.z_SetView(3);
        QCOMPARE(ctx.state.settings.iconState, 3);
        QVERIFY(b.w.button("lstReport")->isChecked() && !b.w.button("lstIcon")->isChecked());
        QVERIFY(b.w.action("View_Report")->isChecked());
        QVERIFY(!arrange->isEnabled() && arrange->isChecked()); // keeps its mark and value
        // Automatic arranging is stored as 2 for on and 0 for off, as the two triggers below show.
        QCOMPARE(ctx.state.settings.reorgAuto, 2);
        // The stack shows one view at a time, and listView() must return the one on top.
        QCOMPARE(stack->currentWidget(), static_cast<QWidget *>(b.w.listView()));
        b.w.button("lstSmallIcon")->trigger();
        // Arranging applies to the icon modes, so leaving the report view makes the item available
        // again.
        QVERIFY(arrange->isEnabled());
        QVERIFY(!b.w.action("View_Report")->isChecked());
        arrange->trigger();
        QCOMPARE(ctx.state.settings.reorgAuto, 0);
        arrange->trigger();
        QCOMPARE(ctx.state.settings.reorgAuto, 2);
        b.w.z_SetView(7); // only stored
        QCOMPARE(ctx.state.settings.iconState, 7);
    }

    void columnWidthsAreSavedWhenTheLevelChanges()
    {
        Browser b(ctx);
        b.w.z_SetView(3);
        auto *header = static_cast<QTreeView *>(b.w.listView())->header();
        // The default 22 pixels, widened to the column's title.
        const int title = header->fontMetrics().horizontalAdvance(
                              header->model()->headerData(3, Qt::Horizontal).toString())
                          + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        QCOMPARE(header->sectionSize(3), std::max(22, title));
        header->resizeSection(0, 333);
        // Going from the volumes to a volume's contents changes the columns, which is the moment
        // the old level's widths are saved.
        b.clickNode("V10");
        QCOMPARE(ctx.state.settings.volCol.value(0), 333.0);
        // The contents level has widths of its own, so the 333 set for the volumes must not show
        // up here.
        QCOMPARE(header->sectionSize(0), 200);
        // A second store already reads the new value, before the file on disk has been written.
        SettingsStore store;
        QCOMPARE(store.readText("List", "VolCol1", ""), QString("333"));
        // The file itself is written once the level has been shown.
        const auto fileText = [] {
            // A missing file reads as empty, so the polling check below just goes on waiting for
            // the text to arrive.
            QFile f(SettingsStore::defaultPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QTRY_VERIFY(fileText().contains("VolCol1=333"));
    }

    void closingStoresGeometryUnlessMinimized()
    {
        {
            // The cases have a block each, so a window is gone before the next one resets the
            // shared settings.
            Browser b(ctx, false);
            b.w.setGeometry(100, 120, 640, 480);
            QVERIFY(b.w.close());
            const Settings &s = ctx.state.settings;
            // The position is given in pixels and stored in twips, so both sides are compared
            // after the same conversion.
            QCOMPARE(s.mainLeft, pixelsToTwipsX(100));
            QCOMPARE(s.mainTop, pixelsToTwipsY(120));
            QCOMPARE(s.mainWidth, pixelsToTwipsX(640));
            // A new store shows that the values were passed on for the next start and not just
            // kept in memory.
            SettingsStore store;
            QCOMPARE(store.readInt("Main", "Width", 0), pixelsToTwipsX(640));
            QCOMPARE(store.readInt("Tree", "Width", 0), 200);
        }
        {
            // Minimized: the geometry and the tree width stay as read, a splitter drag too.
            Browser b(ctx, false);
            b.w.resize(800, 600);
            // A copy taken before the drag, to compare with what closing leaves.
            const Settings before = ctx.state.settings;
            QTest::mousePress(b.w.splitter(), Qt::LeftButton, {}, QPoint(1, 10));
            QTest::mouseRelease(b.w.splitter(), Qt::LeftButton, {}, QPoint(100, 10));
            // 200 plus the 100 pixels at which the button was released. The width on screen
            // changes, but the stored one must not.
            QCOMPARE(b.w.tree()->width(), 300);
            b.w.setWindowState(Qt::WindowMinimized);
            QVERIFY(b.w.close());
            QCOMPARE(ctx.state.settings.treeWidth, before.treeWidth);
            QCOMPARE(ctx.state.settings.mainWidth, before.mainWidth);
        }
        {
            // A running search the user keeps cancels the close and stores nothing.
            Browser b(ctx, false);
            // Answering false stands for the user keeping the search; close() must then return
            // false and leave the window up.
            b.w.hooks().closeSearch = [] { return false; };
            b.w.resize(300, 300);
            QVERIFY(!b.w.close());
            QVERIFY(b.w.isVisible());
            b.w.hooks().closeSearch = {};
        }
    }

    void fileOpenFailureKeepsTheOpenCatalogue()
    {
        Browser b(ctx);
        // The path is not registered with the fake files. The old catalogue may be given up only
        // once the new one has opened, so title and rows stay.
        b.w.File_Open("/data/missing.vdb");
        QCOMPARE(b.prompt.messages.size(), 1);
        QCOMPARE(b.prompt.messages.last().text, QString("Can't open file : /data/missing.vdb"));
        QCOMPARE(b.w.windowTitle(), QString("Korvane - Disks.vdb"));
        QVERIFY(b.w.fileOpen());
        QCOMPARE(b.w.listModel()->rowCount(), 3);
    }

    void newCreatesThenOpensAndCompactReportsFailure()
    {
        Browser b(ctx);
        QString captionAtClose; // the sheets close once the new file is the current one
        // Notes the title at the moment the sheets are told to close, which reveals the order of
        // the steps.
        b.w.hooks().closeAllSheets = [&] { captionAtClose = b.w.windowTitle(); };
        const QString dir = QDir::tempPath();
        b.prompt.choose(dir + "/Fresh"); // typed without extension
        b.w.File_New();
        QCOMPARE(b.prompt.dialogs.last().title, QString("New"));
        QCOMPARE(b.prompt.dialogs.last().fileName, QString("New.vdb"));
        QCOMPARE(b.prompt.dialogs.last().flags, 2054u);
        // The file is created under the completed name, not under the one that was typed.
        QCOMPARE(b.files.created, QStringList{dir + "/Fresh.vdb"});
        QCOMPARE(b.w.windowTitle(), QString("Korvane - Fresh.vdb"));
        QCOMPARE(captionAtClose, QString("Korvane - Fresh.vdb"));
        // A new catalogue has no volumes, yet the list already has the five columns of the volume
        // level.
        QCOMPARE(b.w.treeModel()->nodeCount(), 1); // only the root
        QCOMPARE(b.w.listModel()->columnCount(), 5);
        // Makes the compacting report failure, so the message is shown and the tree is left as it
        // was.
        b.files.compactOk = false;
        b.w.Util_Compact();
        QCOMPARE(b.prompt.messages.last().text, QString("An error occurs when compacting the file !"));
        QCOMPARE(b.prompt.messages.last().title, QString("Compact"));
        QCOMPARE(b.w.treeModel()->nodeCount(), 1); // not reloaded
        // The hook refers to a local string that is destroyed before the window, so it is removed
        // while the string still exists.
        b.w.hooks().closeAllSheets = {};
    }

    void explorerRefusesADiskWithAnotherLabel()
    {
        Browser b(ctx);
        // D1 lies on the volume with letter C. The default hooks give two different labels, so the
        // command stops at that check.
        b.w.z_Explorer("D1", true);
        QCOMPARE(b.prompt.messages.size(), 1);
        QCOMPARE(b.prompt.messages[0].text, QString("the disk (C:) doesn't match with the file one"));
        QCOMPARE(b.prompt.messages[0].title, QString("Explorer"));
    }

    void explorerRefusesAFolderThatIsNotOnTheDisk()
    {
        // Declared before the window because the hook below refers to it.
        QTemporaryDir disk; // the drive's root, without the recorded WINDOWS folder
        BrowserHooks hooks = allHooks();
        // Matching labels let the command get past the first check and reach the one for the
        // folder.
        hooks.storedLabel = [](const QString &) { return QString("LABEL"); };
        hooks.driveFolder = [&disk](QChar) { return disk.path(); };
        Browser b(ctx, true, hooks);
        b.w.z_Explorer("D1", true);
        QCOMPARE(b.prompt.messages.size(), 1);
        // The folder's path in the catalogue is put behind the drive's root, and the message names
        // the full path that was not found.
        QCOMPARE(b.prompt.messages[0].text, LoadText(text::ExplorerNotAFolder).arg(disk.path() + "/WINDOWS"));
        QCOMPARE(b.prompt.messages[0].title, QString("Explorer"));
    }

    void propertiesAndSearchDispatchByKey()
    {
        Browser b(ctx);
        b.w.View_Property(QString()); // nothing selected yet: nothing happens
        b.w.View_Property("Main");
        b.w.Util_Search("Main");
        b.w.Util_Search("V20");
        b.w.button("Find")->trigger();
        // The empty key left no entry. The root searches with id 0, V20 with 0x20 = 32, and the
        // Find button uses the current key, which is still the root.
        QCOMPARE(g_calls, (QStringList{"property Main", "search 0", "search 32", "search 0"}));
        b.w.action("Util_Options")->trigger();
        QCOMPARE(g_calls.last(), QString("options"));
    }
};

// This file has a main() of its own and so is built as a separate test program.
QTEST_MAIN(BrowserWindowTest)
#include "BrowserWindowTest.moc"
