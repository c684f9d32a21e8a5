/*
 * Builds the search window, runs the search from its own click handler and saves the window's
 * settings on close. cmdSearch_Click compiles the pattern, copies the scope and hands both to
 * search::searchScope; matches come back through a local sink that batches them into the result
 * model and writes the status panes. The sink lets events in between steps, so handlers can run
 * while the search is still on the stack. Three flags keep this in order: state.Searching asks the
 * loop to go on, m_inSearch says it is on the stack, and m_closing says the window is going away.
 * Every search ends in cmdStop_Click, which restores the controls and carries out an unload that
 * had to wait.
 */
#include "ui/search/frmFind.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Settings.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/search/FindHistory.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "core/search/ScopedSearch.h"
#include "platform/ui/AnimationWidget.h"
#include "ui/common/SBarText.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"
#include "ui/search/SearchResultModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeView>
#include <QUrl>

namespace korvane {

namespace {

// readHistory and writeHistory must pass the same section name, or the saved patterns are not
// found again.
const QString kFind = QStringLiteral("Find");

QString countText(int count) { return QString::number(count) + u' ' + LoadText(text::ObjectsFound); }

} // namespace

// The order matters: the widgets must exist before TranslateForm replaces their text numbers, the
// labels can be measured only after that, and buildCriteria and the minimum size read the
// positions buildWidgets gave.
frmFind::frmFind(AppContext &ctx, QWidget *owner) : QMainWindow(owner), m_ctx(ctx)
{
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("1600"));
    buildWidgets();

    AppState &st = m_ctx.state;
    st.Searching = false;
    m_animation = new platform::AnimationWidget(m_cmdAVI);
    m_animation->setGeometry(m_cmdAVI->rect());
    m_animation->open(200);
    SettingsStore store;
    try {
        st.settings.LoadFindSettings(store, screenMetrics());
    } catch (const SettingsError &) {
        // Read fine at start-up and spoiled since: the window keeps the values of the start.
    }
    // Texts before the history: a pattern such as "2024*" is no text number.
    TranslateForm(this);
    // Labels sized for their texts, not for the text numbers; the boxes move right when
    // this font makes a label wider than the design allowed for.
    int boxLeft = m_cboSearch->x();
    // QRect::right() is the last pixel inside, hence the + 1; the 6 is the gap. A label at x 12
    // that is 120 wide has right() 131, so the boxes start at 138 or further right.
    for (QLabel *l : m_zlbl) {
        l->adjustSize();
        boxLeft = qMax(boxLeft, l->geometry().right() + 1 + 6);
    }
    // The width shrinks by as much as the box moves, so its right edge stays: a box at 108, 221
    // wide, moved to 138 becomes 191 wide and still ends at 329.
    for (QComboBox *c : {m_cboSearch, m_cboWhere})
        c->setGeometry(boxLeft, c->y(), c->width() - (boxLeft - c->x()), c->height());
    readHistory();
    buildCriteria();

    // Room for the boxes, the buttons, a few result rows and the status panes.
    setMinimumSize(m_cboSearch->x() + designX(1200) + m_cmdAVI->width() + m_cmdStop->width() + 18,
                   menuBar()->sizeHint().height() + m_lstResult->y() + designY(900) + designY(285));
    const Settings &s = st.settings;
    QRect g(twipsToPixelsX(s.findLeft), twipsToPixelsY(s.findTop), twipsToPixelsX(s.findWidth),
            twipsToPixelsY(s.findHeight));
    // The first time both windows have the same place: this one goes down and right by a title bar.
    if (owner && owner->window()->geometry().topLeft() == g.topLeft()) {
        const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight) + designPixels(8);
        g.translate(step, step);
    }
    // The saved place may lie outside the present screen, so it is clamped after the shift above,
    // not before.
    setGeometry(clampToScreen(g));
    // Fewer than three stored widths leave the remaining columns at the widths from buildWidgets.
    // A stored width of zero or less becomes 1 pixel.
    for (int c = 0; c < 3 && c < s.findCol.size(); ++c)
        m_lstResult->header()->resizeSection(c, qMax(1, qRound(s.findCol[c])));
    layoutControls();
}

frmFind::~frmFind() = default;

// Creates the controls with text numbers as captions, which the constructor then has translated.
// Positions are in design units and pass through designX and designY; layoutControls later adapts
// them to the real window size.
void frmFind::buildWidgets()
{
    m_client = new QWidget(this);
    setCentralWidget(m_client);
    // The client area is watched rather than the window, because the controls are laid out within
    // it; eventFilter runs layoutControls whenever its size changes.
    m_client->installEventFilter(this);

    QAction *close = menuBar()->addAction(QStringLiteral("1601"));
    close->setObjectName(QStringLiteral("mnuFile199"));
    // Goes through close(), so the menu gets the same question and the same saving in closeEvent
    // as the title bar's button.
    connect(close, &QAction::triggered, this, [this] { this->close(); });

    m_moreCriteria = menuBar()->addAction(QString());
    m_moreCriteria->setObjectName(QStringLiteral("mnuMoreCriteria"));
    m_moreCriteria->setCheckable(true);
    connect(m_moreCriteria, &QAction::toggled, this, &frmFind::setCriteriaShown);

    m_toolBarPic = new QFrame(m_client);
    m_toolBarPic->setObjectName(QStringLiteral("ToolBarPic"));
    m_toolBarPic->setStyleSheet(QStringLiteral("#ToolBarPic { background: white; border-top: 1px solid gray; }"));

    // A negative width or height means the widget's own size hint. The combo boxes give only a
    // width, so their height follows the font.
    auto place = [](QWidget *w, int x, int y, int width = -1, int height = -1) {
        const QSize hint = w->sizeHint();
        w->setGeometry(designX(x), designY(y), width < 0 ? hint.width() : designX(width),
                       height < 0 ? hint.height() : designY(height));
    };
    m_cboSearch = new QComboBox(m_client);
    m_cboSearch->setObjectName(QStringLiteral("cboSearch"));
    m_cboSearch->setEditable(true);
    // Enter must not add entries by itself: cmdSearch_Click adds the pattern, and only when
    // FindHistory::shouldAdd agrees.
    m_cboSearch->setInsertPolicy(QComboBox::NoInsert);
    // Typing "*" then Enter searches "*", not a history entry completed inline.
    m_cboSearch->setCompleter(nullptr);
    m_cboSearch->setEditText(QStringLiteral("*"));
    place(m_cboSearch, 1620, 180, 3315);
    m_cboWhere = new QComboBox(m_client);
    m_cboWhere->setObjectName(QStringLiteral("cboWhere"));
    place(m_cboWhere, 1620, 600, 3315);

    m_zlbl[0] = new QLabel(QStringLiteral("1602"), m_client);
    m_zlbl[1] = new QLabel(QStringLiteral("1604"), m_client);
    m_zlbl[0]->setBuddy(m_cboSearch);
    m_zlbl[1]->setBuddy(m_cboWhere);

    m_cmdStop = new QPushButton(QStringLiteral("1605"), m_client);
    m_cmdStop->setObjectName(QStringLiteral("cmdStop"));
    m_cmdStop->setEnabled(false);
    place(m_cmdStop, 5040, 180, 1335, 315);
    m_cmdSearch = new QPushButton(QStringLiteral("1606"), m_client);
    m_cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    place(m_cmdSearch, 5040, 600, 1335, 315);
    // Not a button to press: it stays disabled and serves as the parent and frame of the
    // animation.
    m_cmdAVI = new QPushButton(m_client);
    m_cmdAVI->setObjectName(QStringLiteral("cmdAVI"));
    m_cmdAVI->setEnabled(false);
    place(m_cmdAVI, 6480, 180, 750, 750);
    connect(m_cmdStop, &QPushButton::clicked, this, &frmFind::cmdStop_Click);
    connect(m_cmdSearch, &QPushButton::clicked, this, &frmFind::cmdSearch_Click);

    m_results = new SearchResultModel(this);
    m_lstResult = new QTreeView(m_client);
    m_lstResult->setObjectName(QStringLiteral("lstResult"));
    m_lstResult->setModel(m_results);
    m_lstResult->setRootIsDecorated(false);
    m_lstResult->setUniformRowHeights(true);
    m_lstResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lstResult->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstResult->setIconSize(QSize(16, 16));
    // A stretched last column would take its width from the window, and closeEvent would then save
    // that instead of the width the user chose.
    m_lstResult->header()->setStretchLastSection(false);
    m_lstResult->header()->setSectionsMovable(false);
    const int widths[3] = {100, 200, 100};
    for (int c = 0; c < 3; ++c)
        m_lstResult->header()->resizeSection(c, designPixels(widths[c]));
    place(m_lstResult, 60, 1020, 7275, 2175);
    // exec returns only when the menu has closed. resultRightClick relies on this, since its menu
    // is a local variable.
    m_popupRunner = [](QMenu *menu, const QPoint &at) { menu->exec(at); };
    m_lstResult->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lstResult, &QWidget::customContextMenuRequested, this, &frmFind::resultRightClick);

    // The labels sit level with their boxes' text.
    place(m_zlbl[0], 180, 240);
    place(m_zlbl[1], 180, 660);
    // Centres each label on its box: a box at y 40, 24 high, with a label 16 high puts the label
    // at y 44.
    m_zlbl[0]->move(m_zlbl[0]->x(), m_cboSearch->y() + (m_cboSearch->height() - m_zlbl[0]->height()) / 2);
    m_zlbl[1]->move(m_zlbl[1]->x(), m_cboWhere->y() + (m_cboWhere->height() - m_zlbl[1]->height()) / 2);

    m_bStatus = new QFrame(m_client);
    m_bStatus->setObjectName(QStringLiteral("BStatuspic"));
    for (int i = 0; i < 2; ++i) {
        m_panel[i] = new QLabel(m_bStatus);
        // Pane names count from 1 and the array from 0, so sb.Text(1, ...) goes with m_panel[0]
        // and sb.Text(2, ...) with m_panel[1].
        m_panel[i]->setObjectName(SBarText::paneName(i + 1));
        m_panel[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panel[i]->setIndent(3);
    }
}

// Texts straight from the table: the group is not part of the design that TranslateForm reads.
void frmFind::buildCriteria()
{
    // Taken before the list is first moved. layoutControls starts from this value each time, so
    // opening and closing the group cannot make the list drift.
    m_listTop = m_lstResult->y();
    m_moreCriteria->setText(LoadText(text::MoreCriteria));
    // The menu item has the accelerator; the group's title only names it.
    m_fraCriteria = new QGroupBox(LoadText(text::MoreCriteria).remove(u'&'), m_client);
    m_fraCriteria->setObjectName(QStringLiteral("fraCriteria"));
    auto *grid = new QGridLayout(m_fraCriteria);
    // Fills three members through references and puts them side by side in row 0: columns 0 to 2
    // for the lower bound, 3 to 5 for the upper. The date rows use the same columns, with the date
    // spanning value and unit.
    auto sizeRow = [&](QCheckBox *&check, QSpinBox *&value, QComboBox *&unit, int textId, int column, int unitAt) {
        check = new QCheckBox(LoadText(textId), m_fraCriteria);
        value = new QSpinBox(m_fraCriteria);
        value->setRange(0, 1 << 30);
        unit = new QComboBox(m_fraCriteria);
        // criteria() passes the index of the chosen unit to sizeUnitFactor, so the entries must
        // keep the order of SizeUnits.
        for (const char *u : search::SizeUnits)
            unit->addItem(QString::fromLatin1(u));
        unit->setCurrentIndex(unitAt);
        grid->addWidget(check, 0, column);
        grid->addWidget(value, 0, column + 1);
        grid->addWidget(unit, 0, column + 2);
        check->setObjectName(QStringLiteral("chkSize%1").arg(column ? QStringLiteral("Max") : QStringLiteral("Min")));
        // The casts give both list elements one type; a braced list of different pointer types
        // would not compile here.
        for (QWidget *w : {static_cast<QWidget *>(value), static_cast<QWidget *>(unit)}) {
            w->setEnabled(false);
            connect(check, &QCheckBox::toggled, w, &QWidget::setEnabled);
        }
        // Ticked, the bound is typed next.
        connect(check, &QCheckBox::toggled, value, [value](bool on) {
            if (on)
                value->setFocus();
        });
    };
    sizeRow(m_chkMin, m_minValue, m_minUnit, text::CriteriaSizeAtLeast, 0, 2);
    sizeRow(m_chkMax, m_maxValue, m_maxUnit, text::CriteriaSizeAtMost, 3, 2);
    auto dateRow = [&](QCheckBox *&check, QDateEdit *&date, int textId, int column) {
        check = new QCheckBox(LoadText(textId), m_fraCriteria);
        date = new QDateEdit(QDate::currentDate(), m_fraCriteria);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setEnabled(false);
        connect(check, &QCheckBox::toggled, date, &QWidget::setEnabled);
        grid->addWidget(check, 1, column);
        grid->addWidget(date, 1, column + 1, 1, 2);
    };
    dateRow(m_chkAfter, m_dateAfter, text::CriteriaModifiedAfter, 0);
    dateRow(m_chkBefore, m_dateBefore, text::CriteriaModifiedBefore, 3);
    m_chkAfter->setObjectName(QStringLiteral("chkAfter"));
    m_chkBefore->setObjectName(QStringLiteral("chkBefore"));
    auto *kindLabel = new QLabel(LoadText(text::CriteriaKind), m_fraCriteria);
    m_cboKind = new QComboBox(m_fraCriteria);
    m_cboKind->setObjectName(QStringLiteral("cboKind"));
    // criteria() reads the choice by index, 1 for files and 2 for folders, so this order and the
    // test there must change together.
    for (int t : {text::CriteriaBoth, text::CriteriaFilesOnly, text::CriteriaFoldersOnly})
        m_cboKind->addItem(LoadText(t));
    kindLabel->setBuddy(m_cboKind);
    grid->addWidget(kindLabel, 2, 0);
    grid->addWidget(m_cboKind, 2, 1, 1, 2);
    // The empty column 6 takes the spare width, which keeps the fields together at the left.
    grid->setColumnStretch(6, 1);
    // Hidden explicitly, so that showing the window does not show the group with it.
    m_fraCriteria->hide();
}

void frmFind::setCriteriaShown(bool shown)
{
    // isHidden gives the group's own state even while the window itself is not shown, where
    // isVisible would be false in either case.
    if (shown == !m_fraCriteria->isHidden())
        return;
    if (m_moreCriteria->isChecked() != shown)
        m_moreCriteria->setChecked(shown);
    // The window grows by the group, so the list keeps its height.
    const int extra = m_fraCriteria->sizeHint().height() + designY(60);
    m_fraCriteria->setVisible(shown);
    setMinimumHeight(minimumHeight() + (shown ? extra : -extra));
    if (isVisible())
        resize(width(), height() + (shown ? extra : -extra));
    layoutControls();
}

// Each bound counts only when its box is ticked; a closed group yields the default Criteria even
// if boxes inside it are still ticked.
search::Criteria frmFind::criteria() const
{
    search::Criteria c;
    if (m_fraCriteria->isHidden())
        return c;
    // Widened before the multiplication, because the product can exceed an int: 5000000 times a
    // factor of 1024 is 5120000000, past the int limit of 2147483647.
    if (m_chkMin->isChecked())
        c.minSize = qint64(m_minValue->value()) * search::sizeUnitFactor(m_minUnit->currentIndex());
    if (m_chkMax->isChecked())
        c.maxSize = qint64(m_maxValue->value()) * search::sizeUnitFactor(m_maxUnit->currentIndex());
    if (m_chkAfter->isChecked())
        c.after = m_dateAfter->date();
    if (m_chkBefore->isChecked())
        c.before = m_dateBefore->date();
    c.kind = m_cboKind->currentIndex() == 1   ? search::EntryKind::Files
             : m_cboKind->currentIndex() == 2 ? search::EntryKind::Folders
                                              : search::EntryKind::Both;
    return c;
}

void frmFind::resultRightClick(const QPoint &pos)
{
    const QModelIndex item = m_lstResult->indexAt(pos);
    if (!item.isValid())
        return;
    // The actions capture the key and the path by value, so they do not depend on the row still
    // being there when one is chosen.
    const QString key = m_results->row(item.row()).key;
    m_lstResult->selectionModel()->setCurrentIndex(item,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMenu menu(this);
    // Empty when the command is not wired or the disk is not connected. Copy Path then gives the
    // catalogue path alone, and Open Folder is left out.
    const QString real = m_commands.connectedPath ? m_commands.connectedPath(key) : QString();
    if (m_commands.showInBrowser) {
        QAction *a = menu.addAction(LoadText(text::MenuShowInBrowser), this,
                                    [this, key] { m_commands.showInBrowser(key); });
        a->setObjectName(QStringLiteral("InResult_ShowInBrowser"));
    }
    if (m_commands.catalogPath) {
        QAction *a = menu.addAction(LoadText(text::MenuCopyPath), this, [this, key, real] {
            QString text = m_commands.catalogPath(key);
            if (!real.isEmpty())
                text += u'\n' + QDir::toNativeSeparators(real);
            QGuiApplication::clipboard()->setText(text);
        });
        a->setObjectName(QStringLiteral("InResult_CopyPath"));
    }
    if (!real.isEmpty()) {
        QAction *a = menu.addAction(LoadText(text::MenuOpenFolder), this, [real] {
            // absolutePath drops the last part of the path, so C:/DIR/a.txt opens C:/DIR, and a
            // folder found by the search opens the folder that contains it.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(real).absolutePath()));
        });
        a->setObjectName(QStringLiteral("InResult_OpenFolder"));
    }
    // With no command available there is nothing to show, and the runner is not called.
    if (!menu.isEmpty())
        m_popupRunner(&menu, m_lstResult->viewport()->mapToGlobal(pos));
}

// The design's rule, step by step; a step that cannot be done (the window is too small)
// leaves its controls as they were.
void frmFind::layoutControls()
{
    const int cw = m_client->width(), ch = m_client->height();
    m_toolBarPic->setGeometry(0, 0, cw, qMax(2, designY(30)));
    const int sh = designY(285);
    m_bStatus->setGeometry(0, ch - sh, cw, sh);
    const int p0 = designX(2895);
    m_panel[0]->setGeometry(0, 0, p0, sh);
    m_panel[1]->setGeometry(p0, 0, qMax(0, cw - p0), sh);

    int top = m_listTop;
    // The pointer is null until buildCriteria has run, so the layout also works without the group.
    if (m_fraCriteria && !m_fraCriteria->isHidden()) {
        const int margin = designX(60);
        m_fraCriteria->setGeometry(margin, m_listTop, qMax(1, cw - 2 * margin), m_fraCriteria->sizeHint().height());
        // bottom() is the last row inside the group, hence the + 1 before the gap is added.
        top = m_fraCriteria->geometry().bottom() + 1 + designY(60);
    }
    const int listHeight = m_bStatus->y() - 1 - top;
    // One pixel wider than the client area on each side, so the list's side borders fall outside
    // it.
    if (listHeight > 0)
        m_lstResult->setGeometry(-1, top, cw + 2, listHeight);

    // The 18 is the sum of the gaps used below, 15 before Stop and 3 before the animation. With a
    // client 500 wide, a box at 108, Stop 89 wide and the animation 50, the box gets 235, Stop
    // lands at 358 and the animation at 450, ending exactly at 500.
    const int block = m_cmdAVI->width() + m_cmdStop->width() + 18;
    for (QComboBox *c : {m_cboSearch, m_cboWhere}) {
        const int w = cw - c->x() - block;
        if (w > 0)
            c->resize(w, c->height());
    }
    const int left = m_cboSearch->x() + m_cboSearch->width() + 15;
    m_cmdStop->move(left, m_cmdStop->y());
    m_cmdSearch->move(left, m_cmdSearch->y());
    m_cmdAVI->move(m_cmdStop->x() + m_cmdStop->width() + 3, m_cmdAVI->y());
}

bool frmFind::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize)
        layoutControls();
    return QMainWindow::eventFilter(watched, event);
}

// Both keys are used up here even when their button is disabled, so Esc with no search running
// does nothing and does not close the window.
void frmFind::keyPressEvent(QKeyEvent *event)
{
    // Search is the default button (Enter) and Stop the cancel button (Esc).
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (m_cmdSearch->isEnabled())
            m_cmdSearch->click();
        return;
    }
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_cmdStop->isEnabled())
            m_cmdStop->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void frmFind::FillSearchScope(const QList<SearchScopeVolume> &volumes, qint32 volId)
{
    m_cboWhere->clear();
    m_cboWhere->addItem(LoadText(text::AllVolumes), qint32(0));
    for (const SearchScopeVolume &v : volumes)
        m_cboWhere->addItem(v.text, v.volId);
    // findData gives -1 for an unknown volume, which falls back to entry 0. Entry 0 must stay the
    // one for all volumes, as cmdSearch_Click treats any index above 0 as a single volume.
    const int at = volId != 0 ? m_cboWhere->findData(volId) : 0;
    m_cboWhere->setCurrentIndex(at > 0 ? at : 0);
}

void frmFind::readHistory()
{
    SettingsStore store;
    m_cboSearch->clear();
    m_cboSearch->addItems(
        search::FindHistory::read(store.readText(kFind, QStringLiteral("TextList"), QStringLiteral(";"))));
    // Set after the entries, because adding items to an empty box selects the first one and puts
    // its text in the edit field.
    m_cboSearch->setEditText(store.readText(kFind, QStringLiteral("TextCurrent"), QStringLiteral("*")));
}

void frmFind::writeHistory()
{
    QStringList entries;
    for (int i = 0; i < m_cboSearch->count(); ++i)
        entries << m_cboSearch->itemText(i);
    SettingsStore store;
    store.write(kFind, QStringLiteral("TextList"), search::FindHistory::write(entries));
    store.write(kFind, QStringLiteral("TextCurrent"), m_cboSearch->currentText());
}

// Stop is enabled exactly when the rest is not. The criteria are locked too, since cmdSearch_Click
// reads them only after it has already let events in.
void frmFind::setIdle(bool idle)
{
    SetEnabledIfChanged(m_cmdStop, !idle);
    SetEnabledIfChanged(m_cboWhere, idle);
    SetEnabledIfChanged(m_cboSearch, idle);
    SetEnabledIfChanged(m_cmdSearch, idle);
    SetEnabledIfChanged(m_moreCriteria, idle);
    if (m_fraCriteria)
        SetEnabledIfChanged(m_fraCriteria, idle);
}

// Any handler can run in here, including Stop and a close request, so a caller in the search must
// check running() again afterwards.
void frmFind::yieldEvents()
{
    if (m_yieldHook)
        m_yieldHook();
    QApplication::processEvents();
}

bool frmFind::running() const { return m_ctx.state.Searching && !m_closing; }

void frmFind::cmdSearch_Click()
{
    // Needed as well as the disabled button: cmdStop_Click enables Search again while the stopped
    // loop may still be on the stack, and a second search must not start inside the first.
    if (m_inSearch || !m_cmdSearch->isEnabled())
        return;
    AppState &st = m_ctx.state;
    SBarText sb;
    sb.init(this);
    m_inSearch = true;
    // Disabling the pattern box takes the focus from it; it gets it back at the end.
    m_refocus = m_cboSearch->isAncestorOf(QApplication::focusWidget()) || m_cboSearch->hasFocus();
    m_animation->play();
    st.Searching = true;
    setIdle(false);

    m_pattern = m_cboSearch->currentText();
    sb.Text(1, countText(m_results->rowCount()));
    sb.Text(2, LoadText(text::Searching));
    m_results->clear();

    QStringList entries;
    for (int i = 0; i < m_cboSearch->count(); ++i)
        entries << m_cboSearch->itemText(i);
    if (search::FindHistory::shouldAdd(entries, m_pattern)) {
        m_cboSearch->addItem(m_pattern);
        m_cboSearch->setEditText(m_pattern);
    }
    yieldEvents();

    // Copied out of the box, so the running search keeps its volumes if FillSearchScope is called
    // meanwhile. Entry 0 is no volume, so the loop starts at 1; an empty box gives an empty scope
    // and the search is skipped.
    QList<search::SearchedVolume> scope;
    const int chosen = m_cboWhere->currentIndex();
    if (chosen > 0) {
        scope.append({m_cboWhere->itemData(chosen).toInt(), m_cboWhere->itemText(chosen)});
    } else {
        for (int i = 1; i < m_cboWhere->count(); ++i)
            scope.append({m_cboWhere->itemData(i).toInt(), m_cboWhere->itemText(i)});
    }
    sb.Text(1, countText(0));

    int count = 0;
    bool finished = true;
    db::DbError err;
    const auto compiled = search::NameSearch::compile(m_pattern, &err);
    db::Database *database = m_ctx.catalogue().database();
    if (!compiled) {
        // A pattern the dialect cannot read: said in the pane, nothing searched.
        sb.Text(2, LoadText(text::ErrInvalidPattern) + QStringLiteral(" : ") + m_pattern);
        finished = false;
    } else if (database && running() && !scope.isEmpty()) {
        // The window's side of the search: rows shown ten at a time, the events let in at
        // each step, and the cap said in a box.
        class Sink final : public search::ScopedSearchSink {
        public:
            Sink(frmFind &window, AppState &state, SBarText &bar, int &found)
                : m_w(window), m_st(state), m_sb(bar), m_count(found)
            {
            }
            bool proceed() override
            {
                m_w.yieldEvents();
                return m_w.running();
            }
            // Only checks the flags; unlike proceed, it lets no events in.
            bool indexReady() override { return m_w.running(); }
            bool volumeStarted(const search::SearchedVolume &vol) override
            {
                m_sb.Text(2, LoadText(text::SearchingVolume) + QStringLiteral(" : ") + vol.text);
                return proceed();
            }
            // Rows wait in m_pending until the count reaches a multiple of ten. With 23 matches in
            // one volume, two batches of ten appear and volumeFinished brings the last three.
            bool match(const search::SearchMatch &m) override
            {
                m_pending.push_back(
                    {db::entryKey(m.ficId, m.isDirectory), m.name, m.isDirectory, m.folder, m.volume.text});
                ++m_count;
                if (m_count == MaxItems) {
                    flush();
                    MsgBox(m_w.m_ctx.prompt(), &m_w, LoadText(text::ErrSearchListFull), MsgButtons::Ok,
                           MsgIcon::Critical, LoadText(text::TitleSearch));
                    // The full list stops the search the way Stop does. The refusal itself comes
                    // from the block below, whose proceed() now returns false; it is reached
                    // because MaxItems, 3000, is a multiple of ten. A cap such as 3005 would
                    // return true here.
                    m_st.Searching = false;
                }
                if (m_count % 10 == 0) {
                    flush();
                    m_w.m_lstResult->viewport()->update();
                    if (!proceed())
                        return false;
                    m_sb.Text(1, countText(m_count));
                }
                return true;
            }
            void volumeFinished(const search::SearchedVolume &) override { flush(); }
            // Called repeatedly with nothing here emptying m_pending, so append has to leave it
            // empty or rows would appear twice.
            void flush() { m_w.m_results->append(m_pending); }

        private:
            frmFind &m_w;
            AppState &m_st;
            SBarText &m_sb;
            int &m_count;
            std::vector<SearchResultModel::Row> m_pending;
        } sink(*this, st, sb, count);
        // A failure to read the catalogue is one more step whose error is ignored.
        const search::Criteria criteria = this->criteria();
        // The facts are read only when a criterion needs them. The filter keeps working from a
        // pointer to them, so they are declared first and outlive it.
        std::optional<search::FileFacts> facts;
        if (criteria.needsFacts())
            facts = search::FileFacts::read(*database);
        const search::CriteriaFilter filter(criteria, facts ? &*facts : nullptr);
        // With no criteria the filter is null and names alone decide.
        search::searchScope(*database, m_ctx.nameIndexes(), *compiled, scope, MaxItems, sink, nullptr,
                            criteria.isEmpty() ? nullptr : &filter);
        // Brings in rows still waiting when the search ended in the middle of a volume.
        sink.flush();
    }
    // A stopped search also reports its count here. An unreadable pattern keeps its message in the
    // pane, and a closing window is not written to.
    if (finished && st.SearchOpen && !m_closing) {
        sb.Text(2, LoadText(text::SearchDone));
        sb.Text(1, countText(count));
        m_lstResult->viewport()->update();
    }
    // Cleared before the call, because cmdStop_Click gives back the focus and unloads only when no
    // search is on the stack.
    m_inSearch = false;
    cmdStop_Click();
}

// Runs twice for a search that is stopped by hand: the click clears the flag and resets the
// controls, then the end of the search calls it again to return the focus and finish a pending
// unload.
void frmFind::cmdStop_Click()
{
    m_ctx.state.Searching = false;
    if (m_animation)
        m_animation->stop();
    setIdle(true);
    if (m_refocus && !m_inSearch) {
        m_refocus = false;
        m_cboSearch->setFocus();
    }
    if (m_closing && !m_inSearch)
        unload();
}

void frmFind::closeEvent(QCloseEvent *event)
{
    // A further close request while the unload is waiting is accepted without asking or saving
    // again.
    if (m_closing) {
        event->accept();
        return;
    }
    AppState &st = m_ctx.state;
    if (m_inSearch && st.Searching) {
        if (MsgBox(m_ctx.prompt(), this, LoadText(text::AskStopSearch), MsgButtons::YesNo, MsgIcon::Question,
                   LoadText(text::TitleSearch))
            == MsgAnswer::No) {
            event->ignore();
            return;
        }
        // Cleared before the loop resumes, so that the end of the search leaves the panes alone.
        st.SearchOpen = false;
        st.Searching = false;
    }
    // A minimised window keeps the place, size and column widths saved earlier; the history below
    // is written in either case.
    if (!isMinimized()) {
        Settings &s = st.settings;
        // geometry() leaves out the window frame, which matches the setGeometry call in the
        // constructor; using the frame's position would shift the window at each opening.
        const QRect g = geometry();
        s.findTop = pixelsToTwipsY(g.y());
        s.findLeft = pixelsToTwipsX(g.x());
        s.findHeight = pixelsToTwipsY(g.height());
        s.findWidth = pixelsToTwipsX(g.width());
        // The widths are appended, so without clearing the list would grow at every close.
        s.findCol.clear();
        for (int c = 0; c < 3; ++c)
            s.findCol << m_lstResult->header()->sectionSize(c);
        SettingsStore store;
        s.SaveFindSettings(store);
    }
    writeHistory();
    // Set before unload: if a search is on the stack, unload returns at once, running() becomes
    // false, and the loop winds down to the cmdStop_Click that unloads.
    m_closing = true;
    event->accept();
    unload();
}

// The search on the stack finishes first: its Stop action unloads the window then.
void frmFind::unload()
{
    if (m_unloaded || m_inSearch)
        return;
    m_unloaded = true;
    if (m_animation) {
        m_animation->stop();
        delete m_animation;
        // cmdStop_Click tests this pointer, so a later call does not touch the deleted animation.
        m_animation = nullptr;
    }
    emit unloaded(); // SearchWindow clears state.SearchOpen here
    // Deferred, because unload is called from this object's own closeEvent or cmdStop_Click, which
    // still have to return.
    deleteLater();
}

} // namespace korvane
