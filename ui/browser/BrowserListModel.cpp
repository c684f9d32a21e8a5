/*
 * Serves one flat table that shows either volumes or the entries of a folder or result list. The
 * rows live in m_volumes or m_entries, and each setter empties the one it does not fill, because
 * the readers take a non-empty m_volumes as the sign of volume rows. m_keys optionally holds
 * ready-made keys for entry rows. The column set is chosen apart from the rows, and data() draws
 * on textAt(), pictureAt() and keyAt().
 */
#include "ui/browser/BrowserListModel.h"

#include "core/catalogue/BrowserKeys.h"
#include "core/catalogue/RowFormat.h"
#include "core/common/Texts.h"
#include "ui/common/BrowserIcons.h"

namespace korvane {

namespace {
constexpr int kVolumeTitles[] = {text::ColDisk, text::ColTotalSize, text::ColFreeSize, text::ColUnit, text::ColSystem};
constexpr int kContentsTitles[] = {text::ColName, text::ColAttribute, text::ColSize, text::ColDate};
} // namespace

BrowserListModel::BrowserListModel(QObject *parent) : QAbstractTableModel(parent) {}

// Drops the rows with the old columns, so a caller sets the columns first and fills the rows
// afterwards.
void BrowserListModel::setColumnSet(ColumnSet set)
{
    beginResetModel();
    m_set = set;
    m_volumes.clear();
    m_entries = {};
    endResetModel();
}

QString BrowserListModel::columnTitle(int column) const
{
    // Also covers ColumnSet::None, whose column count is 0, so neither title array is read for it.
    if (column < 0 || column >= columnCount())
        return {};
    return LoadText(m_set == ColumnSet::Volumes ? kVolumeTitles[column] : kContentsTitles[column]);
}

void BrowserListModel::clearRows()
{
    // An already empty table is left alone, which spares the views a reset.
    if (m_volumes.empty() && m_entries.empty())
        return;
    beginResetModel();
    m_volumes.clear();
    m_entries = {};
    m_keys.clear();
    endResetModel();
}

void BrowserListModel::setVolumes(std::vector<VolumeRow> rows)
{
    beginResetModel();
    m_entries = {};
    m_keys.clear();
    m_volumes = std::move(rows);
    endResetModel();
}

void BrowserListModel::setEntries(EntryList rows)
{
    beginResetModel();
    m_volumes.clear();
    m_entries = std::move(rows);
    m_keys.clear();
    endResetModel();
}

// Replaces a partly loaded list by the whole one without a reset when the shown rows are its
// beginning, so views keep their selection and scroll position. With 100 rows shown and 250 in the
// whole, rows 100 to 249 are inserted and 0 to 99 reported as changed. If id, kind or name differs
// in a shown row, or the whole is shorter, it falls back to setEntries().
void BrowserListModel::completeEntries(EntryList whole)
{
    const size_t shown = m_entries.size();
    bool starts = m_volumes.empty() && m_keys.isEmpty() && whole.size() >= shown;
    for (size_t i = 0; starts && i < shown; ++i)
        starts = whole.ficId(i) == m_entries.ficId(i) && whole.directory(i) == m_entries.directory(i)
                 && whole.name(i) == m_entries.name(i);
    if (!starts) {
        setEntries(std::move(whole));
        return;
    }
    const size_t rows = whole.size();
    // With equal sizes the range would end before it starts, which beginInsertRows() does not
    // accept.
    if (rows > shown)
        beginInsertRows({}, int(shown), int(rows) - 1);
    m_entries = std::move(whole);
    if (rows > shown)
        endInsertRows();
    if (shown > 0) // the same rows, read again
        emit dataChanged(index(0, 0), index(int(shown) - 1, columnCount() - 1));
}

// For rows that bring their own keys: keys[i] belongs to rows[i], and keyAt() returns it instead
// of building one.
void BrowserListModel::setEntries(const std::vector<EntryRow> &rows, QStringList keys)
{
    EntryList list;
    list.reserve(rows.size());
    for (const EntryRow &r : rows)
        list.append(r);
    beginResetModel();
    m_volumes.clear();
    m_entries = std::move(list);
    m_keys = std::move(keys);
    endResetModel();
}

bool BrowserListModel::reorderEntries(const std::function<bool(EntryList &)> &order)
{
    // Rows with supplied keys are refused, since the callback sorts m_entries alone and m_keys
    // would no longer line up. The result is whatever the callback returns.
    if (m_entries.empty() || !m_keys.isEmpty())
        return false;
    beginResetModel();
    const bool done = order(m_entries);
    endResetModel();
    return done;
}

// Volume rows give a V key. Entry rows give their supplied key if there is one, else D or L with
// the record's number. A row out of range gives an empty string.
QString BrowserListModel::keyAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    if (!m_volumes.empty())
        return makeKey(u'V', m_volumes[static_cast<size_t>(row)].volId);
    if (row < m_keys.size())
        return m_keys[row];
    const auto r = static_cast<size_t>(row);
    return makeKey(m_entries.directory(r) ? u'D' : u'L', m_entries.ficId(r));
}

int BrowserListModel::rowOf(const QString &key) const
{
    if (m_volumes.empty() && m_keys.isEmpty() && (key.startsWith(u'D') || key.startsWith(u'L'))) {
        // A record's row, found by its number without making every row's key.
        if (makeKey(key.at(0), keyId(key)) != key)
            return -1;
        // Kind and number must both match, because keyAt() builds the key from the two.
        const bool directory = key.startsWith(u'D');
        const qint32 id = keyId(key);
        for (size_t r = 0; r < m_entries.size(); ++r)
            if (m_entries.ficId(r) == id && m_entries.directory(r) == directory)
                return int(r);
        return -1;
    }
    // Volumes and supplied keys are compared as whole keys, row by row.
    for (int r = 0; r < rowCount(); ++r)
        if (keyAt(r) == key)
            return r;
    return -1;
}

// Changes the shown name in place and reports just the first column. The row keeps its position
// even if the list was sorted by name; false means the key is not in the table.
bool BrowserListModel::setName(const QString &key, const QString &name)
{
    const int r = rowOf(key);
    if (r < 0)
        return false;
    if (!m_volumes.empty())
        m_volumes[static_cast<size_t>(r)].name = name;
    else
        m_entries.setName(static_cast<size_t>(r), name);
    emit dataChanged(index(r, 0), index(r, 0));
    return true;
}

int BrowserListModel::pictureAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return 0;
    // A volume's type doubles as its picture number; entries use 9 for a directory and 8 for a
    // file.
    if (!m_volumes.empty())
        return m_volumes[static_cast<size_t>(row)].type;
    return m_entries.directory(static_cast<size_t>(row)) ? 9 : 8;
}

QString BrowserListModel::textAt(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return {};
    if (!m_volumes.empty()) {
        const VolumeRow &v = m_volumes[static_cast<size_t>(row)];
        switch (column) {
        case 0: return v.name;
        case 1: return SizeText(v.totalSize);
        case 2: return SizeText(v.freeSize);
        case 3: return v.letter + u':';
        case 4: return v.fileSystem;
        default: return {};
        }
    }
    const auto r = static_cast<size_t>(row);
    switch (column) {
    case 0: return m_entries.name(r);
    case 1: return attributeLetters(m_entries.attribute(r));
    case 2: return sizeColumnText(m_entries.attribute(r), m_entries.fileSize(r));
    case 3: return dateColumnText(m_entries.when(r));
    default: return {};
    }
}

int BrowserListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // An empty volume list falls through to m_entries, which setVolumes() has emptied, so the
    // count is still 0.
    return static_cast<int>(m_volumes.empty() ? m_entries.size() : m_volumes.size());
}

int BrowserListModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    switch (m_set) {
    case ColumnSet::Volumes: return 5;
    case ColumnSet::Contents: return 4;
    case ColumnSet::None: break;
    }
    return 0;
}

QVariant BrowserListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return textAt(index.row(), index.column());
    // Just the first column carries an icon; the others return an empty value.
    case Qt::DecorationRole: return index.column() == 0 ? QVariant(pictureIcon(pictureAt(index.row()))) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue<Qt::Alignment>((index.column() == 0 ? Qt::AlignLeft : Qt::AlignRight)
                                                  | Qt::AlignVCenter);
    case KeyRole: return keyAt(index.row());
    case PictureRole: return pictureAt(index.row());
    default: return {};
    }
}

QVariant BrowserListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return columnTitle(section);
    // Same alignment rule as in data(), so titles stand over their values.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue<Qt::Alignment>((section == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags BrowserListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace korvane
