// frmMain: the browser window, the whole user interface apart from the dialogs.
//
// A tree of all volumes and their folders on the left, the contents of the selected node
// on the right, a header and a status box over and under each pane, a splitter between
// them, a toolbar, the menu bar and four popup menus. Created hidden by the start-up and
// shown by a_Start; closing it runs the shutdown (close request, then unload). The final
// release (closing the catalogue) is the destructor's. Commands that open other people's
// windows go through the window's BrowserHooks and stay disabled while their hook is empty.
// The menus are built from a table (frmMain.cpp); each item is found by its command's name,
// action(). The window reads and writes the application context it is given, which outlives
// it, and its tree, list and selection follow the volumes the context's Catalogue says changed.
#pragma once

#include "core/catalogue/CatalogueSource.h"
#include "core/common/Settings.h"
#include "ui/browser/BrowserHooks.h"

#include <QHash>
#include <QMainWindow>
#include <QModelIndex>
#include <functional>
#include <memory>
#include <optional>

class QActionGroup;
class QFrame;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QToolBar;
class QTimer;
class QTreeView;
class QAbstractItemView;
class QMimeData;

namespace korvane {

class AppContext;
class BrowserListModel;
class BrowserTreeModel;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // Top-level menus by their index in the menu bar, popups included.
    enum Bar {
        BarFile = 100,
        BarView = 400,
        BarUtil = 500,
        BarHelp = 900,
        BarInMain = 1100,
        BarInVolume = 1200,
        BarInRep = 1300,
        BarInFile = 1400
    };

    // The window of `ctx`, with the hooks that reach the other windows.
    explicit frmMain(AppContext &ctx, BrowserHooks hooks = {}, QWidget *parent = nullptr);
    ~frmMain() override;

    // The hooks; a hook changed here is seen by the next command.
    BrowserHooks &hooks() { return m_hooks; }
    const BrowserHooks &hooks() const { return m_hooks; }
    // The catalogue layer used by the file commands: the context's catalogue unless another
    // is set (not owned; outlives the window).
    void setCatalogueFiles(CatalogueFiles *files) { m_files = files; }
    // The splash to unload at the end of a_Start (owned by the caller until then).
    void setSplash(QWidget *splash) { m_splash = splash; }
    // The operating-system type the utility server reports; 2 hides the explorer items.
    void setOsType(int type) { m_osType = type; }
    CatalogueSource *source() const { return m_source.get(); }
    // A bar over the top of the list (taken into the window); while it is shown, the list
    // gives it room.
    void setListBanner(QWidget *banner);
    QWidget *listBanner() const { return m_banner; }

    // Commands.
    void a_Start(const QString &fileName);
    void File_New();
    void File_Open(const QString &path = QString());
    void Util_Compact();
    void File_Export();
    void z_Explorer(const QString &key, bool withTree);
    void View_Property(const QString &key);
    void Util_Search(const QString &key);
    void Util_Options();
    void Help_Sommaire();
    void Help_Search();
    void Help_About();

    // Layout and display state.
    void z_Relayout();
    void z_ShowToolbar(bool visible);
    void z_ShowStatusBar(bool visible);
    void z_SetView(int mode);
    void z_SetArrange(int mode);
    void z_GeneEnabled(bool flag);
    void z_UpdateEnabled();

    // Navigation and sorting.
    void z_Refresh();
    void z_GoUp();
    void z_SetSortCol(int n);
    void z_SetSortSens(bool ascending);
    void columnClick(int column); // 1-based, as a click on that list header
    void openRow(const QString &key);
    void treeNodeClick(const QModelIndex &node);
    // An archive's members as a folder level of the list: true when `key` opened, moved in
    // or left that level (an archive with members, a member folder, the "Up" row).
    bool openArchiveRow(const QString &key);
    // The path through the archive shown, "" when the list shows no archive.
    QString archivePath() const;

    // Filling.
    void FillTreeVolumes();
    void AddRootFolders(qint32 volId);
    void AddSubFolderLevel(const QModelIndex &node);
    void z_LoadNode(const QModelIndex &node);
    void z_InsertVolume(qint32 volId, const QString &name, int type);
    void z_FillList(const QString &key);
    QString z_GetRepertoire(const QString &key) const;
    QString GetEntryFolder(qint32 ficId) const;
    qint32 z_NewVolumeID() const;
    void SaveColumnWidths();
    // At a switch of the list's columns: the widths are saved and read back through a store
    // that writes the file once the new level has been shown.
    void switchColumnWidths();

    // Right-button handling, at a position in the viewport of the tree or the list.
    void treeRightClick(const QPoint &pos);
    void listRightClick(const QPoint &pos);
    // How popups are shown; tests replace it to look at the menu instead of running it.
    // A key's path in the catalogue ("C:\\WINDOWS\\win.ini"), and on the connected disk ("" when
    // its disk is not connected now, or another disk is in the drive).
    QString catalogPath(const QString &key) const;
    QString connectedPath(const QString &key) const;
    // Shows the folder of a folder's or file's key in the tree and list and selects the entry.
    bool showEntry(const QString &key);
    void setPopupRunner(std::function<void(QMenu *, const QPoint &)> runner) { m_popupRunner = std::move(runner); }

    // Access for the callers and the tests.
    // A menu item by its object name: its command's (File_VolAdd, View_Property), prefixed by
    // its popup's for a popup's item (InVol_VolUpdate); a separator's names the group it
    // closes (InRep_SepExplorer).
    QAction *action(QAnyStringView name) const { return m_actions.value(name.toString()); }
    QMenu *barMenu(int index) const { return m_bar.value(index); }
    QAction *button(const QString &key) const { return m_buttons.value(key); }
    QToolBar *toolbar() const { return m_tBar; }
    QTreeView *tree() const { return m_tree; }
    QWidget *list() const;               // the list control (both views in one place)
    QAbstractItemView *listView() const; // the view of the current mode
    QTreeView *reportView() const { return m_reportView; }
    BrowserTreeModel *treeModel() const { return m_treeModel; }
    BrowserListModel *listModel() const { return m_listModel; }
    QWidget *client() const { return m_client; }
    QWidget *splitter() const { return m_splitter; }
    QFrame *box(const QString &name) const; // TreeHeader, ListHeader, TreeStatus, ListStatus
    QLabel *lblTree() const { return m_lblTree; }
    QLabel *lblList() const { return m_lblList; }
    QLabel *panel(int i) const { return m_panel[i]; }
    QString currentKey() const { return m_currentKey; }
    QString popupKey() const { return m_popupKey; }
    QString shownKey() const { return m_shownKey; }
    int viewMode() const { return m_viewMode; }
    bool fileOpen() const { return m_source != nullptr; }
    // A big folder shows its first screenful at once and reads its other rows in slices
    // through the event loop: whether it still does, and reading them all now.
    bool listingLoading() const { return m_load != nullptr; }
    void finishListing();

signals:
    void started();  // a_Start is done and the splash gone
    void unloaded(); // the close went through and the settings are stored

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWidgets();
    void buildMenus();
    void buildToolbar();
    void prepareWindow();
    struct MenuTable;                    // the menus as data, and their building (frmMain.cpp)
    QAction *sortItem(int column) const; // the Arrange Icon item of list column 1..5
    void onButton(const QString &key);
    void setCmd(QAction *a, bool value);
    void applyAvailability();
    void applySelectionRules();
    enum class Active { None, Tree, List };
    Active activeControl() const;
    void selectTreeNode(const QModelIndex &node);
    QModelIndex selectedNode() const;
    int selectedListRow() const;
    // Focus entering a list makes its current row (else the first) the selected one, so Enter acts on it.
    void selectCurrentRow(QAbstractItemView *view);
    void refreshRecentMenu();
    void copyPath(const QString &key);
    void openContainingFolder(const QString &key);
    // A folder's or file's volume, the folders above it (id, name) from the root down, and its name.
    struct EntryPlace {
        qint32 volId = 0;
        QList<std::pair<qint32, QString>> folders;
        QString name;
    };
    std::optional<EntryPlace> entryPlace(const QString &key) const;
    static QString droppedCatalogue(const QMimeData *data);
    static QString droppedFolder(const QMimeData *data);
    bool rootShown() const;
    void showPopup(QMenu *menu, const QPoint &globalPos);
    void splitterEvent(QEvent *event);
    void listMouseEvent(QAbstractItemView *view, QEvent *event);
    bool listKeyEvent(QKeyEvent *event);
    void applyColumnWidths();
    // The sort steps: the rows shown put in the new order without reading them again when the
    // source can; else z_FillList.
    void resortList();
    void showSortIndicator(bool atRoot);
    // The rows that fill the list's area in any view, with room to spare.
    size_t firstScreenful() const;
    void readListingOn();
    void completeListing();
    void stopListing();
    QList<double> columnWidths() const;
    void openCatalogue(std::unique_ptr<CatalogueSource> source, const QString &path, bool closeSheets);
    void unload();
    // Following the catalogue: a volume added or recorded again is (re)inserted and
    // selected, a renamed one renamed in place, a deleted one removed with the selection
    // moved to the next volume (else the one before, else the root) and the list refilled.
    void volumeRecorded(qint32 volId, const QString &description, int type);
    void volumeRenamed(qint32 volId, const QString &description);
    void volumeDeleted(qint32 volId);

    AppContext &m_ctx;
    BrowserHooks m_hooks;
    CatalogueFiles *m_files = nullptr;
    QMenu *m_recentMenu = nullptr;
    std::unique_ptr<CatalogueSource> m_source;

    QWidget *m_client = nullptr;
    QWidget *m_banner = nullptr;
    QFrame *m_toolbarPic = nullptr;
    QToolBar *m_tBar = nullptr;
    QFrame *m_treeHeader = nullptr, *m_listHeader = nullptr;
    QFrame *m_treeStatus = nullptr, *m_listStatus = nullptr;
    QLabel *m_lblTree = nullptr, *m_lblList = nullptr;
    QLabel *m_panel[2] = {nullptr, nullptr};
    QWidget *m_splitter = nullptr;
    QTreeView *m_tree = nullptr;
    QStackedWidget *m_list = nullptr;
    QListView *m_iconView = nullptr;
    QTreeView *m_reportView = nullptr;
    BrowserTreeModel *m_treeModel = nullptr;
    BrowserListModel *m_listModel = nullptr;
    std::unique_ptr<ListingLoad> m_load; // reads m_source: goes first
    QTimer *m_loadTimer = nullptr;
    std::unique_ptr<SettingsStore> m_widthStore; // the switches' widths until m_widthFlush
    QTimer *m_widthFlush = nullptr;

    QHash<int, QMenu *> m_bar;
    QHash<QString, QAction *> m_actions;
    QList<QAction *> m_fileItems; // enabled while a file is open (and their hook is there)
    QList<QAction *> m_hookItems; // enabled whenever their hook is there
    QHash<QString, QAction *> m_buttons;
    QHash<QAction *, std::function<bool()>> m_available;
    QActionGroup *m_viewGroup = nullptr;

    QString m_currentKey, m_popupKey, m_shownKey;
    QString m_rowsKey; // the level whose whole listing the list holds, "" when none
    struct ArchiveLevel {
        qint32 ficId = 0;
        QString folderKey, archiveKey, path; // the list it was opened from, its row, its catalogue path
        QString inner;                       // the member folder shown, "" for the archive's top
        QDateTime when;                      // the archive's own, for folders that have none
    };
    std::optional<ArchiveLevel> m_archive;
    void showArchiveLevel();
    std::optional<int> m_dragOrigin; // splitter drag in progress
    bool m_doubleClick = false;
    bool m_selecting = false; // the window itself moves the tree selection
    int m_viewMode = 0;
    int m_arrange = 0;
    bool m_unloaded = false;
    std::function<void(QMenu *, const QPoint &)> m_popupRunner;
    QWidget *m_splash = nullptr;
    int m_osType = 0;
};

} // namespace korvane
