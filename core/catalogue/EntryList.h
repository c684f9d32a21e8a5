// EntryList: the contents rows of one volume root or folder, held as plain columns.
//
// A folder may hold 100 000 entries: each row is a few numbers and its name's UTF-8 bytes in
// one shared buffer, and the name's text and the date are made only for the rows a view asks
// for. The rows are kept in the order they were added; the order shown is a permutation over
// them, which EntryOrder rearranges without moving the rows. Dates are kept as their fields
// (read as if in UTC, so no time-zone lookup), and shown as such.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <limits>
#include <vector>

namespace korvane {

struct EntryRow;

class EntryList {
public:
    // A row without a valid date.
    static constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();

    void reserve(size_t rows);
    // Appends a row at the end of the shown order. `name` is UTF-8; `dateFields` the date's
    // fields as milliseconds since 1970 read in UTC, or kNoDate. `exact`: the fields a listing
    // orders by are exactly what is stored (see EntryRow::exactKeys).
    void append(qint32 ficId, QByteArrayView name, bool directory, qint32 attribute, qint64 size, qint64 dateFields,
                bool exact);
    // A row as a source read it; its name and date show as they are.
    void append(const EntryRow &row);
    // Row i of `from`'s shown order, as it is there.
    void appendShown(const EntryList &from, size_t i);

    size_t size() const { return m_order.size(); }
    bool empty() const { return m_order.empty(); }
    bool allExact() const { return m_inexact == 0; }

    // Row i of the shown order.
    qint32 ficId(size_t i) const { return m_ficId[m_order[i]]; }
    bool directory(size_t i) const { return m_directory[m_order[i]] != 0; }
    qint32 attribute(size_t i) const { return m_attribute[m_order[i]]; }
    qint64 fileSize(size_t i) const { return m_size[m_order[i]]; }
    QString name(size_t i) const;
    QDateTime when(size_t i) const;
    void setName(size_t i, const QString &name);
    EntryRow row(size_t i) const;

    // The date's fields of a QDateTime as kept here, kNoDate when it is invalid.
    static qint64 dateFields(const QDateTime &when);

private:
    friend struct KeyOrder;
    friend bool orderEntries(EntryList &rows, int n, bool ascending);
    friend bool orderFirst(EntryList &rows, int n, bool ascending, size_t k);

    std::vector<qint32> m_ficId;
    std::vector<quint8> m_directory;
    std::vector<qint32> m_attribute;
    std::vector<qint64> m_size;
    std::vector<qint64> m_when;
    std::vector<quint32> m_nameStart; // row r's name is m_names[m_nameStart[r] .. m_nameStart[r + 1]]
    QByteArray m_names;
    QHash<quint32, QString> m_texts; // rows whose text is not their bytes' UTF-8 decoding
    std::vector<quint8> m_exact;
    size_t m_inexact = 0;
    std::vector<quint32> m_order; // shown row -> added row
    // What the shown order is, when EntryOrder made it: column 1..4 and direction.
    int m_column = 0;
    bool m_ascending = true;
};

} // namespace korvane
