/*
 * Lets the user ask which files have copies and which have none, with one window class for both
 * questions. The constructor lays out the controls for the mode; m_cboVolume is created for single
 * copies only, and fillCompareList tests it for null to tell the modes apart. cmdFind_Click reads
 * the controls, runs the search on the calling thread and fills the tree. File rows carry a key
 * under KeyRole and group rows carry none, which is how the popup, the button and the double click
 * know what can be shown in the browser.
 */
#include "ui/search/frmCopies.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/catalogue/RowFormat.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/search/Copies.h"
#include "core/search/Criteria.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {

QString groupingText(search::CopyGrouping g)
{
    // With no default branch, a compiler can warn when a grouping is added and not handled here.
    // NameAndSize leaves the switch and takes the text at the end.
    switch (g) {
    case search::CopyGrouping::Checksum: return LoadText(text::GroupedByChecksum);
    case search::CopyGrouping::Mixed: return LoadText(text::GroupedMixed);
    case search::CopyGrouping::NameAndSize: break;
    }
    return LoadText(text::GroupedByName);
}

// A label whose accelerator takes the focus to `buddy`.
QLabel *labelFor(int textId, QWidget *buddy, QWidget *parent)
{
    auto *l = new QLabel(LoadText(textId), parent);
    l->setBuddy(buddy);
    return l;
}

} // namespace

frmCopies::frmCopies(AppContext &ctx, Mode mode, const QList<SearchScopeVolume> &volumes, qint32 volId, QWidget *owner)
    : QWidget(owner, Qt::Window), m_ctx(ctx), m_mode(mode), m_allVolumes(volumes)
{
    const bool single = mode == Mode::SingleCopies;
    setObjectName(single ? QStringLiteral("frmSingleCopies") : QStringLiteral("frmDuplicates"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadText(single ? text::TitleSingleCopies : text::TitleDuplicates));

    auto *form = new QFormLayout;
    if (single) {
        m_cboVolume = new QComboBox(this);
        m_cboVolume->setObjectName(QStringLiteral("cboVolume"));
        for (const SearchScopeVolume &v : volumes)
            m_cboVolume->addItem(v.text, v.volId);
        // findData gives -1 for an unknown volume, and the first entry is then taken. With no
        // volumes at all the index stays -1, which cmdFind_Click checks for.
        const int at = m_cboVolume->findData(volId);
        m_cboVolume->setCurrentIndex(at >= 0 ? at : 0);
        form->addRow(labelFor(text::SingleVolume, m_cboVolume, this), m_cboVolume);
        // Connected after the index is set, because m_volumes is still null at this point and
        // fillCompareList would use it. The first fill is the direct call further down.
        connect(m_cboVolume, &QComboBox::currentIndexChanged, this, &frmCopies::fillCompareList);
    }
    auto *sizeRow = new QHBoxLayout;
    m_minValue = new QSpinBox(this);
    m_minValue->setObjectName(QStringLiteral("spnMinSize"));
    m_minValue->setRange(0, 1 << 30);
    // Single copies start with no lower limit, while duplicates start at 1 of the third unit in
    // the list.
    m_minValue->setValue(single ? 0 : 1);
    m_minUnit = new QComboBox(this);
    m_minUnit->setObjectName(QStringLiteral("cboMinUnit"));
    for (const char *u : search::SizeUnits)
        m_minUnit->addItem(QString::fromLatin1(u));
    m_minUnit->setCurrentIndex(single ? 0 : 2);
    sizeRow->addWidget(m_minValue);
    sizeRow->addWidget(m_minUnit);
    sizeRow->addStretch(1);
    form->addRow(labelFor(text::QuestionMinSize, m_minValue, this), sizeRow);
    m_volumes = new QListWidget(this);
    m_volumes->setObjectName(QStringLiteral("lstVolumes"));
    m_volumes->setMaximumHeight(m_volumes->fontMetrics().height() * 6);
    form->addRow(labelFor(single ? text::SingleAgainst : text::QuestionVolumes, m_volumes, this), m_volumes);
    fillCompareList();

    m_cmdFind = new QPushButton(LoadText(text::QuestionFind), this);
    m_cmdFind->setObjectName(QStringLiteral("cmdFind"));
    m_cmdFind->setDefault(true);
    connect(m_cmdFind, &QPushButton::clicked, this, &frmCopies::cmdFind_Click);
    auto *top = new QHBoxLayout;
    top->addLayout(form, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_cmdFind);
    buttons->addStretch(1);
    top->addLayout(buttons);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeCopies"));
    m_tree->setHeaderLabels({LoadText(text::ColumnName), LoadText(text::ColumnSize), LoadText(text::ColumnInFolder),
                             LoadText(text::ColumnVolume)});
    // Single copies are a flat list, so the space for expand arrows is dropped.
    m_tree->setRootIsDecorated(!single);
    m_tree->setUniformRowHeights(true);
    m_tree->header()->resizeSection(0, 220);
    m_tree->header()->resizeSection(1, 110);
    m_tree->header()->resizeSection(2, 220);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QTreeWidgetItem *item = m_tree->itemAt(pos);
        // A click on empty space or on a group row opens no menu, since there is no key to hand
        // on.
        if (!item || item->data(0, KeyRole).toString().isEmpty())
            return;
        m_tree->setCurrentItem(item);
        QMenu menu(this);
        menu.addAction(LoadText(text::MenuShowInBrowser), this, &frmCopies::cmdShow_Click);
        menu.exec(m_tree->viewport()->mapToGlobal(pos));
    });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { cmdShow_Click(); });

    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("lblTotal"));
    m_grouping = new QLabel(this);
    m_grouping->setObjectName(QStringLiteral("lblGrouping"));
    m_cmdShow = new QPushButton(LoadText(text::MenuShowInBrowser), this);
    m_cmdShow->setObjectName(QStringLiteral("cmdShow"));
    m_cmdShow->setEnabled(false);
    connect(m_cmdShow, &QPushButton::clicked, this, &frmCopies::cmdShow_Click);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The callback is tested at the moment the current row changes, so setShowInBrowser has to
        // be called before a row is picked; setting it later does not enable the button by itself.
        m_cmdShow->setEnabled(item && !item->data(0, KeyRole).toString().isEmpty() && m_showInBrowser);
    });
    auto *bottom = new QHBoxLayout;
    auto *labels = new QVBoxLayout;
    labels->addWidget(m_total);
    labels->addWidget(m_grouping);
    bottom->addLayout(labels, 1);
    bottom->addWidget(m_cmdShow, 0, Qt::AlignBottom);

    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(m_tree, 1);
    all->addLayout(bottom);
    resize(720, 480);

    // Answers about volumes that changed would be wrong: the window goes with them.
    Catalogue &c = ctx.catalogue();
    for (auto signal : {&Catalogue::closed})
        connect(&c, signal, this, &QWidget::close);
    connect(&c, &Catalogue::opened, this, &QWidget::close);
    connect(&c, &Catalogue::volumeAdded, this, &QWidget::close);
    connect(&c, &Catalogue::volumeReplaced, this, &QWidget::close);
    connect(&c, &Catalogue::volumeRenamed, this, &QWidget::close);
    connect(&c, &Catalogue::volumeDeleted, this, &QWidget::close);
}

// Rebuilds the list with every entry ticked, so ticks the user had removed are lost when another
// volume is picked. In single-copies mode the picked volume is left out: with A, B and C known and
// B picked, the list holds A and C.
void frmCopies::fillCompareList()
{
    const qint32 asked = m_cboVolume ? m_cboVolume->currentData().toInt() : 0;
    m_volumes->clear();
    for (const SearchScopeVolume &v : m_allVolumes) {
        if (m_cboVolume && v.volId == asked)
            continue;
        auto *item = new QListWidgetItem(v.text, m_volumes);
        item->setData(Qt::UserRole, v.volId);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

QList<qint32> frmCopies::checkedVolumes() const
{
    QList<qint32> out;
    for (int i = 0; i < m_volumes->count(); ++i) {
        if (m_volumes->item(i)->checkState() == Qt::Checked)
            out.append(m_volumes->item(i)->data(Qt::UserRole).toInt());
    }
    return out;
}

void frmCopies::report(const QString &message)
{
    MsgBox(m_ctx.prompt(), this, message, MsgButtons::Ok, MsgIcon::Exclamation, windowTitle());
}

void frmCopies::cmdFind_Click()
{
    db::Database *database = m_ctx.catalogue().database();
    if (!database)
        return;
    const QList<qint32> chosen = checkedVolumes();
    // In single-copies mode a catalogue with one volume ends here as well: that volume is left out
    // of the list, so nothing can be ticked.
    if (chosen.isEmpty() || (m_cboVolume && m_cboVolume->currentIndex() < 0)) {
        report(LoadText(text::QuestionNoVolume));
        return;
    }
    // Widened to 64 bits before multiplying: the largest value the box allows, 1 << 30, no longer
    // fits a 32-bit int once doubled.
    const qint64 minSize = qint64(m_minValue->value()) * search::sizeUnitFactor(m_minUnit->currentIndex());
    // The old answer goes before the new search starts, so a failed read does not leave earlier
    // rows beside its message.
    m_tree->clear();
    m_total->clear();
    m_grouping->clear();
    // The search returns volume ids; this turns them into the texts of the browser, and an id not
    // in the list shows as an empty cell.
    QHash<qint32, QString> names;
    for (const SearchScopeVolume &v : m_allVolumes)
        names.insert(v.volId, v.text);
    search::EntryPlaces places(*database);
    // Adds one file row, under a group when parent is given and at the top level when it is null.
    // Both modes use it, so their rows share the same columns and key.
    auto copyItem = [&](const search::CopyFile &f, QTreeWidgetItem *parent) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, f.name);
        item->setText(1, digitGroups(f.size));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, places.folderOf(f.volId, f.parentId));
        item->setText(3, names.value(f.volId));
        // cmdShow_Click reads this key back from column 0; group rows never get one.
        item->setData(0, KeyRole, db::entryKey(f.ficId, false));
        return item;
    };
    db::DbError e;
    // The search blocks this thread. Both branches restore the cursor as soon as it returns,
    // before a failure is reported, so the message box does not open under a waiting window.
    setCursor(Qt::WaitCursor);
    const std::vector<db::Database *> catalogues{database};
    if (m_mode == Mode::Duplicates) {
        // Every volume ticked is the same as none named: all of them.
        const auto found = search::findDuplicates(
            catalogues, minSize, chosen.size() == m_volumes->count() ? QList<qint32>() : chosen, nullptr, &e);
        unsetCursor();
        if (!found)
            return report(LoadText(text::QuestionReadFailed) + u' ' + e.message);
        for (const search::DuplicateGroup &g : found->groups) {
            auto *group = new QTreeWidgetItem(m_tree);
            // A group is headed by the name of its first copy, which relies on the group not being
            // empty. Copies matched by checksum may have other names, shown in their own rows.
            group->setText(0, g.copies.front().name);
            group->setText(1, digitGroups(g.size));
            group->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            group->setText(
                2, LoadText(text::DuplicatesGroup).arg(QString::number(g.copies.size()), digitGroups(g.extraSpace())));
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            for (const search::CopyFile &f : g.copies)
                copyItem(f, group);
        }
        // Done once the groups are in the tree, as items added afterwards would start collapsed.
        m_tree->expandAll();
        // The singular text is for exactly one group and takes just the space; no groups at all
        // uses the plural text with 0 as its count.
        m_total->setText(found->groups.size() == 1
                             ? LoadText(text::DuplicatesTotalOne).arg(digitGroups(found->reclaimable))
                             : LoadText(text::DuplicatesTotal)
                                   .arg(QString::number(found->groups.size()), digitGroups(found->reclaimable)));
        m_grouping->setText(groupingText(found->grouping));
    } else {
        // The ticked volumes are passed as they are, even when all are ticked; the shortcut to an
        // empty list belongs to the duplicates branch.
        const auto found = search::findSingleCopies(catalogues, m_cboVolume->currentData().toInt(), minSize, chosen,
                                                    nullptr, &e);
        unsetCursor();
        if (!found)
            return report(LoadText(text::QuestionReadFailed) + u' ' + e.message);
        // No parent is given, so the files stay at the top level in the order the search returned
        // them.
        for (const search::CopyFile &f : found->files)
            copyItem(f, nullptr);
        m_total->setText(
            found->files.size() == 1
                ? LoadText(text::SingleTotalOne).arg(digitGroups(found->totalSize))
                : LoadText(text::SingleTotal).arg(QString::number(found->files.size()), digitGroups(found->totalSize)));
        m_grouping->setText(groupingText(found->grouping));
    }
}

// Reached from the button, the popup and a double click. The double click is not filtered
// beforehand, so the key and the callback are tested again here, and a group row or a missing
// callback does nothing.
void frmCopies::cmdShow_Click()
{
    QTreeWidgetItem *item = m_tree->currentItem();
    const QString key = item ? item->data(0, KeyRole).toString() : QString();
    if (!key.isEmpty() && m_showInBrowser)
        m_showInBrowser(key);
}

} // namespace korvane
