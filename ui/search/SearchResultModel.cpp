/*
 * Feeds a Qt table view from a flat vector of result rows. Batches come in through append and
 * leave through clear, both wrapped in the model's begin and end calls so that attached views stay
 * in step.
 */
#include "ui/search/SearchResultModel.h"

#include "ui/common/BrowserIcons.h"

namespace korvane {

SearchResultModel::SearchResultModel(QObject *parent)
    : QAbstractTableModel(parent), m_headers{QStringLiteral("1613"), QStringLiteral("1614"), QStringLiteral("1615")},
      m_folder(pictureIcon(9)), m_file(pictureIcon(8))
{
}

void SearchResultModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void SearchResultModel::append(std::vector<Row> &rows)
{
    // An empty batch would give a last row below the first, which beginInsertRows does not accept.
    if (rows.empty())
        return;
    const int first = int(m_rows.size());
    // The last row is inclusive: with 5 rows held and 3 coming, the new ones are 5 to 7.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (Row &r : rows)
        m_rows.push_back(std::move(r));
    endInsertRows();
    rows.clear();
}

// Rows have no children, so a valid parent gets 0.
int SearchResultModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int SearchResultModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 3; }

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &r = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return index.column() == 0 ? r.name : index.column() == 1 ? r.folder : r.volume;
    case Qt::DecorationRole: return index.column() == 0 ? QVariant(r.directory ? m_folder : m_file) : QVariant();
    case KeyRole: return r.key;
    default: return {};
    }
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return m_headers[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool SearchResultModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // Qt's default role for this call is EditRole, which is refused here; callers have to pass
    // DisplayRole.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 3)
        return false;
    m_headers[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace korvane
