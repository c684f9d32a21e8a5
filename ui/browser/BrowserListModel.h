// BrowserListModel: the rows of the browser list, for every view mode at once.
//
// Holds the records of one stored query in the query's order and formats the texts only
// when a view asks, so a folder of 100 000 entries costs a few plain columns per row. The
// column set (five volume columns or four contents columns) is kept apart from the rows:
// removing the rows keeps the columns, as the window relies on.
#pragma once

#include "core/catalogue/CatalogueSource.h"

#include <QAbstractTableModel>
#include <functional>
#include <vector>

namespace korvane {

class BrowserListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class ColumnSet { None, Volumes, Contents };
    static constexpr int KeyRole = Qt::UserRole + 1;
    static constexpr int PictureRole = Qt::UserRole + 2;

    explicit BrowserListModel(QObject *parent = nullptr);

    ColumnSet columnSet() const { return m_set; }
    // Replaces the columns (and drops the rows); titles come from the string table.
    void setColumnSet(ColumnSet set);
    QString columnTitle(int column) const; // 0-based

    void clearRows();
    void setVolumes(std::vector<VolumeRow> rows);
    void setEntries(EntryList rows);
    // The whole listing of which setEntries() showed the first rows: the rows after them are
    // added at the end, so the rows shown, the selection and the current row stay; when
    // `whole` does not start with the rows shown (the level changed), it replaces them.
    void completeEntries(EntryList whole);
    // Rows that are no catalogue records (the members of an archive), each with its own key.
    void setEntries(const std::vector<EntryRow> &rows, QStringList keys);

    // Rearranges the entry rows with `order`, which leaves them as they are when it returns
    // false; false too when the list shows volumes or archive members.
    bool reorderEntries(const std::function<bool(EntryList &)> &order);

    QString keyAt(int row) const;
    // The row of `key`, -1 when the list shows none.
    int rowOf(const QString &key) const;
    // Changes the name of the row of `key` in place (the rows keep their order); false when
    // the list shows no such row.
    bool setName(const QString &key, const QString &name);
    int pictureAt(int row) const;
    QString textAt(int row, int column) const; // the text shown in a cell, 0-based column

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    ColumnSet m_set = ColumnSet::None;
    std::vector<VolumeRow> m_volumes;
    EntryList m_entries;
    QStringList m_keys; // empty: keys made from the records
};

} // namespace korvane
