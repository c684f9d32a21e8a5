// SearchResultModel: the rows of the search window's result list (read only).
//
// Three columns: the entry's name with its picture (9 folder, 8 file, as in the browser),
// the folder that holds it and the volume's scope text. Header texts are settable, so the
// window is designed with text numbers and translated.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

namespace korvane {

class SearchResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int KeyRole = Qt::UserRole + 1;

    struct Row {
        QString key; // "D" or "L" + hexadecimal FicID
        QString name;
        bool directory = false;
        QString folder;
        QString volume;
    };

    explicit SearchResultModel(QObject *parent = nullptr);

    void clear();
    void append(std::vector<Row> &rows); // moves the rows in and empties `rows`
    const Row &row(int r) const { return m_rows[size_t(r)]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role) override;

private:
    std::vector<Row> m_rows;
    QString m_headers[3];
    QIcon m_folder, m_file;
};

} // namespace korvane
