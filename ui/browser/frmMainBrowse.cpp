// frmMain: filling the tree and the list, navigation, selection and sorting.
#include "ui/browser/frmMain.h"

#include "core/app/AppContext.h"
#include "core/catalogue/BrowserKeys.h"
#include "core/catalogue/SortState.h"
#include "core/common/Texts.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/common/SBarText.h"
#include "ui/common/WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

namespace korvane {

namespace {

// The hourglass for the lifetime of a step.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

SortState sortState(const Settings &s) { return {s.sortColVol, s.sortColRep, s.sortSens}; }

void storeSort(Settings &s, const SortState &st)
{
    s.sortColVol = st.colVol;
    s.sortColRep = st.colRep;
    s.sortSens = st.ascending;
}

} // namespace

// ---- Tree ----------------------------------------------------------------------------------

void frmMain::FillTreeVolumes()
{
    m_treeModel->clear();
    if (!m_source)
        return;
    const auto volumes = m_source->volumes(QStringLiteral("rqVol_GetListe1Asc"));
    const QModelIndex root = m_treeModel->addNode({}, -1, kRootKey, QStringLiteral("Volumes"), 7, 7);
    for (const VolumeRow &v : volumes) {
        m_treeModel->addNode(root, -1, makeKey(u'V', v.volId), v.name, v.type, v.type);
        AddRootFolders(v.volId);
    }
}

void frmMain::AddRootFolders(qint32 volId)
{
    const QModelIndex volume = m_treeModel->indexOf(makeKey(u'V', volId));
    if (!m_source || !volume.isValid())
        return;
    const auto folders = m_source->entries(QStringLiteral("rqVol_GetRootDirectories"), QStringLiteral("ParamVolID"),
                                           volId);
    for (const EntryRow &f : folders)
        m_treeModel->addNode(volume, -1, makeKey(u'D', f.ficId), f.name, 9, 10);
}

void frmMain::AddSubFolderLevel(const QModelIndex &node)
{
    if (!m_source)
        return;
    // The level is read at once: one query per child costs a second under a volume of
    // hundreds of big folders.
    std::vector<QString> children;
    std::vector<qint32> ids;
    const int n = m_treeModel->rowCount(node);
    for (int i = 0; i < n; ++i) {
        const QModelIndex child = m_treeModel->index(i, 0, node);
        if (m_treeModel->rowCount(child) > 0)
            continue;
        children.push_back(m_treeModel->keyOf(child));
        ids.push_back(keyId(children.back()));
    }
    if (ids.empty())
        return;
    const auto levels = m_source->subFolders(ids);
    for (size_t i = 0; i < children.size() && i < levels.size(); ++i) {
        const QModelIndex child = m_treeModel->indexOf(children[i]);
        for (const EntryRow &f : levels[i])
            m_treeModel->addNode(child, -1, makeKey(u'D', f.ficId), f.name, 9, 10);
    }
}

void frmMain::z_LoadNode(const QModelIndex &node)
{
    if (!node.isValid() || m_treeModel->loadedMark(node))
        return;
    WaitCursor wait;
    SBarText status;
    status.init(this);
    status.TextSave(1);
    status.TextSave(2);
    status.Text(1, LoadText(text::WaitReadingFile));
    status.Text(2, QString());
    m_treeModel->setLoadedMark(node);
    // A key held across the fill: adding rows keeps indexes valid, but be safe.
    const QString key = m_treeModel->keyOf(node);
    if (m_treeModel->rowCount(node) > 0)
        runFill([&] { AddSubFolderLevel(m_treeModel->indexOf(key)); });
    status.TextRestore(1);
    status.TextRestore(2);
}

void frmMain::z_InsertVolume(qint32 volId, const QString &name, int type)
{
    SBarText status;
    status.init(this);
    status.Text(1, LoadText(text::WaitReadingFile));
    status.Text(2, QString());
    WaitCursor wait;
    const QString key = makeKey(u'V', volId);
    m_treeModel->removeNode(key); // absent for a new volume: nothing to do
    const QModelIndex root = m_treeModel->indexOf(kRootKey);
    const int count = m_treeModel->rowCount(root);
    int at = 0;
    while (at < count && m_treeModel->pictureOf(m_treeModel->index(at, 0, root)) < type)
        ++at;
    const QString upperName = name.toUpper();
    while (at < count) {
        const QModelIndex c = m_treeModel->index(at, 0, root);
        if (m_treeModel->pictureOf(c) == type && m_treeModel->textOf(c).toUpper() <= upperName)
            ++at;
        else
            break;
    }
    m_tree->setFocus();
    m_treeModel->addNode(root, at < count ? at : -1, key, name, type, type);
    runFill([&] { AddRootFolders(volId); });
    m_tree->setFocus();
    const QModelIndex node = m_treeModel->indexOf(key);
    selectTreeNode(node);
    m_tree->expand(node); // runs z_LoadNode through the expand signal
    z_LoadNode(node);
    runFill([&] { z_FillList(key); });
    z_Refresh();
}

QString frmMain::z_GetRepertoire(const QString &key) const
{
    QString k = key;
    if (k.startsWith(u'L'))
        k = m_treeModel->keyOf(selectedNode());
    QModelIndex node = m_treeModel->indexOf(k);
    if (!node.isValid())
        return {};
    QString path;
    while (node.isValid() && !m_treeModel->keyOf(node).startsWith(u'V')) {
        path.prepend(m_treeModel->textOf(node) + u'\\');
        node = node.parent();
    }
    if (!node.isValid())
        return {}; // the root has no path
    QString letter;
    // A database error leaves the letter out; the header and the explorer still work.
    runFill([&] {
        if (m_source)
            letter = m_source->driveLetter(keyId(m_treeModel->keyOf(node)));
    });
    return letter + QStringLiteral(":\\") + path;
}

QString frmMain::GetEntryFolder(qint32 ficId) const
{
    if (!m_source)
        return {};
    return entryFolder(*m_source, ficId);
}

qint32 frmMain::z_NewVolumeID() const
{
    for (;;) {
        // 1 .. 2147483647, both ends included (the upper bound of bounded() is not).
        const auto id = static_cast<qint32>(QRandomGenerator::global()->bounded(qint64(1), qint64(2147483648)));
        if (!m_treeModel->indexOf(makeKey(u'V', id)).isValid())
            return id;
    }
}

// ---- Following the catalogue -------------------------------------------------------------------

void frmMain::volumeRecorded(qint32 volId, const QString &description, int type)
{
    if (!fileOpen())
        return;
    z_InsertVolume(volId, description, type);
    m_tree->setFocus();
}

void frmMain::volumeRenamed(qint32 volId, const QString &description)
{
    const QString key = makeKey(u'V', volId);
    m_treeModel->setText(key, description);
    m_listModel->setName(key, description); // keeps its place until the next fill
}

void frmMain::volumeDeleted(qint32 volId)
{
    if (!fileOpen())
        return;
    const QString key = makeKey(u'V', volId);
    QItemSelectionModel *selection = m_tree->selectionModel();
    // The node that takes the selection when it was on the volume or one of its folders:
    // the next volume, else the one before, else the root.
    const QModelIndex node = m_treeModel->indexOf(key);
    QString heir = m_treeModel->keyOf(node.sibling(node.row() + 1, 0));
    if (heir.isEmpty())
        heir = m_treeModel->keyOf(node.sibling(node.row() - 1, 0));
    if (heir.isEmpty())
        heir = kRootKey;
    m_treeModel->removeNode(key);
    m_tree->setFocus();
    if (!selection->currentIndex().isValid())
        selection->setCurrentIndex(m_treeModel->indexOf(heir), QItemSelectionModel::ClearAndSelect);
    try {
        z_FillList(m_treeModel->keyOf(selection->currentIndex()));
    } catch (const CatalogueError &) {
        // The list stays as the failed fill left it; the tree and status are still refreshed.
    }
    z_Refresh();
}

// ---- List ------------------------------------------------------------------------------------

QList<double> frmMain::columnWidths() const
{
    QList<double> widths;
    for (int c = 0; c < m_listModel->columnCount(); ++c)
        widths << m_reportView->header()->sectionSize(c);
    return widths;
}

void frmMain::SaveColumnWidths()
{
    const QList<double> widths = columnWidths();
    if (widths.size() != 4 && widths.size() != 5)
        return;
    SettingsStore store;
    m_ctx.state.settings.SaveColumnWidths(store, widths);
}

void frmMain::switchColumnWidths()
{
    const QList<double> widths = columnWidths();
    if (!m_widthStore)
        m_widthStore = std::make_unique<SettingsStore>(SettingsStore::Flush::OnSync);
    // Writing the file (two flushes to disk) would delay the new level's first paint.
    if (widths.size() == 4 || widths.size() == 5) {
        m_ctx.state.settings.SaveColumnWidths(*m_widthStore, widths, false);
        if (!m_widthFlush->isActive())
            m_widthFlush->start();
    }
    m_ctx.state.settings.LoadColumnWidths(*m_widthStore);
}

void frmMain::applyColumnWidths()
{
    const Settings &s = m_ctx.state.settings;
    const QList<double> &w = m_listModel->columnSet() == BrowserListModel::ColumnSet::Volumes ? s.volCol : s.repCol;
    const QList<double> defaults = Settings::defaultColumnWidths(int(w.size()), s.columnScale);
    QHeaderView *header = m_reportView->header();
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < m_listModel->columnCount() && c < w.size(); ++c) {
        int width = qRound(w[c]);
        // A default width, not the user's: at least as wide as its title ("Attribute" never
        // fitted the design's 35 pixels).
        if (c < defaults.size() && w[c] == defaults[c]) {
            const QString title = m_listModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            width = std::max(width, header->fontMetrics().horizontalAdvance(title) + margins);
        }
        header->resizeSection(c, width);
    }
}

void frmMain::z_FillList(const QString &key)
{
    WaitCursor wait;
    // The panes tell of the read; a big level's first rows are found on other threads while
    // they are painted, so the panes are shown just before the read, not here.
    SBarText status;
    status.init(this);
    status.TextQuiet(1, LoadText(text::WaitReadingFile));
    status.TextQuiet(2, QString());
    bool shown = false;
    auto showStatus = [&] {
        if (!std::exchange(shown, true))
            status.Show();
    };
    stopListing();
    // The view keeps its scroll offset from one level to the next: a level shown from
    // further down than the top needs more than its first rows.
    const QAbstractScrollArea *view = listView();
    const bool atTop = view->verticalScrollBar()->value() == 0 && view->horizontalScrollBar()->value() == 0;
    m_listModel->clearRows();
    // No rearranging while the rows come in.
    const int arrange = m_arrange;
    if (arrange != 0 && m_viewMode <= 1)
        m_iconView->setMovement(QListView::Free);
    const bool atRoot = key == kRootKey;
    const auto set = atRoot ? BrowserListModel::ColumnSet::Volumes : BrowserListModel::ColumnSet::Contents;
    const int wanted = atRoot ? 5 : 4;
    if (m_listModel->columnCount() != wanted) {
        switchColumnWidths();
        m_listModel->setColumnSet(set);
        applyColumnWidths();
        for (int i = 0; i < 5; ++i) {
            QAction *a = sortItem(i + 1);
            if (i < wanted)
                a->setText(LoadText(text::SortBy) + u' ' + m_listModel->columnTitle(i));
            a->setVisible(i < wanted);
        }
        // Only the mark moves here: the level's column is already the one wanted.
        const int col = atRoot ? m_ctx.state.settings.sortColVol : m_ctx.state.settings.sortColRep;
        for (int i = 1; i <= 5; ++i)
            sortItem(i)->setChecked(i == col);
    }
    m_archive.reset(); // any other level leaves an archive
    m_shownKey = key;  // set before the query, so a failing one leaves the list on its level
    m_rowsKey.clear();
    if (m_source) {
        const SortState st = sortState(m_ctx.state.settings);
        const QString query = listQueryName(key, st.column(atRoot), st.ascending);
        if (atRoot) {
            showStatus();
            m_listModel->setVolumes(m_source->volumes(query));
        } else if (!query.isEmpty()) {
            const QString param = QStringLiteral("ID");
            std::unique_ptr<ListingLoad> load;
            if (atTop)
                load = m_source->startListing(query, param, keyId(key), firstScreenful(), showStatus);
            if (load) {
                m_listModel->setEntries(load->head());
                m_load = std::move(load);
                m_loadTimer->start();
            } else {
                showStatus();
                m_listModel->setEntries(m_source->listing(query, param, keyId(key)));
            }
            m_rowsKey = key;
        }
    }
    showSortIndicator(atRoot);
    if (arrange != 0 && m_viewMode <= 1)
        m_iconView->setMovement(QListView::Static);
}

size_t frmMain::firstScreenful() const
{
    // The smallest item of any view is a line of text, and in the list views as narrow as
    // its icon; more rows than shown cost little, too few would show a gap.
    const QSize area = m_list->size();
    const int lines = area.height() / 16 + 2;
    const int columns = m_viewMode == 3 ? 1 : area.width() / 32 + 1;
    return std::max<size_t>(256, size_t(lines) * size_t(columns));
}

void frmMain::stopListing()
{
    m_load.reset();
    m_loadTimer->stop();
}

void frmMain::readListingOn()
{
    if (!m_load)
        return;
    bool done = false, read = false;
    runFill([&] {
        done = m_load->readMore();
        read = true;
    });
    if (!read) // the rows shown stay, as after a fill that failed
        stopListing();
    else if (done)
        completeListing();
    else
        m_loadTimer->start();
}

void frmMain::finishListing()
{
    if (!m_load)
        return;
    WaitCursor wait;
    bool done = false;
    runFill([&] {
        while (!m_load->readMore()) {
        }
        done = true;
    });
    if (!done) {
        stopListing();
        return;
    }
    completeListing();
    // The icon views lay out their items in batches, and End stops at the last one laid
    // out: here the user wants the end, so every item is laid out now.
    if (m_viewMode <= 2) {
        m_iconView->setLayoutMode(QListView::SinglePass);
        m_iconView->doItemsLayout();
        m_iconView->setLayoutMode(QListView::Batched);
    }
}

void frmMain::completeListing()
{
    EntryList whole = m_load->take();
    stopListing();
    const int arrange = m_arrange;
    if (arrange != 0 && m_viewMode <= 1)
        m_iconView->setMovement(QListView::Free);
    m_listModel->completeEntries(std::move(whole));
    if (arrange != 0 && m_viewMode <= 1)
        m_iconView->setMovement(QListView::Static);
    z_Refresh(); // the panes count every row
}

void frmMain::showSortIndicator(bool atRoot)
{
    m_reportView->header()->setSortIndicatorShown(true);
    const SortState shown = sortState(m_ctx.state.settings);
    m_reportView->header()->setSortIndicator(shown.column(atRoot) - 1,
                                             shown.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void frmMain::resortList()
{
    finishListing();
    // The rows of a volume root or folder are all held: the new order is the same rows
    // rearranged (a folder of 100 000 would be read and sorted again by the engine).
    if (!m_source || m_archive || m_shownKey.isEmpty() || m_rowsKey != m_shownKey || m_shownKey == kRootKey) {
        z_FillList(m_shownKey);
        return;
    }
    const SortState st = sortState(m_ctx.state.settings);
    const QString query = listQueryName(m_shownKey, st.column(false), st.ascending);
    WaitCursor wait;
    SBarText status;
    status.init(this);
    status.Text(1, LoadText(text::WaitReadingFile));
    status.Text(2, QString());
    const int arrange = m_arrange;
    if (arrange != 0 && m_viewMode <= 1)
        m_iconView->setMovement(QListView::Free);
    const bool done = !query.isEmpty()
                      && m_listModel->reorderEntries([&](EntryList &rows) { return m_source->orderAs(query, rows); });
    if (arrange != 0 && m_viewMode <= 1)
        m_iconView->setMovement(QListView::Static);
    if (!done) {
        z_FillList(m_shownKey);
        return;
    }
    showSortIndicator(false);
}

// ---- Selection and refresh -------------------------------------------------------------------

QModelIndex frmMain::selectedNode() const { return m_tree->selectionModel()->currentIndex(); }

int frmMain::selectedListRow() const
{
    const QModelIndex i = m_iconView->selectionModel()->currentIndex();
    if (!i.isValid() || !m_iconView->selectionModel()->isSelected(i.siblingAtColumn(0)))
        return -1;
    return i.row();
}

void frmMain::selectCurrentRow(QAbstractItemView *view)
{
    QItemSelectionModel *selection = view->selectionModel();
    QModelIndex i = selection->currentIndex();
    if (!i.isValid() && m_listModel->rowCount() > 0)
        i = m_listModel->index(0, 0);
    if (i.isValid() && !selection->isSelected(i.siblingAtColumn(0)))
        selection->setCurrentIndex(i.siblingAtColumn(0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void frmMain::selectTreeNode(const QModelIndex &node)
{
    m_selecting = true;
    m_tree->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
    m_selecting = false;
}

bool frmMain::rootShown() const { return m_treeModel->keyOf(selectedNode()) == kRootKey; }

frmMain::Active frmMain::activeControl() const
{
    const QWidget *f = focusWidget();
    if (!f)
        return Active::None;
    if (f == m_tree)
        return Active::Tree;
    if (m_list->isAncestorOf(f))
        return Active::List;
    return Active::None;
}

void frmMain::z_Refresh()
{
    SBarText status;
    status.init(this);
    if (m_treeModel->nodeCount() == 0) {
        m_lblTree->setText(LoadText(text::NoFileOpen));
        m_lblList->setText(QString());
        status.Text(1, LoadText(text::Ready));
        status.Text(2, LoadText(text::HintOpenOrCreate));
        return;
    }
    const Active active = activeControl();
    const QModelIndex node = selectedNode();
    const int row = selectedListRow();
    if (active == Active::Tree && node.isValid())
        m_currentKey = m_treeModel->keyOf(node);
    else if (active == Active::List && row >= 0)
        m_currentKey = m_listModel->keyAt(row);
    applySelectionRules();

    m_lblTree->setText(LoadText(text::AllVolumes));
    if (m_archive) {
        m_lblList->setText(LoadText(text::ArchiveMembersOf) + QStringLiteral(" '") + archivePath() + u'\'');
    } else if (node.isValid()) {
        if (m_treeModel->keyOf(node) != kRootKey)
            m_lblList->setText(LoadText(text::ContentsOf) + QStringLiteral(" '")
                               + z_GetRepertoire(m_treeModel->keyOf(node)) + u'\'');
        else
            m_lblList->setText(LoadText(text::ContentsOfVolumes));
    }

    const int rows = m_load ? int(m_load->total()) : m_listModel->rowCount();
    if (active == Active::List) {
        status.Text(1, LoadText(text::OneObjectSelected));
        if (rows == 0) {
            status.Text(1, QString::number(rows) + u' ' + LoadText(text::Objects));
            status.Text(2, QString());
        } else if (row >= 0) {
            const QChar kind = m_currentKey.isEmpty() ? QChar() : m_currentKey.front();
            if (kind == u'V')
                status.Text(2, LoadText(text::FreeSpace) + QStringLiteral(" : ") + m_listModel->textAt(row, 2)
                                   + QStringLiteral(", ") + LoadText(text::Capacity) + QStringLiteral(" : ")
                                   + m_listModel->textAt(row, 1));
            else if (kind == u'D')
                status.Text(2, LoadText(text::Folder));
            else if (kind == u'L')
                status.Text(2, m_listModel->textAt(row, 2) + u' ' + LoadText(text::UnitBytes));
        }
    } else if (active == Active::Tree) {
        status.Text(1, QString::number(rows) + u' ' + LoadText(text::Objects));
        status.Text(2, QString());
    }
}

// ---- Navigation --------------------------------------------------------------------------------

void frmMain::treeNodeClick(const QModelIndex &node)
{
    if (!node.isValid())
        return;
    const QString key = m_treeModel->keyOf(node);
    if (key != m_shownKey || m_archive) { // the archive's folder node leaves the archive
        if (selectedNode() != node)
            selectTreeNode(node);
        runFill([&] { z_FillList(key); });
    }
    z_Refresh();
}

void frmMain::openRow(const QString &key)
{
    if (openArchiveRow(key))
        return;
    const QModelIndex node = m_treeModel->indexOf(key);
    if (!node.isValid())
        return;             // files have no tree node
    m_tree->scrollTo(node); // expands the ancestors, each loading its next level
    for (QModelIndex p = node.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    m_tree->expand(node);
    selectTreeNode(node);
    runFill([&] { z_FillList(key); });
    z_Refresh();
}

void frmMain::listMouseEvent(QAbstractItemView *view, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        m_doubleClick = true;
        return;
    }
    const bool open = m_doubleClick;
    m_doubleClick = false;
    if (!open)
        return;
    const QModelIndex item = view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
    if (item.isValid())
        openRow(m_listModel->keyAt(item.row()));
}

bool frmMain::listKeyEvent(QKeyEvent *event)
{
    const int k = event->key();
    if (k != Qt::Key_Return && k != Qt::Key_Enter && k != Qt::Key_Space)
        return false;
    const int row = selectedListRow();
    if (m_listModel->rowCount() == 0 || row < 0)
        return false;
    openRow(m_listModel->keyAt(row));
    return true;
}

void frmMain::z_GoUp()
{
    if (m_archive) {
        openArchiveRow(QStringLiteral("Y^"));
        return;
    }
    m_tree->setFocus();
    const QModelIndex node = selectedNode();
    if (!node.isValid() || m_treeModel->keyOf(node) == kRootKey)
        return;
    const QModelIndex parent = node.parent();
    selectTreeNode(parent);
    runFill([&] { z_FillList(m_treeModel->keyOf(parent)); });
    z_Refresh();
}

// ---- Sorting -----------------------------------------------------------------------------------

void frmMain::columnClick(int column)
{
    const ColumnClick c = korvane::columnClick(sortState(m_ctx.state.settings), rootShown(), column);
    if (c.reverse)
        z_SetSortSens(!m_ctx.state.settings.sortSens);
    else
        z_SetSortCol(c.column);
}

void frmMain::z_SetSortCol(int n)
{
    for (int i = 1; i <= 5; ++i)
        sortItem(i)->setChecked(i == n);
    if (m_treeModel->nodeCount() == 0)
        return;
    SortState st = sortState(m_ctx.state.settings);
    if (!st.setColumn(rootShown(), n))
        return;
    storeSort(m_ctx.state.settings, st);
    listView()->setFocus();
    runFill([&] { resortList(); });
    z_Refresh();
}

void frmMain::z_SetSortSens(bool ascending)
{
    button(ascending ? QStringLiteral("Asc") : QStringLiteral("Desc"))->setChecked(true);
    SortState st = sortState(m_ctx.state.settings);
    if (!st.setAscending(ascending))
        return;
    storeSort(m_ctx.state.settings, st);
    listView()->setFocus();
    runFill([&] { resortList(); });
    z_Refresh();
}

} // namespace korvane
