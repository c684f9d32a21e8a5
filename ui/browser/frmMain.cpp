/*
 * Runs the browser's main window: a tree of volumes and folders beside a list that shows a node's
 * contents in one of four view modes. Menus come from a static table, and the menu items, toolbar
 * buttons and filtered events end in the same few command methods. What needs another window goes
 * through a hook, and setCmd keeps such a command disabled while its hook is empty. Keys tie the
 * parts together: the first letter (M, V, D or L) decides which popup and which commands apply.
 * Widgets are placed by hand in z_Relayout, and closing the window stores the settings once.
 */
#include "ui/browser/frmMain.h"

#include "core/app/AppContext.h"
#include "core/catalogue/BrowserKeys.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "ui/browser/BrowserLayout.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/browser/ReportCellDelegate.h"
#include "ui/common/BrowserIcons.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"
#include "ui/dialogs/HelpWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QWhatsThis>
#include <span>

namespace korvane {

namespace {

// Every item of the icon views takes its whole grid cell, so a long name wraps under its
// icon instead of being cut to the icon's width (the view measures one item for all).
class GridCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QListView *>(option.widget);
        // In list mode, or without a grid, the standard hint applies. In icon mode a grid of 96 by
        // 70 pixels gives a hint of 92 by 66.
        if (view && view->viewMode() == QListView::IconMode && view->gridSize().isValid())
            return view->gridSize() - QSize(4, 4);
        return QStyledItemDelegate::sizeHint(option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto *view = qobject_cast<const QListView *>(option->widget);
        // Top alignment makes names of one line and of two lines start at the same height under
        // their icons.
        if (view && view->viewMode() == QListView::IconMode)
            option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    }
};

} // namespace

namespace {

// Gives a caption made of digits, such as "215" for text 215. prepareWindow reads the number back
// with captionNumber and puts the real text in its place.
QString designText(int number) { return QString::number(number); }

// Makes a sunken frame with a label inside and hands the label back through `label`. Qt parents
// own both: the label belongs to the frame, the frame to `parent`. The width of 100 is
// provisional, but z_Relayout reads the height set here as the height of the headers and status
// panes.
QFrame *makeBox(QWidget *parent, const char *name, QLabel **label)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QLatin1String(name));
    box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    box->setLineWidth(1);
    box->resize(100, designPixels(20));
    *label = new QLabel(box);
    (*label)->setTextFormat(Qt::PlainText); // "&" shows as itself
    (*label)->setAttribute(Qt::WA_TranslucentBackground);
    return box;
}

} // namespace

frmMain::frmMain(AppContext &ctx, BrowserHooks hooks, QWidget *parent)
    : QMainWindow(parent), m_ctx(ctx), m_hooks(std::move(hooks)), m_files(&ctx.catalogue())
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(applicationIcon());
    setAcceptDrops(true); // a catalogue file dropped on the window opens
    // exec returns only when the popup has closed. treeRightClick and listRightClick count on
    // this, as they take back their marking right after showPopup; a replacement that returns
    // earlier would end the marking too soon.
    m_popupRunner = [](QMenu *menu, const QPoint &at) { menu->exec(at); };
    // The order matters: buildToolbar fills the m_tBar made by buildWidgets, and prepareWindow
    // translates the captions that the steps before it have created.
    buildWidgets();
    buildMenus();
    buildToolbar();
    prepareWindow();
    const Catalogue *catalogue = &ctx.catalogue();
    connect(catalogue, &Catalogue::volumeAdded, this, &frmMain::volumeRecorded);
    connect(catalogue, &Catalogue::volumeReplaced, this, &frmMain::volumeRecorded);
    connect(catalogue, &Catalogue::volumeRenamed, this, &frmMain::volumeRenamed);
    connect(catalogue, &Catalogue::volumeDeleted, this, &frmMain::volumeDeleted);
}

frmMain::~frmMain()
{
    // Final release: the catalogue goes first, then what the windows held.
    stopListing();
    // The teardown goes from the user to the used: the listing stops, the rows go, then the
    // source, and the catalogue is closed last, so that nothing shown still depends on a closed
    // file.
    m_listModel->clearRows();
    m_source.reset();
    if (m_files)
        m_files->close();
}

// Creates the child widgets, names them and connects their signals. No Qt layout manages the
// children of m_client, so their positions come from z_Relayout alone.
void frmMain::buildWidgets()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);

    m_toolbarPic = new QFrame(m_client);
    m_toolbarPic->setObjectName(QStringLiteral("ToolbarPic"));
    // White strip with a grey top row: an etched line under the menu bar.
    m_toolbarPic->setStyleSheet(
        QStringLiteral("QFrame#ToolbarPic { background: #ffffff; border-top: 1px solid #808080; }"));

    m_tBar = new QToolBar(m_client);
    m_tBar->setObjectName(QStringLiteral("tBar"));
    m_tBar->setMovable(false);
    m_tBar->setFloatable(false);
    m_tBar->setIconSize(QSize(22, 22));

    m_treeHeader = makeBox(m_client, "TreeHeader", &m_lblTree);
    m_listHeader = makeBox(m_client, "ListHeader", &m_lblList);
    m_treeStatus = makeBox(m_client, "TreeStatus", &m_panel[0]);
    m_listStatus = makeBox(m_client, "ListStatus", &m_panel[1]);
    m_lblTree->setObjectName(QStringLiteral("lblTree"));
    m_lblList->setObjectName(QStringLiteral("lblList"));
    m_panel[0]->setObjectName(QStringLiteral("Panel_0")); // the names SBarText looks for
    m_panel[1]->setObjectName(QStringLiteral("Panel_1"));

    m_splitter = new QWidget(m_client);
    m_splitter->setObjectName(QStringLiteral("Splitter"));
    m_splitter->setCursor(Qt::SplitHCursor);
    m_splitter->setAutoFillBackground(true);
    // The splitter is a plain widget, not a QSplitter. Its mouse events reach splitterEvent
    // through this filter.
    m_splitter->installEventFilter(this);

    m_treeModel = new BrowserTreeModel(this);
    m_tree = new QTreeView(m_client);
    m_tree->setObjectName(QStringLiteral("Tree"));
    m_tree->setModel(m_treeModel);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setExpandsOnDoubleClick(true);
    m_tree->installEventFilter(this);
    // The view and its viewport both need the filter: focus and key events go to the view, mouse
    // events to the viewport.
    m_tree->viewport()->installEventFilter(this);

    m_listModel = new BrowserListModel(this);
    m_list = new QStackedWidget(m_client);
    m_list->setObjectName(QStringLiteral("List"));
    m_iconView = new QListView(m_list);
    m_iconView->setObjectName(QStringLiteral("ListIcons"));
    m_iconView->setModel(m_listModel);
    m_iconView->setUniformItemSizes(true);
    m_iconView->setItemDelegate(new GridCellDelegate(m_iconView));
    // In batched mode the view lays out 2000 items at a time and handles events in between, so a
    // long list does not block the window.
    m_iconView->setLayoutMode(QListView::Batched);
    m_iconView->setBatchSize(2000);
    m_iconView->setWrapping(true);
    m_iconView->setResizeMode(QListView::Adjust);
    m_iconView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_iconView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_iconView->setDragEnabled(false);
    m_reportView = new QTreeView(m_list);
    m_reportView->setObjectName(QStringLiteral("ListReport"));
    m_reportView->setModel(m_listModel);
    m_reportView->setItemDelegate(new ReportCellDelegate(m_reportView));
    // Has to follow setModel, which gives a view a new selection model and would undo the sharing.
    // It works because both views show the same model.
    m_reportView->setSelectionModel(m_iconView->selectionModel()); // one selection, two views
    m_reportView->setRootIsDecorated(false);
    m_reportView->setItemsExpandable(false);
    m_reportView->setUniformRowHeights(true);
    m_reportView->setSortingEnabled(false); // the order is the stored query's
    m_reportView->setAllColumnsShowFocus(true);
    m_reportView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_reportView->header()->setSectionsClickable(true);
    m_reportView->header()->setSectionsMovable(false);
    m_reportView->header()->setStretchLastSection(false);
    m_reportView->header()->setMinimumSectionSize(1); // stored widths go down to 1
    m_list->addWidget(m_iconView);
    m_list->addWidget(m_reportView);
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(m_iconView), static_cast<QAbstractItemView *>(m_reportView)}) {
        v->installEventFilter(this);
        v->viewport()->installEventFilter(this);
        connect(v, &QAbstractItemView::clicked, this, [this] { z_Refresh(); });
    }
    // One connection serves both views, as they share this selection model. A change of row while
    // another control is active leaves the commands as they are.
    connect(m_iconView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (activeControl() == Active::List)
            z_Refresh();
    });
    m_widthFlush = new QTimer(this);
    m_widthFlush->setSingleShot(true);
    // Starting the timer again within 250 ms postpones the sync, so a burst of starts ends in a
    // single one.
    m_widthFlush->setInterval(250);
    connect(m_widthFlush, &QTimer::timeout, this, [this] {
        if (m_widthStore)
            m_widthStore->sync();
    });
    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    // An interval of 0 fires once the waiting events are handled, so readListingOn runs between
    // events and the window keeps reacting.
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, [this] { readListingOn(); });
    // Both bars are watched because the mode with small icons in columns scrolls sideways. The
    // test for a value above 0 matters for a bar with nothing to scroll: its maximum is 0, and its
    // resting value would count as the end.
    for (QAbstractScrollArea *v :
         {static_cast<QAbstractScrollArea *>(m_iconView), static_cast<QAbstractScrollArea *>(m_reportView)})
        for (QScrollBar *bar : {v->verticalScrollBar(), v->horizontalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
                // Scrolled to the end of the rows read so far: the end is the last row.
                if (m_load && value > 0 && value == bar->maximum())
                    finishListing();
            });
    // Header sections count from 0, columnClick from 1: the first section calls columnClick(1),
    // the same as the menu item Reorg_By1.
    connect(m_reportView->header(), &QHeaderView::sectionClicked, this,
            [this](int logical) { columnClick(logical + 1); });

    // The selected picture follows every change of the current node, but treeNodeClick is held
    // back while m_selecting is set or when no node is current.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        m_treeModel->setSelectedKey(m_treeModel->keyOf(current));
        if (!m_selecting && current.isValid())
            treeNodeClick(current);
    });
    // Covers a click on the node that is already current, which changes nothing and so emits no
    // currentChanged. A click on another node can reach treeNodeClick twice, first through the
    // change and then through this signal.
    connect(m_tree, &QTreeView::clicked, this, [this](const QModelIndex &i) { treeNodeClick(i); });
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex &i) { z_LoadNode(i); });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &n) {
        // A collapsed node takes the selection from a hidden descendant.
        const QModelIndex sel = selectedNode();
        // Climbs from the parent of the selected node, so the collapsed node itself does not count
        // as its own descendant.
        for (QModelIndex p = sel.parent(); p.isValid(); p = p.parent())
            if (p == n) {
                selectTreeNode(n);
                break;
            }
        // A collapse elsewhere in the tree leaves the list alone. When the selection ends up on
        // the collapsed node, the list is filled only if it shows another key, which saves a
        // second read.
        if (selectedNode() != n)
            return;
        if (m_treeModel->keyOf(n) != m_shownKey)
            runFill([&] { z_FillList(m_treeModel->keyOf(n)); });
        z_Refresh();
    });

    // Context help: a click in what's-this mode opens the help page of the control.
    m_tree->setProperty("helpTopic", QStringLiteral("tree"));
    // Set on the stack for both views inside it: eventFilter climbs from the view to the first
    // parent that has a topic.
    m_list->setProperty("helpTopic", QStringLiteral("list"));
    m_tBar->setProperty("helpTopic", QStringLiteral("toolbar"));
    m_splitter->setProperty("helpTopic", QStringLiteral("window"));
    // The tree and the two list views already have this filter. Qt keeps one entry per filter
    // object, so installing it again does not deliver their events twice.
    for (QWidget *w :
         {static_cast<QWidget *>(m_tree), static_cast<QWidget *>(m_iconView), static_cast<QWidget *>(m_reportView),
          static_cast<QWidget *>(m_tBar), static_cast<QWidget *>(m_treeHeader), static_cast<QWidget *>(m_listHeader),
          static_cast<QWidget *>(m_treeStatus), static_cast<QWidget *>(m_listStatus)})
        w->installEventFilter(this);
    m_treeHeader->setProperty("helpTopic", QStringLiteral("window"));
    m_listHeader->setProperty("helpTopic", QStringLiteral("window"));
    m_treeStatus->setProperty("helpTopic", QStringLiteral("window"));
    m_listStatus->setProperty("helpTopic", QStringLiteral("window"));
}

// ---- Menus -------------------------------------------------------------------------------

namespace {

// This wrapper and the three after it test their hook before the call, so a command with an empty
// hook does nothing even if it is triggered.
void volAdd(frmMain &w)
{
    if (w.hooks().volAdd)
        w.hooks().volAdd(w);
}
// The key goes by reference, as the command may move the selection it names.
void volDelete(frmMain &w, const QString &key)
{
    if (w.hooks().volDelete)
        w.hooks().volDelete(w, key);
}
void volUpdate(frmMain &w, const QString &key)
{
    if (w.hooks().volUpdate)
        w.hooks().volUpdate(w, key);
}
void volRename(frmMain &w, const QString &key)
{
    if (w.hooks().volRename)
        w.hooks().volRename(w, key);
}

} // namespace

// The menu bar, its submenu and the popups, item by item in their order. Every item, a
// separator too, gets an object name; its text is a text number until TranslateForm.
struct frmMain::MenuTable {
    enum Flag : unsigned {
        Checkable = 1, // shows a check mark...
        Checked = 2,   // ...from the start
        ViewMode = 4,  // one of the four exclusive view modes, drawn with a radio bullet
        Default = 8,   // the menu's default item, in bold
        OwnMark = 16,  // a click leaves the mark as it was: the command sets it
    };
    // The other window an item needs: without its hook the item stays disabled.
    enum class Needs {
        Nothing,
        VolAdd,
        VolAddFolder,
        VolDelete,
        VolUpdate,
        VolRename,
        Export,
        Search,
        Duplicates,
        SingleCopies,
        Property,
        Options,
        Explorer
    };
    // What enables the item: nothing disables it; z_GeneEnabled, with the file state; the
    // same, whatever the file state (applyAvailability); rules of its own, by its name.
    enum class Enabled { Always, WithFile, WithHook, ByName };

    struct Menu;
    struct Item {
        const char *name;
        int text = 0; // 0: a separator
        unsigned flags = 0;
        QKeyCombination key = {};
        int picture = 0; // the toolbar's picture of the same command, 0 for none
        Needs needs = Needs::Nothing;
        Enabled enabled = Enabled::Always;
        // A plain function pointer, so the lambdas in the tables cannot capture anything; all they
        // need has to come through the window.
        void (*run)(frmMain &) = nullptr;
        // addItem looks at this first. The item then becomes the action of that menu, with the
        // menu's title as its caption.
        const Menu *submenu = nullptr;
    };
    // A menu with a text title goes in the menu bar; a popup's title is its name.
    struct Menu {
        const char *objectName;
        int bar;   // index in m_bar; -1 for a submenu
        int title; // text number; 0 for a popup
        const char *popupTitle;
        // A view of one of the static tables, not a copy, so the array has to live as long as the
        // Menu.
        std::span<const Item> items;
    };

    static const Item file[], view[], reorg[], util[], help[], inMain[], inVolume[], inRep[], inFile[];
    static const Menu reorgMenu;
    static const Menu menus[];

    static bool hookPresent(const BrowserHooks &h, Needs needs);
    static QMenu *build(frmMain &w, const Menu &m);
    static void addItem(frmMain &w, QMenu *menu, const Item &item);
};

// Commands on a volume take m_currentKey here, while the popups take m_popupKey. File_VolUpdate is
// ByName because a file and a hook are not enough for it: the update setting counts too, so
// z_GeneEnabled, z_UpdateEnabled and applySelectionRules set it by name. File_VolAddFolder calls
// its hook without a test and so depends on setCmd keeping it disabled while the hook is empty.
const frmMain::MenuTable::Item frmMain::MenuTable::file[] = {
    {.name = "File_New",
     .text = text::MenuFileNew,
     .key = Qt::CTRL | Qt::Key_N,
     .picture = 1,
     .run = [](frmMain &w) { w.File_New(); }},
    {.name = "File_Open",
     .text = text::MenuFileOpen,
     .flags = Default,
     .key = Qt::CTRL | Qt::Key_O,
     .picture = 2,
     .run = [](frmMain &w) { w.File_Open(); }},
    {.name = "File_SepOpen"},
    {.name = "File_VolAdd",
     .text = text::MenuVolAdd,
     .picture = 23,
     .needs = Needs::VolAdd,
     .enabled = Enabled::WithFile,
     .run = volAdd},
    {.name = "File_VolAddFolder",
     .text = text::MenuVolAddFolder,
     .needs = Needs::VolAddFolder,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { w.hooks().volAddFolder(w, QString()); }},
    {.name = "File_VolDelete",
     .text = text::MenuVolDelete,
     .key = Qt::Key_Delete,
     .picture = 22,
     .needs = Needs::VolDelete,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { volDelete(w, w.m_currentKey); }},
    {.name = "File_VolUpdate",
     .text = text::MenuVolUpdate,
     .needs = Needs::VolUpdate,
     .enabled = Enabled::ByName,
     .run = [](frmMain &w) { volUpdate(w, w.m_currentKey); }},
    {.name = "File_VolRename",
     .text = text::MenuVolRename,
     .key = Qt::Key_F2,
     .needs = Needs::VolRename,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { volRename(w, w.m_currentKey); }},
    {.name = "File_SepVolumes"},
    {.name = "File_Export",
     .text = text::MenuFileExport,
     .needs = Needs::Export,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { w.File_Export(); }},
    {.name = "File_SepExport"},
    {.name = "File_Exit",
     .text = text::MenuFileExit,
     .key = Qt::CTRL | Qt::Key_Q,
     .picture = 4,
     .run = [](frmMain &w) { w.close(); }},
};

// The two bar items pass the opposite of the stored setting, not the mark that the click has just
// changed. z_ShowToolbar and z_ShowStatusBar then set the mark from the same value, so the setting
// and the mark cannot drift apart. The four modes pass 0 to 3, the numbers z_SetView expects.
const frmMain::MenuTable::Item frmMain::MenuTable::view[] = {
    {.name = "View_Toolbar",
     .text = text::MenuViewToolbar,
     .flags = Checkable | Checked,
     .run = [](frmMain &w) { w.z_ShowToolbar(!w.m_ctx.state.settings.toolBarVisible); }},
    {.name = "View_StatusBar",
     .text = text::MenuViewStatusBar,
     .flags = Checkable | Checked,
     .run = [](frmMain &w) { w.z_ShowStatusBar(!w.m_ctx.state.settings.statusVisible); }},
    {.name = "View_SepBars"},
    {.name = "View_LargeIcon",
     .text = text::MenuViewLargeIcon,
     .flags = Checkable | ViewMode,
     .picture = 13,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { w.z_SetView(0); }},
    {.name = "View_SmallIcon",
     .text = text::MenuViewSmallIcon,
     .flags = Checkable | ViewMode,
     .picture = 14,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { w.z_SetView(1); }},
    {.name = "View_List",
     .text = text::MenuViewList,
     .flags = Checkable | ViewMode,
     .picture = 15,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { w.z_SetView(2); }},
    {.name = "View_Report",
     .text = text::MenuViewReport,
     .flags = Checkable | ViewMode,
     .picture = 16,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { w.z_SetView(3); }},
    {.name = "View_SepModes"},
    {.name = "View_Arrange", .text = text::MenuViewArrange, .enabled = Enabled::WithFile, .submenu = &reorgMenu},
    {.name = "View_SepArrange"},
    {.name = "View_Property",
     .text = text::MenuProperties,
     .picture = 19,
     .needs = Needs::Property,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { w.View_Property(w.m_currentKey); }},
};

// Sorting by a column of the list; the items' texts are set when the list changes level.
const frmMain::MenuTable::Item frmMain::MenuTable::reorg[] = {
    {.name = "Reorg_By1",
     .text = text::SortBy,
     .flags = Checkable | OwnMark,
     .run = [](frmMain &w) { w.columnClick(1); }},
    {.name = "Reorg_By2",
     .text = text::SortBy,
     .flags = Checkable | OwnMark,
     .run = [](frmMain &w) { w.columnClick(2); }},
    {.name = "Reorg_By3",
     .text = text::SortBy,
     .flags = Checkable | OwnMark,
     .run = [](frmMain &w) { w.columnClick(3); }},
    {.name = "Reorg_By4",
     .text = text::SortBy,
     .flags = Checkable | OwnMark,
     .run = [](frmMain &w) { w.columnClick(4); }},
    {.name = "Reorg_By5",
     .text = text::SortBy,
     .flags = Checkable | OwnMark,
     .run = [](frmMain &w) { w.columnClick(5); }},
    {.name = "Reorg_SepColumns"},
    {.name = "Reorg_Auto",
     .text = text::MenuArrangeAuto,
     .flags = Checkable | Checked,
     .enabled = Enabled::ByName,
     .run = [](frmMain &w) { w.z_SetArrange(w.action("Reorg_Auto")->isChecked() ? 2 : 0); }},
};

// Util_Duplicates and Util_SingleCopies call their hooks directly, so they too rely on being
// disabled while the hook is empty. Util_Options is WithHook and so stays usable with no file
// open.
const frmMain::MenuTable::Item frmMain::MenuTable::util[] = {
    {.name = "Util_Search",
     .text = text::MenuSearch,
     .key = Qt::CTRL | Qt::Key_F,
     .picture = 17,
     .needs = Needs::Search,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { w.Util_Search(kRootKey); }},
    {.name = "Util_Duplicates",
     .text = text::MenuFindDuplicates,
     .needs = Needs::Duplicates,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { w.hooks().showDuplicates(w); }},
    {.name = "Util_SingleCopies",
     .text = text::MenuSingleCopies,
     .needs = Needs::SingleCopies,
     .enabled = Enabled::WithFile,
     .run =
         [](frmMain &w) {
             // Only a volume key passes its id; with the root, a folder or nothing selected, the
             // hook gets 0.
             const QString k = w.currentKey();
             w.hooks().showSingleCopies(w, k.startsWith(u'V') ? keyId(k) : 0);
         }},
    {.name = "Util_Compact",
     .text = text::MenuCompact,
     .enabled = Enabled::WithFile,
     .run = [](frmMain &w) { w.Util_Compact(); }},
    {.name = "Util_SepCompact"},
    {.name = "Util_Options",
     .text = text::MenuOptions,
     .needs = Needs::Options,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.Util_Options(); }},
};

const frmMain::MenuTable::Item frmMain::MenuTable::help[] = {
    {.name = "Help_Sommaire",
     .text = text::MenuHelpContents,
     .key = Qt::SHIFT | Qt::Key_F1,
     .picture = 24,
     .run = [](frmMain &w) { w.Help_Sommaire(); }},
    {.name = "Help_Search",
     .text = text::MenuHelpSearch,
     .key = Qt::CTRL | Qt::Key_F1,
     .run = [](frmMain &w) { w.Help_Search(); }},
    {.name = "Help_SepSearch"},
    {.name = "Help_About", .text = text::MenuHelpAbout, .run = [](frmMain &w) { w.Help_About(); }},
};

// The popups act on the key under the pointer.
const frmMain::MenuTable::Item frmMain::MenuTable::inMain[] = {
    {.name = "InMain_Search",
     .text = text::MenuSearch,
     .flags = Default,
     .needs = Needs::Search,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.Util_Search(kRootKey); }},
    {.name = "InMain_SepSearch"},
    {.name = "InMain_VolAdd",
     .text = text::MenuVolAdd,
     .needs = Needs::VolAdd,
     .enabled = Enabled::WithHook,
     .run = volAdd},
    {.name = "InMain_SepVolAdd"},
    {.name = "InMain_Property",
     .text = text::MenuProperties,
     .needs = Needs::Property,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.View_Property(w.m_popupKey); }},
};

// This popup opens only over an existing volume, so its items depend on their hooks and not on the
// file state. InVol_VolUpdate also follows the update setting and is therefore set by name. The
// two Explorer items differ only in the flag they pass to z_Explorer.
const frmMain::MenuTable::Item frmMain::MenuTable::inVolume[] = {
    {.name = "InVol_Search",
     .text = text::MenuSearch,
     .needs = Needs::Search,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.Util_Search(w.m_popupKey); }},
    {.name = "InVol_Explorer",
     .text = text::MenuExplorer,
     .needs = Needs::Explorer,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.z_Explorer(w.m_popupKey, true); }},
    {.name = "InVol_Open",
     .text = text::MenuExplorerOpen,
     .needs = Needs::Explorer,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.z_Explorer(w.m_popupKey, false); }},
    {.name = "InVol_CopyPath", .text = text::MenuCopyPath, .run = [](frmMain &w) { w.copyPath(w.m_popupKey); }},
    {.name = "InVol_SepExplorer"},
    {.name = "InVol_VolDelete",
     .text = text::MenuPopupDelete,
     .needs = Needs::VolDelete,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { volDelete(w, w.m_popupKey); }},
    {.name = "InVol_VolUpdate",
     .text = text::MenuPopupUpdate,
     .needs = Needs::VolUpdate,
     .enabled = Enabled::ByName,
     .run = [](frmMain &w) { volUpdate(w, w.m_popupKey); }},
    {.name = "InVol_VolRename",
     .text = text::MenuPopupRename,
     .needs = Needs::VolRename,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { volRename(w, w.m_popupKey); }},
    {.name = "InVol_SepVolume"},
    {.name = "InVol_Property",
     .text = text::MenuProperties,
     .flags = Default,
     .needs = Needs::Property,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.View_Property(w.m_popupKey); }},
};

const frmMain::MenuTable::Item frmMain::MenuTable::inRep[] = {
    {.name = "InRep_Explorer",
     .text = text::MenuExplorer,
     .needs = Needs::Explorer,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.z_Explorer(w.m_popupKey, true); }},
    {.name = "InRep_Open",
     .text = text::MenuExplorerOpen,
     .needs = Needs::Explorer,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.z_Explorer(w.m_popupKey, false); }},
    {.name = "InRep_CopyPath", .text = text::MenuCopyPath, .run = [](frmMain &w) { w.copyPath(w.m_popupKey); }},
    {.name = "InRep_OpenFolder",
     .text = text::MenuOpenFolder,
     .run = [](frmMain &w) { w.openContainingFolder(w.m_popupKey); }},
    {.name = "InRep_SepExplorer"},
    {.name = "InRep_Property",
     .text = text::MenuProperties,
     .flags = Default,
     .needs = Needs::Property,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.View_Property(w.m_popupKey); }},
};

// InFile_OpenFolder is shown or hidden by listRightClick each time, depending on whether
// connectedPath finds the entry on a disk.
const frmMain::MenuTable::Item frmMain::MenuTable::inFile[] = {
    {.name = "InFile_CopyPath", .text = text::MenuCopyPath, .run = [](frmMain &w) { w.copyPath(w.m_popupKey); }},
    {.name = "InFile_OpenFolder",
     .text = text::MenuOpenFolder,
     .run = [](frmMain &w) { w.openContainingFolder(w.m_popupKey); }},
    {.name = "InFile_SepPath"},
    {.name = "InFile_Property",
     .text = text::MenuProperties,
     .flags = Default,
     .needs = Needs::Property,
     .enabled = Enabled::WithHook,
     .run = [](frmMain &w) { w.View_Property(w.m_popupKey); }},
};

// Kept out of `menus` because addItem builds it on meeting View_Arrange. Listed there as well, it
// would be built twice and its item names would collide in m_actions.
const frmMain::MenuTable::Menu frmMain::MenuTable::reorgMenu = {"mnuReorg", -1, text::MenuViewArrange, nullptr, reorg};

// buildMenus follows this order, so it is also the order of the titles in the menu bar. The last
// four have title 0 and are only kept in m_bar, to be opened as popups.
const frmMain::MenuTable::Menu frmMain::MenuTable::menus[] = {
    {"mnuBar100", BarFile, text::MenuFile, nullptr, file},
    {"mnuBar400", BarView, text::MenuView, nullptr, view},
    {"mnuBar500", BarUtil, text::MenuTools, nullptr, util},
    {"mnuBar900", BarHelp, text::MenuHelp, nullptr, help},
    {"mnuBar1100", BarInMain, 0, "InMain", inMain},
    {"mnuBar1200", BarInVolume, 0, "InVolume", inVolume},
    {"mnuBar1300", BarInRep, 0, "InRep", inRep},
    {"mnuBar1400", BarInFile, 0, "InFile", inFile},
};

// Tells whether the command behind `needs` can run now. Export and Explorer ask the hooks' own
// canExport and canExplore instead of testing a single function. The switch has no default, so a
// compiler can warn when a new value of Needs is not handled.
bool frmMain::MenuTable::hookPresent(const BrowserHooks &h, Needs needs)
{
    switch (needs) {
    case Needs::Nothing: return true;
    case Needs::VolAdd: return bool(h.volAdd);
    case Needs::VolAddFolder: return bool(h.volAddFolder);
    case Needs::VolDelete: return bool(h.volDelete);
    case Needs::VolUpdate: return bool(h.volUpdate);
    case Needs::VolRename: return bool(h.volRename);
    case Needs::Export: return h.canExport();
    case Needs::Search: return bool(h.showSearch);
    case Needs::Duplicates: return bool(h.showDuplicates);
    case Needs::SingleCopies: return bool(h.showSingleCopies);
    case Needs::Property: return bool(h.showProperty);
    case Needs::Options: return bool(h.showOptions);
    case Needs::Explorer: return h.canExplore();
    }
    return true;
}

// Makes one menu with all its items. The window owns it, also when it is a popup that is not in
// the menu bar. A title is either a text number or, for a popup, its plain name.
QMenu *frmMain::MenuTable::build(frmMain &w, const Menu &m)
{
    auto *menu = new QMenu(m.title ? designText(m.title) : QString::fromLatin1(m.popupTitle), &w);
    menu->setObjectName(QLatin1String(m.objectName));
    for (const Item &item : m.items)
        addItem(w, menu, item);
    return menu;
}

// Turns one table row into an action and registers it: by name in m_actions, with its hook test in
// m_available, and in the list that decides how it is enabled. Through View_Arrange it calls build
// again for the submenu. m_viewGroup has to exist before the first item with the ViewMode flag
// arrives.
void frmMain::MenuTable::addItem(frmMain &w, QMenu *menu, const Item &item)
{
    QAction *a = nullptr;
    if (item.submenu) {
        a = menu->addMenu(build(w, *item.submenu));
    } else if (item.text == 0) {
        a = menu->addSeparator();
    } else {
        a = new QAction(designText(item.text), menu);
        menu->addAction(a);
    }
    // Separators are named too, as other code looks them up: buildMenus inserts the recent files
    // before File_SepOpen, and listRightClick hides View_SepBars.
    a->setObjectName(QLatin1String(item.name));
    // Names have to be unique over all menus, since a second insert would replace the first action
    // in m_actions. The check runs in debug builds only.
    Q_ASSERT_X(!w.m_actions.contains(a->objectName()), "frmMain menus", item.name);
    w.m_actions.insert(a->objectName(), a);
    if (item.run) {
        const bool ownMark = item.flags & OwnMark;
        QObject::connect(a, &QAction::triggered, &w, [&w, a, run = item.run, ownMark](bool checked) {
            // Qt changes the mark of a checkable action before it emits triggered, so `checked` is
            // already the new state and its opposite restores the old one. setChecked does not
            // emit triggered, so this does not call itself.
            if (ownMark)
                a->setChecked(!checked);
            run(w);
        });
    }
    // A default QKeyCombination holds Key_unknown, which stands here for no shortcut.
    if (item.key.key() != Qt::Key_unknown)
        a->setShortcut(QKeySequence(item.key));
    if (item.picture)
        a->setIcon(barIcon(item.picture));
    if (item.flags & Checkable)
        a->setCheckable(true);
    if (item.flags & Checked)
        a->setChecked(true);
    if (item.flags & ViewMode)
        w.m_viewGroup->addAction(a);
    // How a menu shows its default action is up to the style, so the bold font is also set on the
    // action itself.
    if (item.flags & Default) {
        menu->setDefaultAction(a);
        QFont bold = a->font();
        bold.setBold(true);
        a->setFont(bold);
    }
    // The test reads m_hooks when it is called, not now, so setCmd sees the hooks as they are at
    // that moment.
    if (item.needs != Needs::Nothing)
        w.m_available.insert(a, [&w, needs = item.needs] { return hookPresent(w.m_hooks, needs); });
    // Items marked Always or ByName enter neither list: the first stay enabled, the others are set
    // by name.
    if (item.enabled == Enabled::WithFile)
        w.m_fileItems.append(a);
    else if (item.enabled == Enabled::WithHook)
        w.m_hookItems.append(a);
}

void frmMain::buildMenus()
{
    QMenuBar *bar = menuBar(); // made on first use: before the menus, as a child of the window
    m_viewGroup = new QActionGroup(this);
    // Under this policy a click on the mode already checked clears its mark. The command runs all
    // the same, and z_SetView sets the mark again.
    m_viewGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const MenuTable::Menu &m : MenuTable::menus) {
        QMenu *menu = MenuTable::build(*this, m);
        m_bar.insert(m.bar, menu);
        if (m.title)
            bar->addMenu(menu);
    }
    // The recent catalogues, under Open.
    m_recentMenu = new QMenu(designText(text::MenuFileRecent), this);
    m_recentMenu->setObjectName(QStringLiteral("mnuRecent"));
    QAction *recent = m_bar.value(BarFile)->insertMenu(action("File_SepOpen"), m_recentMenu);
    recent->setObjectName(QStringLiteral("File_Recent"));
    // addItem did not make this action, so it is entered by hand. This has to happen before
    // refreshRecentMenu, which looks it up by name to enable it.
    m_actions.insert(recent->objectName(), recent);
    refreshRecentMenu();
    // Shortcuts of the menus work while the menu bar is the window's.
    for (QAction *act : findChildren<QAction *>())
        if (!act->shortcut().isEmpty())
            addAction(act);
}

void frmMain::buildToolbar()
{
    // One entry of the toolbar; a null key stands for a separator. Buttons with `group` set that
    // follow each other exclude one another.
    struct Button {
        const char *key;
        int text;
        int picture;
        bool group;
    };
    static const Button layout[] = {
        {"New", text::TipNew, 1, false},
        {"Open", text::TipOpen, 2, false},
        {nullptr, 0, 0, false},
        {"Quit", text::TipExit, 4, false},
        {nullptr, 0, 0, false},
        {"Add", text::TipVolAdd, 23, false},
        {"Del", text::TipVolDelete, 22, false},
        {nullptr, 0, 0, false},
        {"Find", text::TipSearch, 17, false},
        {"Property", text::TipProperties, 19, false},
        {nullptr, 0, 0, false},
        {"Up", text::TipUp, 18, false},
        {nullptr, 0, 0, false},
        {"lstIcon", text::TipLargeIcons, 13, true},
        {"lstSmallIcon", text::TipSmallIconsInRows, 14, true},
        {"lstList", text::TipSmallIconsInColumns, 15, true},
        {"lstReport", text::TipReport, 16, true},
        {nullptr, 0, 0, false},
        {"Asc", text::TipSortAscending, 20, true},
        {"Desc", text::TipSortDescending, 21, true},
        {nullptr, 0, 0, false},
        {"Context", text::TipContextHelp, 7, false},
        {"Help", text::TipHelp, 24, false},
    };
    QActionGroup *group = nullptr;
    BrowserHooks &h = m_hooks;
    for (const Button &b : layout) {
        if (!b.key) {
            m_tBar->addSeparator();
            // A separator ends the group, so the four view buttons and the pair Asc and Desc each
            // get an exclusive group of their own.
            group = nullptr;
            continue;
        }
        const QString key = QString::fromLatin1(b.key);
        auto *a = new QAction(barIcon(b.picture), designText(b.text), m_tBar);
        a->setObjectName(key);
        a->setToolTip(designText(b.text));
        a->setStatusTip(designText(b.text));
        if (b.group) {
            if (!group) {
                group = new QActionGroup(m_tBar);
                group->setExclusive(true);
            }
            a->setCheckable(true);
            group->addAction(a);
        }
        m_tBar->addAction(a);
        m_buttons.insert(key, a);
        connect(a, &QAction::triggered, this, [this, key] { onButton(key); });
    }
    // Up one level from the keyboard too, also while the toolbar is hidden.
    QAction *up = m_buttons.value(QStringLiteral("Up"));
    up->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)});
    addAction(up);
    // F5 has no menu item and works as an action of the window alone. It fills the list again from
    // the selected node and does nothing without a selection or an open file.
    auto *refresh = new QAction(this);
    refresh->setObjectName(QStringLiteral("z_RefreshList"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(refresh, &QAction::triggered, this, [this] {
        const QModelIndex node = selectedNode();
        if (node.isValid() && fileOpen())
            runFill([&] { z_FillList(m_treeModel->keyOf(node)); });
    });
    addAction(refresh);
    // `h` refers to the member m_hooks and not to a local copy, so these tests stay valid after
    // the method returns. Buttons not entered here follow the file state alone.
    m_available.insert(m_buttons.value(QStringLiteral("Add")), [&h] { return bool(h.volAdd); });
    m_available.insert(m_buttons.value(QStringLiteral("Del")), [&h] { return bool(h.volDelete); });
    m_available.insert(m_buttons.value(QStringLiteral("Find")), [&h] { return bool(h.showSearch); });
    m_available.insert(m_buttons.value(QStringLiteral("Property")), [&h] { return bool(h.showProperty); });
}

// Runs the command of a toolbar button, found by the name buildToolbar gave it. Most keys lead to
// the methods the menus use, with the same mode numbers 0 to 3; Add and Del call their hooks here
// and so test them first.
void frmMain::onButton(const QString &key)
{
    BrowserHooks &h = m_hooks;
    if (key == u"New")
        File_New();
    else if (key == u"Open")
        File_Open();
    else if (key == u"Quit")
        close();
    else if (key == u"Add") {
        if (h.volAdd)
            h.volAdd(*this);
    } else if (key == u"Del") {
        if (h.volDelete)
            h.volDelete(*this, m_currentKey);
    } else if (key == u"Find")
        Util_Search(kRootKey);
    else if (key == u"Property")
        View_Property(m_currentKey);
    else if (key == u"Up")
        z_GoUp();
    else if (key == u"lstIcon")
        z_SetView(0);
    else if (key == u"lstSmallIcon")
        z_SetView(1);
    else if (key == u"lstList")
        z_SetView(2);
    else if (key == u"lstReport")
        z_SetView(3);
    else if (key == u"Asc")
        z_SetSortSens(true);
    else if (key == u"Desc")
        z_SetSortSens(false);
    else if (key == u"Context") {
        QAction *c = button(key);
        c->setCheckable(true);
        c->setChecked(true);
        QWhatsThis::enterWhatsThisMode();
        c->setChecked(false);
        c->setCheckable(false);
    } else if (key == u"Help")
        Help_Sommaire();
}

void frmMain::prepareWindow()
{
    setWindowTitle(captionFor(m_ctx.state.AppName, QString()));
    TranslateForm(this);
    // Popup titles are names, not texts; translate the menus' own titles by hand.
    for (auto it = m_bar.begin(); it != m_bar.end(); ++it)
        if (const int n = captionNumber(it.value()->title()))
            it.value()->setTitle(LoadText(n));
    // The second pass reaches the menus that m_bar does not hold: the sort submenu and the recent
    // files.
    for (QMenu *m : findChildren<QMenu *>())
        if (const int n = captionNumber(m->title()))
            m->setTitle(LoadText(n));
    m_dragOrigin.reset();
    // Below this the panes, their headers and the status panes would run into each other.
    setMinimumSize(designPixels(400), designPixels(300));
    QPalette pal = m_splitter->palette();
    // The splitter fills its background with the Window role, so that role is what has to change.
    // splitterEvent turns it grey during a drag and sets this colour again at the end.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    m_splitter->setPalette(pal);
    z_Refresh();
}

// Columns count from 1 here, as in columnClick: column 1 is Reorg_By1. The table holds five of
// them.
QAction *frmMain::sortItem(int column) const { return action(QStringLiteral("Reorg_By%1").arg(column)); }

QWidget *frmMain::list() const { return m_list; }

QAbstractItemView *frmMain::listView() const
{
    // Only mode 3 uses the report view; modes 0 to 2 are settings of the same icon view.
    return m_viewMode == 3 ? static_cast<QAbstractItemView *>(m_reportView) : m_iconView;
}

QFrame *frmMain::box(const QString &name) const
{
    for (QFrame *f : {m_treeHeader, m_listHeader, m_treeStatus, m_listStatus})
        if (f->objectName() == name)
            return f;
    return nullptr;
}

void frmMain::refreshRecentMenu()
{
    // Deletes the old entries too, because the menu owns the actions it made with addAction.
    m_recentMenu->clear();
    const QStringList &files = m_ctx.state.settings.recentFiles;
    for (int i = 0; i < files.size(); ++i) {
        // A copy, because `files` refers to the live settings list, which may change before the
        // entry is clicked.
        const QString path = files[i];
        QString shown = QDir::toNativeSeparators(path);
        // A single "&" would be taken as a shortcut mark: "A&B" would show as AB with the B
        // underlined.
        shown.replace(u'&', QStringLiteral("&&"));
        // The number goes in before the path, so a path that itself contains "%1" stays as it is.
        // The digit after "&" serves as the keyboard shortcut.
        QAction *a = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        a->setObjectName(QStringLiteral("File_Recent%1").arg(i + 1));
        connect(a, &QAction::triggered, this, [this, path] { File_Open(path); });
    }
    if (QAction *a = action("File_Recent"))
        a->setEnabled(!files.isEmpty());
}

void frmMain::dragEnterEvent(QDragEnterEvent *event)
{
    // A catalogue file is welcome at any time; a folder needs the add hook and an open source.
    // dropEvent repeats these tests before it acts.
    if (!droppedCatalogue(event->mimeData()).isEmpty()
        || (m_hooks.volAddFolder && m_source && !droppedFolder(event->mimeData()).isEmpty()))
        event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent *event)
{
    // A catalogue file goes first: when a drop holds both a catalogue and a folder, the folder is
    // ignored.
    const QString path = droppedCatalogue(event->mimeData());
    if (path.isEmpty()) {
        // A folder is added as a volume, as File_VolAddFolder does.
        const QString folder = droppedFolder(event->mimeData());
        if (folder.isEmpty() || !m_hooks.volAddFolder || !m_source)
            return;
        event->acceptProposedAction();
        // Queued, like the opening of a file below, so that a dialog from the hook does not hold
        // up the program the folder was dragged from.
        QMetaObject::invokeMethod(
            this, [this, folder] { m_hooks.volAddFolder(*this, folder); }, Qt::QueuedConnection);
        return;
    }
    event->acceptProposedAction();
    // After the drop has finished: opening may ask questions.
    QMetaObject::invokeMethod(
        this, [this, path] { File_Open(path); }, Qt::QueuedConnection);
}

// Returns the first local file whose name ends in .vdb, in upper or lower case, or an empty
// string. Only the name is tested, so the file may still fail to open; further files in the same
// drop are ignored.
QString frmMain::droppedCatalogue(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".vdb"), Qt::CaseInsensitive))
            return url.toLocalFile();
    return {};
}

// Returns the first dropped path that is a folder on disk at this moment, or an empty string.
// Unlike the test for a catalogue, this one asks the file system.
QString frmMain::droppedFolder(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
            return url.toLocalFile();
    return {};
}

// Puts `banner`, which must not be null, above the list; m_client becomes its parent and so its
// owner. setParent hides a widget, so the banner takes up room only once it is shown, and the
// filter installed here then lays the window out again.
void frmMain::setListBanner(QWidget *banner)
{
    m_banner = banner;
    banner->setParent(m_client);
    banner->installEventFilter(this);
    z_Relayout();
}

// Finds where an entry lies by climbing its parent links up to the volume. The result holds the
// volume's id, the entry's own name and the folders from the outermost to the innermost. It is
// empty without a source, for a key that is neither D nor L, or when a link on the way cannot be
// read.
std::optional<frmMain::EntryPlace> frmMain::entryPlace(const QString &key) const
{
    if (!m_source || !(key.startsWith(u'D') || key.startsWith(u'L')))
        return std::nullopt;
    EntryPlace place;
    std::optional<EntryLink> link;
    runFill([&] { link = m_source->entry(keyId(key)); });
    if (!link)
        return std::nullopt;
    place.volId = link->volId;
    place.name = link->name;
    QSet<qint32> seen{keyId(key)}; // a damaged file could hold a loop of parents
    // Parent 0 ends the climb, as the entry then lies directly in the volume. For entry 9 in
    // folder 5 in folder 2, the folders become {5} and then {2, 5}. A parent met before ends it as
    // well, with the folders found so far.
    for (qint32 parent = link->parentId; parent != 0 && !seen.contains(parent);) {
        seen.insert(parent);
        std::optional<EntryLink> up;
        runFill([&] { up = m_source->entry(parent); });
        if (!up)
            return std::nullopt;
        place.folders.prepend({parent, up->name});
        parent = up->parentId;
    }
    return place;
}

// Gives the path as recorded in the catalogue, whether or not the disk is present. Letter D,
// folders A and B and the name c.txt give D:\A\B\c.txt. A volume key takes its path from
// z_GetRepertoire, and an entry that cannot be placed gives an empty string.
QString frmMain::catalogPath(const QString &key) const
{
    if (key.startsWith(u'V'))
        return z_GetRepertoire(key);
    const auto place = entryPlace(key);
    if (!place)
        return {};
    QString letter;
    runFill([&] { letter = m_source->driveLetter(place->volId); });
    QString path = letter + QStringLiteral(":\\");
    for (const auto &folder : place->folders)
        path += folder.second + u'\\';
    return path + place->name;
}

// Finds the entry on a disk that is connected now, or returns an empty string. The catalogue path
// supplies the drive letter, driveFolder turns the letter into a folder, and the rest of the path
// is looked up below it.
QString frmMain::connectedPath(const QString &key) const
{
    const BrowserHooks &h = m_hooks;
    const QString path = catalogPath(key);
    // The first three characters are the letter, the colon and the backslash, which mid(3) cuts
    // off further down; a shorter path has nothing to map.
    if (path.size() < 3 || !h.canExplore())
        return {};
    QString volumeKey = key;
    if (!key.startsWith(u'V')) {
        const auto place = entryPlace(key);
        if (!place)
            return {};
        // Labels are stored per volume, so the key of an entry's volume is needed for the
        // comparison.
        volumeKey = makeKey(u'V', place->volId);
    }
    const QChar letter = path.front();
    const QString mount = h.driveFolder(letter);
    // The letter alone proves little, as another disk may now sit in the same drive. Only a label
    // equal to the stored one lets the search go on.
    if (mount.isEmpty() || h.driveLabel(letter) != h.storedLabel(volumeKey))
        return {};
    // With the drive mounted at /media/x, the path D:\A\c.txt becomes /media/x/A/c.txt.
    const QString real = QDir::cleanPath(QDir(mount).filePath(path.mid(3).replace(u'\\', u'/')));
    // The file may have been deleted or renamed since the volume was recorded, so it has to exist
    // now.
    return QFileInfo::exists(real) ? real : QString();
}

// Opens the folder of an entry in the tree and puts the cursor on its row in the list. It returns
// false when the entry has no known place or a node on the way is not found. A row that is not in
// the list still gives true, as the folder itself is on show.
bool frmMain::showEntry(const QString &key)
{
    const auto place = entryPlace(key);
    if (!place)
        return false;
    // Down from the volume, each folder's level loaded before the next is looked for.
    QModelIndex node = m_treeModel->indexOf(makeKey(u'V', place->volId));
    for (const auto &folder : place->folders) {
        // indexOf finds only nodes that are already in the model, so the level below has to be
        // loaded before the next folder is looked up.
        z_LoadNode(node);
        m_tree->expand(node);
        node = m_treeModel->indexOf(makeKey(u'D', folder.first));
        if (!node.isValid())
            return false;
    }
    if (!node.isValid())
        return false;
    z_LoadNode(node);
    openRow(m_treeModel->keyOf(node));
    for (int r = 0; r < m_listModel->rowCount(); ++r)
        if (m_listModel->keyAt(r) == key) {
            QAbstractItemView *view = listView();
            const QModelIndex i = m_listModel->index(r, 0);
            view->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            view->scrollTo(i);
            view->setFocus();
            break;
        }
    raise();
    activateWindow();
    return true;
}

// Copies the catalogue path and, when the disk is connected, the real path on a second line.
void frmMain::copyPath(const QString &key)
{
    QString text = catalogPath(key);
    if (const QString real = connectedPath(key); !real.isEmpty())
        text += u'\n' + QDir::toNativeSeparators(real);
    QGuiApplication::clipboard()->setText(text);
}

void frmMain::openContainingFolder(const QString &key)
{
    const QString real = connectedPath(key);
    // absolutePath drops the last part, so a folder key opens the folder above it. Nothing happens
    // when the disk is not connected.
    if (!real.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(real).absolutePath()));
}

// ---- Layout ----------------------------------------------------------------------------

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    keepOnScreen(this); // now that the frame is known
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    z_Relayout();
}

// Places all children of m_client by hand: it collects their sizes and visibility, has
// computeLayout work out the rectangles, then applies them. It has to run after every change of
// size or visibility, since nothing else moves these widgets.
void frmMain::z_Relayout()
{
    const int SW = m_client->width();
    const int SH = m_client->height();
    // isHidden tells only whether the bar itself was hidden. isVisible would also be false for a
    // shown bar while the window is not yet on screen.
    const bool tbVisible = !m_tBar->isHidden();
    const int barTop = m_toolbarPic->isHidden() ? 0 : 2;
    m_toolbarPic->setGeometry(0, 0, SW, 2);
    m_tBar->setGeometry(0, barTop, SW, m_tBar->sizeHint().height());

    // The tree's present width is the input that carries the user's choice from one layout to the
    // next. In a shown window it is capped: a client 500 wide allows 440, one 100 wide still
    // allows 60. Before the window is shown, the width passes unchanged.
    LayoutInput in;
    in.SW = SW;
    in.SH = SH;
    in.toolbarVisible = tbVisible;
    in.toolbarTop = m_tBar->y();
    in.toolbarHeight = m_tBar->height();
    in.headerHeight = m_treeHeader->height();
    in.statusVisible = !m_treeStatus->isHidden();
    in.statusHeight = m_treeStatus->height();
    // A tree wider than the shown window would hide the list.
    in.treeWidth = isVisible() ? std::min(m_tree->width(), std::max(60, SW - 60)) : m_tree->width();
    const LayoutRects r = computeLayout(in);
    auto place = [](QWidget *w, const QRect &rect) {
        // A rectangle too small to show is kept at zero; the window goes on without a word.
        w->setGeometry(rect.x(), rect.y(), std::max(0, rect.width()), std::max(0, rect.height()));
    };
    place(m_treeHeader, r.treeHeader);
    place(m_tree, r.tree);
    place(m_listHeader, r.listHeader);
    QRect list = r.list;
    if (m_banner && !m_banner->isHidden()) {
        const int wanted = m_banner->hasHeightForWidth() ? m_banner->heightForWidth(list.width())
                                                         : m_banner->sizeHint().height();
        // The banner takes its height from the top of the list's rectangle, at most all of it.
        // With a list 300 high and a banner 40 high, the list keeps the lower 260, since setTop
        // leaves the bottom edge in place.
        const int h = std::min(wanted, std::max(0, list.height()));
        place(m_banner, QRect(list.x(), list.y(), list.width(), h));
        list.setTop(list.top() + h);
        m_banner->raise();
    }
    place(m_list, list);
    place(m_treeStatus, r.treeStatus);
    place(m_listStatus, r.listStatus);
    place(m_splitter, r.splitter);
    // A drag moves the splitter across the tree and the list, so it has to lie above both.
    m_splitter->raise();
}

// Changes the setting, the bar, the strip behind it and the menu mark together, so calling it
// twice with the same value does no harm. The layout comes last because it reads which widgets are
// hidden.
void frmMain::z_ShowToolbar(bool visible)
{
    m_ctx.state.settings.toolBarVisible = visible;
    m_tBar->setVisible(visible);
    m_toolbarPic->setVisible(visible);
    action("View_Toolbar")->setChecked(visible);
    z_Relayout();
}

void frmMain::z_ShowStatusBar(bool visible)
{
    m_ctx.state.settings.statusVisible = visible;
    m_treeStatus->setVisible(visible);
    m_listStatus->setVisible(visible);
    action("View_StatusBar")->setChecked(visible);
    z_Relayout();
}

// Switches the list to one of the four modes: 0 to 2 set up the icon view, 3 shows the report. The
// toolbar button, the menu mark, the stored setting and m_viewMode change along with it. The
// shared selection model carries the selection over.
void frmMain::z_SetView(int mode)
{
    static const char *items[] = {"View_LargeIcon", "View_SmallIcon", "View_List", "View_Report"};
    for (const char *item : items)
        action(item)->setChecked(false);
    static const char *keys[] = {"lstIcon", "lstSmallIcon", "lstList", "lstReport"};
    if (mode >= 0 && mode <= 3) {
        button(QString::fromLatin1(keys[mode]))->setChecked(true);
        action(items[mode])->setChecked(true);
        // Only the two modes that flow in rows can be arranged by hand, so the item for automatic
        // arrangement is enabled in those alone.
        SetEnabledIfChanged(action("Reorg_Auto"), mode <= 1);
    }
    m_ctx.state.settings.iconState = mode;
    m_viewMode = mode;

    // Taken before the page changes, as the view that disappears loses the focus. The view that
    // takes its place gets it back at the end.
    const bool hadFocus = m_list->isAncestorOf(focusWidget());
    switch (mode) {
    // A line spacing of 15 pixels gives cells 32 + 8 + 2 * 15 = 70 pixels high.
    case 0: // large icons, in rows
        m_iconView->setViewMode(QListView::IconMode);
        m_iconView->setFlow(QListView::LeftToRight);
        m_iconView->setIconSize(QSize(32, 32));
        // Room for two lines of the desktop font under the icon, as names wrap there.
        m_iconView->setGridSize(QSize(designPixels(96), 32 + 8 + 2 * m_iconView->fontMetrics().lineSpacing()));
        m_iconView->setWordWrap(true);
        m_list->setCurrentWidget(m_iconView);
        break;
    case 1: // small icons, in rows
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setFlow(QListView::LeftToRight);
        m_iconView->setIconSize(QSize(16, 16));
        // The cell grows with the font: a text 22 pixels high needs 26, and a small font still
        // gets the designPixels(20) minimum.
        m_iconView->setGridSize(
            QSize(designPixels(160), std::max(designPixels(20), m_iconView->fontMetrics().height() + 4)));
        m_iconView->setWordWrap(false);
        m_list->setCurrentWidget(m_iconView);
        break;
    case 2: // small icons, in columns
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setFlow(QListView::TopToBottom);
        m_iconView->setIconSize(QSize(16, 16));
        m_iconView->setGridSize(
            QSize(designPixels(160), std::max(designPixels(20), m_iconView->fontMetrics().height() + 4)));
        m_iconView->setWordWrap(false);
        m_list->setCurrentWidget(m_iconView);
        break;
    case 3: m_list->setCurrentWidget(m_reportView); break;
    default: break;
    }
    if (mode <= 2) {
        m_iconView->setWrapping(true);
        m_iconView->setResizeMode(QListView::Adjust);
        // Icons can be moved by hand only with m_arrange at 0 and in a mode that flows in rows.
        // z_SetArrange applies the same rule when m_arrange changes without a change of mode.
        m_iconView->setMovement(m_arrange == 0 && mode <= 1 ? QListView::Free : QListView::Static);
    }
    if (hadFocus)
        listView()->setFocus();
}

// Takes 0 for icons that may be moved by hand and any other value for arranged ones; the menu
// passes 0 or 2. In modes 2 and 3 the value is only stored, and z_SetView uses it on the next
// change of mode.
void frmMain::z_SetArrange(int mode)
{
    action("Reorg_Auto")->setChecked(mode != 0);
    m_ctx.state.settings.reorgAuto = mode;
    m_arrange = mode;
    // Arranged icons are laid out by the view; unarranged ones may be moved by hand.
    if (m_viewMode <= 1)
        m_iconView->setMovement(mode == 0 ? QListView::Free : QListView::Static);
}

// ---- Enabling --------------------------------------------------------------------------

void frmMain::setCmd(QAction *a, bool value)
{
    if (!a)
        return;
    // `value` is only a request. The test stored for the action can turn true into false but not
    // false into true, so a caller may ask for true without looking at the hooks. Actions without
    // a stored test get what was asked.
    const auto it = m_available.constFind(a);
    if (it != m_available.constEnd() && !(*it)())
        value = false;
    SetEnabledIfChanged(a, value);
}

void frmMain::applyAvailability()
{
    // Commands that no file state disables still depend on their window existing.
    for (QAction *a : m_hookItems)
        setCmd(a, true);
}

// Sets the commands that depend on an open catalogue: the toolbar buttons by name, then the menu
// items collected in m_fileItems. It looks at the file state and not at what is selected;
// applySelectionRules does that.
void frmMain::z_GeneEnabled(bool flag)
{
    if (isVisible()) {
        setFocus();
        m_tBar->repaint();
    }
    for (const char *k :
         {"Add", "Del", "Find", "Property", "Up", "lstIcon", "lstSmallIcon", "lstList", "lstReport", "Asc", "Desc"})
        setCmd(button(QString::fromLatin1(k)), flag);
    for (QAction *a : m_fileItems)
        setCmd(a, flag);
    const bool update = m_ctx.state.settings.update;
    if (flag) {
        // A request for true is not the last word here: the setting has to allow updates, and
        // setCmd still asks for the hook.
        setCmd(action("File_VolUpdate"), update);
        setCmd(action("InVol_VolUpdate"), update);
    } else {
        setCmd(action("File_VolUpdate"), false);
    }
    m_reportView->header()->setVisible(flag);
    applyAvailability();
}

// Sets the two update commands again from the file and the setting. The popup's item needs no test
// of the key, as its menu opens only over a volume; the one in the File menu acts on the
// selection, which has to be a volume.
void frmMain::z_UpdateEnabled()
{
    const bool open = !m_ctx.state.CurrentFile.isEmpty();
    const bool update = m_ctx.state.settings.update;
    setCmd(action("InVol_VolUpdate"), open && update);
    setCmd(action("File_VolUpdate"), open && update && m_currentKey.startsWith(u'V'));
}

// Narrows the commands to what is selected: delete, rename and update need a volume.
// z_GeneEnabled(true) enables delete and rename for any selection, so these rules have to be
// applied after it.
void frmMain::applySelectionRules()
{
    const bool volume = !m_currentKey.isEmpty() && m_currentKey.startsWith(u'V');
    setCmd(action("File_VolDelete"), volume);
    setCmd(action("File_VolRename"), volume);
    setCmd(button(QStringLiteral("Del")), volume);
    if (volume) {
        setCmd(action("File_VolUpdate"), m_ctx.state.settings.update);
        setCmd(action("InVol_VolUpdate"), m_ctx.state.settings.update);
    } else {
        setCmd(action("File_VolUpdate"), false);
    }
    // There is nothing above the root, so Up is disabled while the list shows a key that starts
    // with M.
    setCmd(button(QStringLiteral("Up")), !m_shownKey.startsWith(u'M'));
}

// ---- Popups ----------------------------------------------------------------------------

void frmMain::showPopup(QMenu *menu, const QPoint &globalPos) { m_popupRunner(menu, globalPos); }

void frmMain::treeRightClick(const QPoint &pos)
{
    QModelIndex node;
    // Tries the row from the left edge in steps of 15 pixels instead of using the pointer's x, so
    // a click beside a name still finds the node at that height.
    for (int x = 0; x < m_tree->viewport()->width() && !node.isValid(); x += 15)
        node = m_tree->indexAt(QPoint(x, pos.y()));
    if (!node.isValid())
        return;
    m_popupKey = m_treeModel->keyOf(node);
    // Marks the node through the drop highlight, which leaves the selection and the list alone. It
    // is cleared below, once the popup has closed.
    m_treeModel->setDropHighlightKey(m_popupKey);
    const QChar kind = m_popupKey.front();
    QMenu *menu = kind == u'M'   ? m_bar.value(BarInMain)
                  : kind == u'V' ? m_bar.value(BarInVolume)
                  : kind == u'D' ? m_bar.value(BarInRep)
                                 : nullptr;
    if (menu)
        showPopup(menu, m_tree->viewport()->mapToGlobal(pos));
    m_treeModel->setDropHighlightKey(QString());
}

void frmMain::listRightClick(const QPoint &pos)
{
    // With no node in the tree, a right click in the list does nothing at all, not even over empty
    // space.
    if (m_treeModel->nodeCount() == 0)
        return;
    QAbstractItemView *view = listView();
    const QModelIndex item = view->indexAt(pos);
    const QPoint global = view->viewport()->mapToGlobal(pos);
    if (item.isValid()) {
        m_popupKey = m_listModel->keyAt(item.row());
        // An empty key gives a null character, which matches no menu, and the click ends without a
        // popup.
        const QChar kind = m_popupKey.isEmpty() ? QChar() : m_popupKey.front();
        QMenu *menu = kind == u'V'   ? m_bar.value(BarInVolume)
                      : kind == u'D' ? m_bar.value(BarInRep)
                      : kind == u'L' ? m_bar.value(BarInFile)
                                     : nullptr;
        if (!menu)
            return;
        // Only an entry whose disk is connected now has a folder to open.
        const bool connected = kind != u'V' && !connectedPath(m_popupKey).isEmpty();
        for (const char *name : {"InRep_OpenFolder", "InFile_OpenFolder"})
            action(name)->setVisible(connected);
        // The row under the pointer is marked while its popup is open.
        auto *sel = view->selectionModel();
        // select changes the selection but not the current index. So marking the row does not emit
        // currentChanged, and `before` tells which row to select again after the popup.
        const QModelIndex before = sel->currentIndex();
        sel->select(item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        showPopup(menu, global);
        sel->select(before, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
    }
    // Over empty space the View menu serves as the popup, without the items for the bars and the
    // properties. Only items that were visible are noted, so one that was hidden before does not
    // appear afterwards.
    QList<QAction *> hidden;
    for (const char *name : {"View_Toolbar", "View_StatusBar", "View_SepBars", "View_SepArrange", "View_Property"})
        if (QAction *a = action(name); a && a->isVisible()) {
            a->setVisible(false);
            hidden << a;
        }
    showPopup(m_bar.value(BarView), global);
    for (QAction *a : hidden)
        a->setVisible(true);
}

// ---- Splitter ----------------------------------------------------------------------------

void frmMain::splitterEvent(QEvent *event)
{
    // The cast holds because eventFilter passes on only mouse presses, moves and releases.
    auto *me = static_cast<QMouseEvent *>(event);
    const int x = qRound(me->position().x());
    // `x` is measured from the splitter's own left edge, so moving by it brings that edge under
    // the pointer: at 200 with the pointer at 5, the splitter goes to 205.
    auto moveBy = [this](int dx) { m_splitter->move(m_splitter->x() + dx, m_splitter->y()); };
    auto finish = [&] {
        if (x != *m_dragOrigin)
            moveBy(x);
        m_dragOrigin.reset();
        QPalette pal = m_splitter->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Button));
        m_splitter->setPalette(pal);
        const int width = splitterDropWidth(m_splitter->x(), m_client->width(), m_tree->x());
        // z_Relayout starts from the tree's present width, so the resize has to come first.
        // splitterDropWidth turns the place where the splitter was dropped into that width.
        m_tree->resize(width, m_tree->height()); // stored at unload, unless minimized then
        z_Relayout();
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (me->button() == Qt::LeftButton) {
            QPalette pal = m_splitter->palette();
            pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
            m_splitter->setPalette(pal);
            m_dragOrigin = x;
        } else if (m_dragOrigin) {
            // Pressing another button during a drag ends it on the spot, as a release does.
            // m_dragOrigin holds a value only while a drag is on.
            finish();
        }
        break;
    case QEvent::MouseMove:
        if (m_dragOrigin && x != *m_dragOrigin) {
            moveBy(x);
            m_dragOrigin = x;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragOrigin)
            finish();
        break;
    default: break;
    }
}

// ---- Events --------------------------------------------------------------------------------

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true stops an event here; false lets the widget handle it as usual. The branches
    // are tried in order, and help requests come before those for single widgets.
    const QEvent::Type type = event->type();
    // A LayoutRequest means that the banner's contents changed and with them perhaps its height,
    // so the list below has to be placed again.
    if (watched == m_banner) {
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::LayoutRequest)
            z_Relayout();
        return false;
    }
    if (type == QEvent::QueryWhatsThis || type == QEvent::WhatsThis) {
        // The nearest object with a topic answers, starting with the widget itself. QueryWhatsThis
        // only asks whether there is help and is accepted; WhatsThis opens the page.
        for (QObject *o = watched; o; o = o->parent()) {
            const QString topic = o->property("helpTopic").toString();
            if (topic.isEmpty())
                continue;
            if (type == QEvent::WhatsThis)
                HelpWindow::showTopic(m_ctx, this, topic);
            event->accept();
            return true;
        }
        return false;
    }
    // This branch returns in every case, so events of the splitter do not reach the use of m_tree
    // below. The splitter gets its filter before the tree is created.
    if (watched == m_splitter) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
            splitterEvent(event);
            return true;
        }
        return false;
    }
    if (watched == m_tree && type == QEvent::FocusIn) {
        z_Refresh();
        return false;
    }
    if (watched == m_tree->viewport() && type == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        treeRightClick(static_cast<QMouseEvent *>(event)->position().toPoint());
        return true; // the selection stays where it was
    }
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(m_iconView), static_cast<QAbstractItemView *>(m_reportView)}) {
        if (watched == v) {
            if (type == QEvent::FocusIn) {
                selectCurrentRow(v);
                z_Refresh();
            } else if (type == QEvent::KeyPress) {
                // Keys move through every row: End goes to the last one.
                finishListing();
                // Keys that listKeyEvent does not take go on to the view, which moves the cursor
                // as usual.
                if (listKeyEvent(static_cast<QKeyEvent *>(event)))
                    return true;
            }
            return false;
        }
        if (watched == v->viewport()) {
            // Taken before the view sees it, as in the tree, so a right click does not move the
            // current row.
            if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
                listRightClick(static_cast<QMouseEvent *>(event)->position().toPoint());
                return true;
            }
            if (type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonRelease)
                listMouseEvent(v, event);
            return false;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Shutdown ------------------------------------------------------------------------------

void frmMain::closeEvent(QCloseEvent *event)
{
    BrowserHooks &h = m_hooks;
    try {
        // A false from closeSearch cancels the close: the window stays, nothing is stored and the
        // sheets remain open, as they are closed only after this test.
        if (h.closeSearch && !h.closeSearch()) {
            event->ignore();
            return;
        }
        if (h.closeAllSheets)
            h.closeAllSheets();
    } catch (...) {
        // A failure to close those windows does not stop the close.
    }
    // Reached only when nothing cancelled the close, so unload runs for a window that is really
    // going.
    event->accept();
    unload();
}

void frmMain::unload()
{
    if (m_unloaded)
        return;
    // Set before the work starts, so a second call, also one made from within the steps below,
    // returns at once. The settings are stored and unloaded is emitted a single time.
    m_unloaded = true;
    AppState &st = m_ctx.state;
    Settings &s = st.settings;
    // A minimized window has no useful size, so the values stored earlier stay. Position and size
    // are kept in twips, while treeWidth is in pixels.
    if (!isMinimized()) {
        // A maximized window is stored with its maximized size.
        const QRect g = geometry();
        s.mainTop = pixelsToTwipsY(g.y());
        s.mainLeft = pixelsToTwipsX(g.x());
        s.mainHeight = pixelsToTwipsY(g.height());
        s.mainWidth = pixelsToTwipsX(g.width());
        s.treeWidth = m_tree->width();
    }
    SaveColumnWidths();
    m_widthStore.reset();
    // With the store gone there is nothing left to sync. Should the timer fire all the same, its
    // handler tests m_widthStore first.
    m_widthFlush->stop();
    SettingsStore store;
    s.SaveSettings(store, st.CurrentFile, st.LanguageNext);
    HelpWindow::closeWindow();
    // Comes last, so whoever listens finds the settings already stored and the help window closed.
    emit unloaded();
}

} // namespace korvane
