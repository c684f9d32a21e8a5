/*
 * Keeps each row as one element in a set of parallel columns, indexed by r, the row's place in the
 * order added. Callers name rows by shown position i, which m_order turns into r before a column
 * is read. The appends extend the columns together, so they stay equally long. Name bytes are not
 * changed once appended; a text that differs from them lies in m_texts and wins over them. An
 * append or a rename also sets m_column to 0, so that orderEntries does not take the rows for
 * already sorted.
 */
#include "core/catalogue/EntryList.h"

#include "core/catalogue/CatalogueSource.h"

namespace korvane {

void EntryList::reserve(size_t rows)
{
    m_ficId.reserve(rows);
    m_directory.reserve(rows);
    m_attribute.reserve(rows);
    m_size.reserve(rows);
    m_when.reserve(rows);
    // One more than the rows, because the end of the last name is stored too.
    m_nameStart.reserve(rows + 1);
    m_exact.reserve(rows);
    m_order.reserve(rows);
}

void EntryList::append(qint32 ficId, QByteArrayView name, bool directory, qint32 attribute, qint64 size,
                       qint64 dateFields, bool exact)
{
    // With this first 0, row r's name ends where row r + 1 starts: "ab" and "cde" give 0, 2, 5.
    if (m_nameStart.empty())
        m_nameStart.push_back(0);
    // The new row's index is the column's length before the push below, so this comes first.
    m_order.push_back(quint32(m_ficId.size()));
    m_ficId.push_back(ficId);
    m_directory.push_back(directory);
    m_attribute.push_back(attribute);
    m_size.push_back(size);
    m_when.push_back(dateFields);
    m_names.append(name);
    m_nameStart.push_back(quint32(m_names.size()));
    m_exact.push_back(exact);
    m_inexact += !exact;
    m_column = 0;
}

void EntryList::append(const EntryRow &row)
{
    const QByteArray bytes = row.name.toUtf8();
    // Taken before the append, which lengthens the column.
    const quint32 at = quint32(m_ficId.size());
    append(row.ficId, bytes, row.directory, row.attribute, row.size, dateFields(row.when), row.exactKeys);
    // A text that its UTF-8 does not give back (a lone surrogate, a null text) is kept as it is.
    if (row.name.isNull() || QString::fromUtf8(bytes) != row.name)
        m_texts.insert(at, row.name);
}

void EntryList::appendShown(const EntryList &from, size_t i)
{
    const quint32 r = from.m_order[i];
    const quint32 at = quint32(m_ficId.size());
    append(
        from.m_ficId[r],
        QByteArrayView(from.m_names.constData() + from.m_nameStart[r], from.m_nameStart[r + 1] - from.m_nameStart[r]),
        from.m_directory[r] != 0, from.m_attribute[r], from.m_size[r], from.m_when[r], from.m_exact[r] != 0);
    // The two lists number their rows apart: the text is found under r in the source and stored
    // under `at` here.
    if (!from.m_texts.isEmpty())
        if (const auto it = from.m_texts.constFind(r); it != from.m_texts.constEnd())
            m_texts.insert(at, *it);
}

QString EntryList::name(size_t i) const
{
    const quint32 r = m_order[i];
    if (!m_texts.isEmpty())
        if (const auto it = m_texts.constFind(r); it != m_texts.constEnd())
            return *it;
    const quint32 from = m_nameStart[r];
    const quint32 n = m_nameStart[r + 1] - from;
    const char *p = m_names.constData() + from;
    // Below 0x80 Latin-1 and UTF-8 read alike; the first higher byte sends the whole name through
    // the UTF-8 decoder.
    for (quint32 k = 0; k < n; ++k)
        if (uchar(p[k]) >= 0x80)
            return QString::fromUtf8(p, n);
    return QString::fromLatin1(p, n);
}

QDateTime EntryList::when(size_t i) const
{
    const qint64 ms = m_when[m_order[i]];
    return ms == kNoDate ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

void EntryList::setName(size_t i, const QString &name)
{
    const quint32 r = m_order[i];
    m_texts.insert(r, name);
    // Its stored bytes no longer give its place: a listing of it is the query's again.
    m_inexact += m_exact[r];
    // Cleared after it was counted, so a second rename of the row adds 0 to m_inexact.
    m_exact[r] = 0;
    m_column = 0;
}

EntryRow EntryList::row(size_t i) const
{
    const quint32 r = m_order[i];
    return EntryRow{ficId(i), name(i), directory(i), attribute(i), fileSize(i), when(i), m_exact[r] != 0};
}

qint64 EntryList::dateFields(const QDateTime &when)
{
    if (!when.isValid())
        return kNoDate;
    // The same clock fields are read as UTC: 14:30 in any zone is kept as 14:30 UTC, and when()
    // gives 14:30 back.
    return QDateTime(when.date(), when.time(), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace korvane
