#include "ui/browser/frmMain.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"
#include "ui/common/FormStyle.h"
#include "ui/common/BrowserIcons.h"
#include "core/catalogue/BrowserKeys.h"
#include "ui/browser/BrowserLayout.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/dialogs/HelpWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeView>
#include <QWhatsThis>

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
        if (view && view->viewMode() == QListView::IconMode && view->gridSize().isValid())
            return view->gridSize() - QSize(4, 4);
        return QStyledItemDelegate::sizeHint(option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto *view = qobject_cast<const QListView *>(option->widget);
        if (view && view->viewMode() == QListView::IconMode)
            option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    }
};

} // namespace

namespace {

QString designText(int number) { return QString::number(number); }

QFrame *makeBox(QWidget *parent, const char *name, QLabel **label)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QLatin1String(name));
    box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    box->setLineWidth(1);
    box->resize(100, 20);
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
    m_popupRunner = [](QMenu *menu, const QPoint &at) { menu->exec(at); };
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
    m_listModel->clearRows();
    m_source.reset();
    if (m_files)
        m_files->close();
}

void frmMain::buildWidgets()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);

    m_toolbarPic = new QFrame(m_client);
    m_toolbarPic->setObjectName(QStringLiteral("ToolbarPic"));
    // White strip with a grey top row: an etched line under the menu bar.
    m_toolbarPic->setStyleSheet(QStringLiteral("QFrame#ToolbarPic { background: #ffffff; border-top: 1px solid #808080; }"));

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
    m_tree->viewport()->installEventFilter(this);

    m_listModel = new BrowserListModel(this);
    m_list = new QStackedWidget(m_client);
    m_list->setObjectName(QStringLiteral("List"));
    m_iconView = new QListView(m_list);
    m_iconView->setObjectName(QStringLiteral("ListIcons"));
    m_iconView->setModel(m_listModel);
    m_iconView->setUniformItemSizes(true);
    m_iconView->setItemDelegate(new GridCellDelegate(m_iconView));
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
    for (QAbstractItemView *v : {static_cast<QAbstractItemView *>(m_iconView), static_cast<QAbstractItemView *>(m_reportView)}) {
        v->installEventFilter(this);
        v->viewport()->installEventFilter(this);
        connect(v, &QAbstractItemView::clicked, this, [this] { z_Refresh(); });
    }
    connect(m_iconView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (activeControl() == Active::List)
            z_Refresh();
    });
    connect(m_reportView->header(), &QHeaderView::sectionClicked, this,
            [this](int logical) { columnClick(logical + 1); });

    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                m_treeModel->setSelectedKey(m_treeModel->keyOf(current));
                if (!m_selecting && current.isValid())
                    treeNodeClick(current);
            });
    connect(m_tree, &QTreeView::clicked, this, [this](const QModelIndex &i) { treeNodeClick(i); });
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex &i) { z_LoadNode(i); });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &n) {
        // A collapsed node takes the selection from a hidden descendant.
        const QModelIndex sel = selectedNode();
        for (QModelIndex p = sel.parent(); p.isValid(); p = p.parent())
            if (p == n) {
                selectTreeNode(n);
                break;
            }
        if (selectedNode() != n)
            return;
        if (m_treeModel->keyOf(n) != m_shownKey)
            runFill([&] { z_FillList(m_treeModel->keyOf(n)); });
        z_Refresh();
    });

    // Context help: a click in what's-this mode opens the help page of the control.
    m_tree->setProperty("helpTopic", QStringLiteral("tree"));
    m_list->setProperty("helpTopic", QStringLiteral("list"));
    m_tBar->setProperty("helpTopic", QStringLiteral("toolbar"));
    m_splitter->setProperty("helpTopic", QStringLiteral("window"));
    for (QWidget *w : {static_cast<QWidget *>(m_tree), static_cast<QWidget *>(m_iconView),
                       static_cast<QWidget *>(m_reportView), static_cast<QWidget *>(m_tBar),
                       static_cast<QWidget *>(m_treeHeader), static_cast<QWidget *>(m_listHeader),
                       static_cast<QWidget *>(m_treeStatus), static_cast<QWidget *>(m_listStatus)})
        w->installEventFilter(this);
    m_treeHeader->setProperty("helpTopic", QStringLiteral("window"));
    m_listHeader->setProperty("helpTopic", QStringLiteral("window"));
    m_treeStatus->setProperty("helpTopic", QStringLiteral("window"));
    m_listStatus->setProperty("helpTopic", QStringLiteral("window"));
}

QAction *frmMain::addItem(Menu menu, QMenu *into, int index, int text, std::function<void()> run)
{
    auto *a = new QAction(designText(text), into);
    into->addAction(a);
    m_items[menu].insert(index, a);
    if (run)
        connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return a;
}

void frmMain::addSeparator(Menu menu, QMenu *into, int index)
{
    m_items[menu].insert(index, into->addSeparator());
}

void frmMain::buildMenus()
{
    BrowserHooks &h = m_hooks;
    auto avail = [this](QAction *a, std::function<bool()> f) { m_available.insert(a, std::move(f)); };
    QMenuBar *mb = menuBar();
    auto top = [&](int index, int text) {
        auto *m = new QMenu(designText(text), this);
        m->setObjectName(QStringLiteral("mnuBar%1").arg(index));
        m_bar.insert(index, m);
        return m;
    };

    QMenu *file = top(BarFile, 1201);
    mb->addMenu(file);
    addItem(Menu::File, file, 101, 1202, [this] { File_New(); });
    QAction *open = addItem(Menu::File, file, 105, 1203, [this] { File_Open(); });
    addSeparator(Menu::File, file, 110);
    avail(addItem(Menu::File, file, 111, 1204, [this] { if (m_hooks.volAdd) m_hooks.volAdd(*this); }),
          [&h] { return bool(h.volAdd); });
    QAction *del = addItem(Menu::File, file, 112, 1205,
                           [this] { if (m_hooks.volDelete) m_hooks.volDelete(*this, m_currentKey); });
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    avail(del, [&h] { return bool(h.volDelete); });
    avail(addItem(Menu::File, file, 113, 1206,
                  [this] { if (m_hooks.volUpdate) m_hooks.volUpdate(*this, m_currentKey); }),
          [&h] { return bool(h.volUpdate); });
    QAction *ren = addItem(Menu::File, file, 114, 1207,
                           [this] { if (m_hooks.volRename) m_hooks.volRename(*this, m_currentKey); });
    ren->setShortcut(QKeySequence(Qt::Key_F2));
    avail(ren, [&h] { return bool(h.volRename); });
    addSeparator(Menu::File, file, 180);
    avail(addItem(Menu::File, file, 181, 1232, [this] { File_Export(); }), [&h] { return h.canExport(); });
    addSeparator(Menu::File, file, 190);
    addItem(Menu::File, file, 191, 1208, [this] { close(); });
    file->setDefaultAction(open);
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);

    QMenu *view = top(BarView, 1209);
    mb->addMenu(view);
    QAction *tb = addItem(Menu::View, view, 101, 1210, [this] { z_ShowToolbar(!m_ctx.state.settings.toolBarVisible); });
    tb->setCheckable(true);
    tb->setChecked(true);
    QAction *sb =
        addItem(Menu::View, view, 102, 1211, [this] { z_ShowStatusBar(!m_ctx.state.settings.statusVisible); });
    sb->setCheckable(true);
    sb->setChecked(true);
    addSeparator(Menu::View, view, 110);
    m_viewGroup = new QActionGroup(this);
    m_viewGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int i = 0; i < 4; ++i) {
        QAction *a = addItem(Menu::View, view, 111 + i, 1212 + i, [this, i] { z_SetView(i); });
        a->setCheckable(true);
        m_viewGroup->addAction(a); // drawn with a radio bullet
    }
    addSeparator(Menu::View, view, 120);
    QMenu *reorg = new QMenu(designText(1216), this);
    reorg->setObjectName(QStringLiteral("mnuReorg"));
    QAction *reorgItem = view->addMenu(reorg);
    m_items[Menu::View].insert(121, reorgItem);
    for (int i = 1; i <= 5; ++i) {
        QAction *a = addItem(Menu::Reorg, reorg, 100 + i, 1304);
        a->setCheckable(true);
        // The mark is the current sort column's: undo the toggle the click made, then sort.
        connect(a, &QAction::triggered, this, [this, a, i](bool checked) {
            a->setChecked(!checked);
            columnClick(i);
        });
    }
    addSeparator(Menu::Reorg, reorg, 110);
    QAction *arrange = addItem(Menu::Reorg, reorg, 111, 1217, [this] {
        z_SetArrange(menuItem(Menu::Reorg, 111)->isChecked() ? 2 : 0);
    });
    arrange->setCheckable(true);
    arrange->setChecked(true);
    addSeparator(Menu::View, view, 130);
    avail(addItem(Menu::View, view, 131, 1218, [this] { View_Property(m_currentKey); }),
          [&h] { return bool(h.showProperty); });

    QMenu *util = top(BarUtil, 1219);
    mb->addMenu(util);
    avail(addItem(Menu::Util, util, 101, 1220, [this] { Util_Search(kRootKey); }), [&h] { return bool(h.showSearch); });
    addItem(Menu::Util, util, 102, 1221, [this] { Util_Compact(); });
    addSeparator(Menu::Util, util, 110);
    avail(addItem(Menu::Util, util, 191, 1222, [this] { Util_Options(); }), [&h] { return bool(h.showOptions); });

    QMenu *help = top(BarHelp, 1223);
    mb->addMenu(help);
    addItem(Menu::Help, help, 101, 1224, [this] { Help_Sommaire(); })->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    addItem(Menu::Help, help, 102, 1225, [this] { Help_Search(); })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
    addSeparator(Menu::Help, help, 190);
    addItem(Menu::Help, help, 191, 1226, [this] { Help_About(); });

    // Popups: never in the menu bar.
    auto defaultItem = [](QMenu *m, QAction *a) {
        m->setDefaultAction(a);
        QFont f = a->font();
        f.setBold(true);
        a->setFont(f);
    };
    QMenu *inMain = top(BarInMain, 0);
    inMain->setTitle(QStringLiteral("InMain"));
    QAction *a = addItem(Menu::InMain, inMain, 101, 1220, [this] { Util_Search(kRootKey); });
    avail(a, [&h] { return bool(h.showSearch); });
    defaultItem(inMain, a);
    addSeparator(Menu::InMain, inMain, 110);
    avail(addItem(Menu::InMain, inMain, 111, 1204, [this] { if (m_hooks.volAdd) m_hooks.volAdd(*this); }),
          [&h] { return bool(h.volAdd); });
    addSeparator(Menu::InMain, inMain, 120);
    avail(addItem(Menu::InMain, inMain, 121, 1218, [this] { View_Property(m_popupKey); }),
          [&h] { return bool(h.showProperty); });

    QMenu *inVol = top(BarInVolume, 0);
    inVol->setTitle(QStringLiteral("InVolume"));
    avail(addItem(Menu::InVol, inVol, 101, 1220, [this] { Util_Search(m_popupKey); }), [&h] { return bool(h.showSearch); });
    avail(addItem(Menu::InVol, inVol, 102, 1227, [this] { z_Explorer(m_popupKey, true); }), [&h] { return h.canExplore(); });
    avail(addItem(Menu::InVol, inVol, 103, 1228, [this] { z_Explorer(m_popupKey, false); }), [&h] { return h.canExplore(); });
    addSeparator(Menu::InVol, inVol, 110);
    avail(addItem(Menu::InVol, inVol, 111, 1230,
                  [this] { if (m_hooks.volDelete) m_hooks.volDelete(*this, m_popupKey); }),
          [&h] { return bool(h.volDelete); });
    avail(addItem(Menu::InVol, inVol, 112, 1231,
                  [this] { if (m_hooks.volUpdate) m_hooks.volUpdate(*this, m_popupKey); }),
          [&h] { return bool(h.volUpdate); });
    avail(addItem(Menu::InVol, inVol, 113, 1229,
                  [this] { if (m_hooks.volRename) m_hooks.volRename(*this, m_popupKey); }),
          [&h] { return bool(h.volRename); });
    addSeparator(Menu::InVol, inVol, 120);
    a = addItem(Menu::InVol, inVol, 121, 1218, [this] { View_Property(m_popupKey); });
    avail(a, [&h] { return bool(h.showProperty); });
    defaultItem(inVol, a);

    QMenu *inRep = top(BarInRep, 0);
    inRep->setTitle(QStringLiteral("InRep"));
    avail(addItem(Menu::InRep, inRep, 102, 1227, [this] { z_Explorer(m_popupKey, true); }), [&h] { return h.canExplore(); });
    avail(addItem(Menu::InRep, inRep, 103, 1228, [this] { z_Explorer(m_popupKey, false); }), [&h] { return h.canExplore(); });
    addSeparator(Menu::InRep, inRep, 120);
    a = addItem(Menu::InRep, inRep, 121, 1218, [this] { View_Property(m_popupKey); });
    avail(a, [&h] { return bool(h.showProperty); });
    defaultItem(inRep, a);

    QMenu *inFile = top(BarInFile, 0);
    inFile->setTitle(QStringLiteral("InFile"));
    a = addItem(Menu::InFile, inFile, 111, 1218, [this] { View_Property(m_popupKey); });
    avail(a, [&h] { return bool(h.showProperty); });
    defaultItem(inFile, a);

    // Shortcuts of the menus work while the menu bar is the window's.
    for (QAction *act : findChildren<QAction *>())
        if (!act->shortcut().isEmpty())
            addAction(act);
}

void frmMain::buildToolbar()
{
    struct Button { const char *key; int text; int picture; bool group; };
    static const Button layout[] = {
        {"New", 1250, 1, false}, {"Open", 1251, 2, false}, {nullptr, 0, 0, false},
        {"Quit", 1252, 4, false}, {nullptr, 0, 0, false},
        {"Add", 1253, 23, false}, {"Del", 1254, 22, false}, {nullptr, 0, 0, false},
        {"Find", 1255, 17, false}, {"Property", 1256, 19, false}, {nullptr, 0, 0, false},
        {"Up", 1257, 18, false}, {nullptr, 0, 0, false},
        {"lstIcon", 1258, 13, true}, {"lstSmallIcon", 1259, 14, true}, {"lstList", 1260, 15, true},
        {"lstReport", 1261, 16, true}, {nullptr, 0, 0, false},
        {"Asc", 1262, 20, true}, {"Desc", 1263, 21, true}, {nullptr, 0, 0, false},
        {"Context", 1264, 7, false}, {"Help", 1265, 24, false},
    };
    QActionGroup *group = nullptr;
    BrowserHooks &h = m_hooks;
    for (const Button &b : layout) {
        if (!b.key) {
            m_tBar->addSeparator();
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
    m_available.insert(m_buttons.value(QStringLiteral("Add")), [&h] { return bool(h.volAdd); });
    m_available.insert(m_buttons.value(QStringLiteral("Del")), [&h] { return bool(h.volDelete); });
    m_available.insert(m_buttons.value(QStringLiteral("Find")), [&h] { return bool(h.showSearch); });
    m_available.insert(m_buttons.value(QStringLiteral("Property")), [&h] { return bool(h.showProperty); });
}

void frmMain::onButton(const QString &key)
{
    BrowserHooks &h = m_hooks;
    if (key == u"New") File_New();
    else if (key == u"Open") File_Open();
    else if (key == u"Quit") close();
    else if (key == u"Add") { if (h.volAdd) h.volAdd(*this); }
    else if (key == u"Del") { if (h.volDelete) h.volDelete(*this, m_currentKey); }
    else if (key == u"Find") Util_Search(kRootKey);
    else if (key == u"Property") View_Property(m_currentKey);
    else if (key == u"Up") z_GoUp();
    else if (key == u"lstIcon") z_SetView(0);
    else if (key == u"lstSmallIcon") z_SetView(1);
    else if (key == u"lstList") z_SetView(2);
    else if (key == u"lstReport") z_SetView(3);
    else if (key == u"Asc") z_SetSortSens(true);
    else if (key == u"Desc") z_SetSortSens(false);
    else if (key == u"Context") {
        QAction *c = button(key);
        c->setCheckable(true);
        c->setChecked(true);
        QWhatsThis::enterWhatsThisMode();
        c->setChecked(false);
        c->setCheckable(false);
    } else if (key == u"Help") Help_Sommaire();
}

void frmMain::prepareWindow()
{
    setWindowTitle(captionFor(m_ctx.state.AppName, QString()));
    TranslateForm(this);
    // Popup titles are names, not texts; translate the menus' own titles by hand.
    for (auto it = m_bar.begin(); it != m_bar.end(); ++it)
        if (const int n = captionNumber(it.value()->title()))
            it.value()->setTitle(LoadText(n));
    for (QMenu *m : findChildren<QMenu *>())
        if (const int n = captionNumber(m->title()))
            m->setTitle(LoadText(n));
    m_dragOrigin.reset();
    QPalette pal = m_splitter->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    m_splitter->setPalette(pal);
    z_Refresh();
}

QAction *frmMain::menuItem(Menu menu, int index) const
{
    return m_items.value(menu).value(index);
}

QWidget *frmMain::list() const { return m_list; }

QAbstractItemView *frmMain::listView() const
{
    return m_viewMode == 3 ? static_cast<QAbstractItemView *>(m_reportView) : m_iconView;
}

QFrame *frmMain::box(const QString &name) const
{
    for (QFrame *f : {m_treeHeader, m_listHeader, m_treeStatus, m_listStatus})
        if (f->objectName() == name)
            return f;
    return nullptr;
}

// ---- Layout ----------------------------------------------------------------------------

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    z_Relayout();
}

void frmMain::z_Relayout()
{
    const int SW = m_client->width();
    const int SH = m_client->height();
    const bool tbVisible = !m_tBar->isHidden();
    const int barTop = m_toolbarPic->isHidden() ? 0 : 2;
    m_toolbarPic->setGeometry(0, 0, SW, 2);
    m_tBar->setGeometry(0, barTop, SW, m_tBar->sizeHint().height());

    LayoutInput in;
    in.SW = SW;
    in.SH = SH;
    in.toolbarVisible = tbVisible;
    in.toolbarTop = m_tBar->y();
    in.toolbarHeight = m_tBar->height();
    in.headerHeight = m_treeHeader->height();
    in.statusVisible = !m_treeStatus->isHidden();
    in.statusHeight = m_treeStatus->height();
    in.treeWidth = m_tree->width();
    const LayoutRects r = computeLayout(in);
    auto place = [](QWidget *w, const QRect &rect) {
        // A rectangle too small to show is kept at zero; the window goes on without a word.
        w->setGeometry(rect.x(), rect.y(), std::max(0, rect.width()), std::max(0, rect.height()));
    };
    place(m_treeHeader, r.treeHeader);
    place(m_tree, r.tree);
    place(m_listHeader, r.listHeader);
    place(m_list, r.list);
    place(m_treeStatus, r.treeStatus);
    place(m_listStatus, r.listStatus);
    place(m_splitter, r.splitter);
    m_splitter->raise();
}

void frmMain::z_ShowToolbar(bool visible)
{
    m_ctx.state.settings.toolBarVisible = visible;
    m_tBar->setVisible(visible);
    m_toolbarPic->setVisible(visible);
    menuItem(Menu::View, 101)->setChecked(visible);
    z_Relayout();
}

void frmMain::z_ShowStatusBar(bool visible)
{
    m_ctx.state.settings.statusVisible = visible;
    m_treeStatus->setVisible(visible);
    m_listStatus->setVisible(visible);
    menuItem(Menu::View, 102)->setChecked(visible);
    z_Relayout();
}

void frmMain::z_SetView(int mode)
{
    for (int i = 111; i <= 114; ++i)
        menuItem(Menu::View, i)->setChecked(false);
    static const char *keys[] = {"lstIcon", "lstSmallIcon", "lstList", "lstReport"};
    if (mode >= 0 && mode <= 3) {
        button(QString::fromLatin1(keys[mode]))->setChecked(true);
        menuItem(Menu::View, 111 + mode)->setChecked(true);
        SetEnabledIfChanged(menuItem(Menu::Reorg, 111), mode <= 1);
    }
    m_ctx.state.settings.iconState = mode;
    m_viewMode = mode;

    const bool hadFocus = m_list->isAncestorOf(focusWidget());
    switch (mode) {
    case 0: // large icons, in rows
        m_iconView->setViewMode(QListView::IconMode);
        m_iconView->setFlow(QListView::LeftToRight);
        m_iconView->setIconSize(QSize(32, 32));
        // Room for two lines of the desktop font under the icon, as names wrap there.
        m_iconView->setGridSize(QSize(96, 32 + 8 + 2 * m_iconView->fontMetrics().lineSpacing()));
        m_iconView->setWordWrap(true);
        m_list->setCurrentWidget(m_iconView);
        break;
    case 1: // small icons, in rows
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setFlow(QListView::LeftToRight);
        m_iconView->setIconSize(QSize(16, 16));
        m_iconView->setGridSize(QSize(160, 20));
        m_iconView->setWordWrap(false);
        m_list->setCurrentWidget(m_iconView);
        break;
    case 2: // small icons, in columns
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setFlow(QListView::TopToBottom);
        m_iconView->setIconSize(QSize(16, 16));
        m_iconView->setGridSize(QSize(160, 20));
        m_iconView->setWordWrap(false);
        m_list->setCurrentWidget(m_iconView);
        break;
    case 3:
        m_list->setCurrentWidget(m_reportView);
        break;
    default:
        break;
    }
    if (mode <= 2) {
        m_iconView->setWrapping(true);
        m_iconView->setResizeMode(QListView::Adjust);
        m_iconView->setMovement(m_arrange == 0 && mode <= 1 ? QListView::Free : QListView::Static);
    }
    if (hadFocus)
        listView()->setFocus();
}

void frmMain::z_SetArrange(int mode)
{
    menuItem(Menu::Reorg, 111)->setChecked(mode != 0);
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
    const auto it = m_available.constFind(a);
    if (it != m_available.constEnd() && !(*it)())
        value = false;
    SetEnabledIfChanged(a, value);
}

void frmMain::applyAvailability()
{
    // Commands that no file state disables still depend on their window existing.
    for (auto [menu, index] : {std::pair{Menu::Util, 191}, {Menu::InMain, 101}, {Menu::InMain, 111},
                               {Menu::InMain, 121}, {Menu::InVol, 101}, {Menu::InVol, 102},
                               {Menu::InVol, 103}, {Menu::InVol, 111}, {Menu::InVol, 113},
                               {Menu::InVol, 121}, {Menu::InRep, 102}, {Menu::InRep, 103},
                               {Menu::InRep, 121}, {Menu::InFile, 111}})
        setCmd(menuItem(menu, index), true);
}

void frmMain::z_GeneEnabled(bool flag)
{
    if (isVisible()) {
        setFocus();
        m_tBar->repaint();
    }
    for (const char *k : {"Add", "Del", "Find", "Property", "Up", "lstIcon", "lstSmallIcon",
                          "lstList", "lstReport", "Asc", "Desc"})
        setCmd(button(QString::fromLatin1(k)), flag);
    for (int i : {111, 112, 114, 181})
        setCmd(menuItem(Menu::File, i), flag);
    for (int i : {111, 112, 113, 114, 121, 131})
        setCmd(menuItem(Menu::View, i), flag);
    for (int i : {101, 102})
        setCmd(menuItem(Menu::Util, i), flag);
    const bool update = m_ctx.state.settings.update;
    if (flag) {
        setCmd(menuItem(Menu::File, 113), update);
        setCmd(menuItem(Menu::InVol, 112), update);
    } else {
        setCmd(menuItem(Menu::File, 113), false);
    }
    m_reportView->header()->setVisible(flag);
    applyAvailability();
}

void frmMain::z_UpdateEnabled()
{
    const bool open = !m_ctx.state.CurrentFile.isEmpty();
    const bool update = m_ctx.state.settings.update;
    setCmd(menuItem(Menu::InVol, 112), open && update);
    setCmd(menuItem(Menu::File, 113), open && update && m_currentKey.startsWith(u'V'));
}

void frmMain::applySelectionRules()
{
    const bool volume = !m_currentKey.isEmpty() && m_currentKey.startsWith(u'V');
    setCmd(menuItem(Menu::File, 112), volume);
    setCmd(menuItem(Menu::File, 114), volume);
    setCmd(button(QStringLiteral("Del")), volume);
    if (volume) {
        setCmd(menuItem(Menu::File, 113), m_ctx.state.settings.update);
        setCmd(menuItem(Menu::InVol, 112), m_ctx.state.settings.update);
    } else {
        setCmd(menuItem(Menu::File, 113), false);
    }
    setCmd(button(QStringLiteral("Up")), !m_shownKey.startsWith(u'M'));
}

// ---- Popups ----------------------------------------------------------------------------

void frmMain::showPopup(QMenu *menu, const QPoint &globalPos)
{
    m_popupRunner(menu, globalPos);
}

void frmMain::treeRightClick(const QPoint &pos)
{
    QModelIndex node;
    for (int x = 0; x < m_tree->viewport()->width() && !node.isValid(); x += 15)
        node = m_tree->indexAt(QPoint(x, pos.y()));
    if (!node.isValid())
        return;
    m_popupKey = m_treeModel->keyOf(node);
    m_treeModel->setDropHighlightKey(m_popupKey);
    const QChar kind = m_popupKey.front();
    QMenu *menu = kind == u'M' ? m_bar.value(BarInMain)
                : kind == u'V' ? m_bar.value(BarInVolume)
                : kind == u'D' ? m_bar.value(BarInRep) : nullptr;
    if (menu)
        showPopup(menu, m_tree->viewport()->mapToGlobal(pos));
    m_treeModel->setDropHighlightKey(QString());
}

void frmMain::listRightClick(const QPoint &pos)
{
    if (m_treeModel->nodeCount() == 0)
        return;
    QAbstractItemView *view = listView();
    const QModelIndex item = view->indexAt(pos);
    const QPoint global = view->viewport()->mapToGlobal(pos);
    if (item.isValid()) {
        m_popupKey = m_listModel->keyAt(item.row());
        const QChar kind = m_popupKey.isEmpty() ? QChar() : m_popupKey.front();
        QMenu *menu = kind == u'V' ? m_bar.value(BarInVolume)
                    : kind == u'D' ? m_bar.value(BarInRep)
                    : kind == u'L' ? m_bar.value(BarInFile) : nullptr;
        if (!menu)
            return;
        // The row under the pointer is marked while its popup is open.
        auto *sel = view->selectionModel();
        const QModelIndex before = sel->currentIndex();
        sel->select(item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        showPopup(menu, global);
        sel->select(before, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
    }
    QList<QAction *> hidden;
    for (int i : {101, 102, 110, 130, 131})
        if (QAction *a = menuItem(Menu::View, i); a && a->isVisible()) {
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
    auto *me = static_cast<QMouseEvent *>(event);
    const int x = qRound(me->position().x());
    auto moveBy = [this](int dx) { m_splitter->move(m_splitter->x() + dx, m_splitter->y()); };
    auto finish = [&] {
        if (x != *m_dragOrigin)
            moveBy(x);
        m_dragOrigin.reset();
        QPalette pal = m_splitter->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Button));
        m_splitter->setPalette(pal);
        const int width = splitterDropWidth(m_splitter->x(), m_client->width(), m_tree->x());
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
    default:
        break;
    }
}

// ---- Events --------------------------------------------------------------------------------

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::QueryWhatsThis || type == QEvent::WhatsThis) {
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
    for (QAbstractItemView *v : {static_cast<QAbstractItemView *>(m_iconView), static_cast<QAbstractItemView *>(m_reportView)}) {
        if (watched == v) {
            if (type == QEvent::FocusIn)
                z_Refresh();
            else if (type == QEvent::KeyPress && listKeyEvent(static_cast<QKeyEvent *>(event)))
                return true;
            return false;
        }
        if (watched == v->viewport()) {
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
        if (h.closeSearch && !h.closeSearch()) {
            event->ignore();
            return;
        }
        if (h.closeAllSheets)
            h.closeAllSheets();
    } catch (...) {
        // A failure to close those windows does not stop the close.
    }
    event->accept();
    unload();
}

void frmMain::unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    AppState &st = m_ctx.state;
    Settings &s = st.settings;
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
    SettingsStore store;
    s.SaveSettings(store, st.CurrentFile, st.LanguageNext);
    HelpWindow::closeWindow();
    emit unloaded();
}

} // namespace korvane
