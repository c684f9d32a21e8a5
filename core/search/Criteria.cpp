// Criteria of a search beside the name: see Criteria.h.
#include "core/search/Criteria.h"

#include "core/common/Progress.h"
#include "core/db/Database.h"
#include "core/db/FileRecord.h"
#include "core/search/NameIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sqlite3.h>

namespace korvane::search {

namespace {

// Packs a date so that integer order is date order: 1 January 2020 becomes 20200101. An invalid
// date gives 0, the same as an unknown day.
qint32 dayNumber(const QDate &d) { return d.isValid() ? d.year() * 10000 + d.month() * 100 + d.day() : 0; }

// "YYYY-MM-DD..." of a stored date-time as yyyymmdd; 0 for NULL, the no-date value or text
// that is no date.
qint32 storedDay(const unsigned char *t, int n)
{
    // The length is tested before any character, so indexes up to 9 stay inside the text.
    if (!t || n < 10 || t[4] != '-' || t[7] != '-')
        return 0;
    qint32 v = 0;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (t[i] < '0' || t[i] > '9')
            return 0;
        v = v * 10 + (t[i] - '0');
    }
    // Everything up to 30 December 1899 counts as no date; "1899-12-31" is the earliest day kept.
    return v <= 18991230 ? 0 : v;
}

} // namespace

bool Criteria::acceptsFacts(qint64 size, qint32 day) const
{
    if (minSize && size < *minSize)
        return false;
    if (maxSize && size > *maxSize)
        return false;
    // An unknown day is 0 and would pass the `before` test below as a very early date, so it is
    // refused first.
    if ((after.isValid() || before.isValid()) && day == 0)
        return false;
    if (after.isValid() && day < dayNumber(after))
        return false;
    if (before.isValid() && day > dayNumber(before))
        return false;
    return true;
}

qint64 sizeUnitFactor(int unit)
{
    qint64 f = 1;
    for (int i = 0; i < unit; ++i)
        f *= 1024;
    return f;
}

std::optional<qint64> parseSize(QStringView text)
{
    const QString t = text.trimmed().toString().toUpper();
    qsizetype split = 0;
    while (split < t.size() && (t[split].isDigit() || t[split] == u'.'))
        ++split;
    const QString number = t.left(split);
    const QString unit = t.mid(split).trimmed();
    if (number.isEmpty())
        return std::nullopt;
    // No unit means bytes; -1 marks a unit that the table has yet to match.
    int u = unit.isEmpty() ? 0 : -1;
    for (int i = 0; i < int(std::size(SizeUnits)); ++i) {
        if (unit == QLatin1String(SizeUnits[i]))
            u = i;
    }
    if (u < 0)
        return std::nullopt;
    const qint64 factor = sizeUnitFactor(u);
    if (!number.contains(u'.')) {
        bool ok = false;
        const qint64 n = number.toLongLong(&ok);
        // Dividing the limit keeps the product from overflowing: for KB the largest number
        // accepted is 9007199254740991.
        if (!ok || n > std::numeric_limits<qint64>::max() / factor)
            return std::nullopt;
        return n * factor;
    }
    bool ok = false;
    const double n = number.toDouble(&ok);
    // 9.2e18 lies just under 2^63, so the rounded product fits in 64 bits. "1.5KB" passes and
    // gives 1536.
    if (!ok || !std::isfinite(n) || n * double(factor) >= 9.2e18)
        return std::nullopt;
    return qint64(std::llround(n * double(factor)));
}

std::optional<FileFacts> FileFacts::read(db::Database &database, Progress *progress, db::DbError *error)
{
    db::clear(error);
    // The order matters: the range below is taken from the first and last fact, and find() may
    // search by halves.
    db::Statement st = database.connection().prepare(
        QStringLiteral("SELECT FicID, FicSize, FicDateTime FROM Fichiers ORDER BY FicID"), error);
    if (!st.isValid())
        return std::nullopt;
    FileFacts out;
    sqlite3_stmt *h = st.handle();
    while (st.next()) {
        const auto *t = sqlite3_column_text(h, 2);
        out.m_facts.push_back({qint32(sqlite3_column_int64(h, 0)), storedDay(t, sqlite3_column_bytes(h, 2)),
                               db::FicSizeBytes(sqlite3_column_int64(h, 1))});
        // Asked once every 65536 rows. A cancelled read returns nullopt without setting `error`,
        // unlike a failed one.
        if (progress && (out.m_facts.size() & 0xFFFF) == 0) {
            progress->yield();
            if (progress->cancelled())
                return std::nullopt;
        }
    }
    // The loop also ends when a step fails, so a partial table must be told from a complete one
    // here.
    if (st.error()) {
        if (error)
            *error = st.error();
        return std::nullopt;
    }
    if (!out.m_facts.empty()) {
        const qint64 first = out.m_facts.front().ficId;
        const qint64 range = qint64(out.m_facts.back().ficId) - first + 1;
        // A fact takes 16 bytes and a slot 4: 1000 facts spread over 4000 FicIDs still get slots,
        // over 4001 they do not and find() falls back to the binary search.
        if (range <= 4 * qint64(out.m_facts.size())) { // at most as large as the facts themselves
            out.m_firstId = qint32(first);
            out.m_slots.assign(size_t(range), 0);
            for (size_t i = 0; i < out.m_facts.size(); ++i)
                out.m_slots[size_t(out.m_facts[i].ficId - first)] = quint32(i + 1);
        }
    }
    return out;
}

const FileFacts::Fact *FileFacts::find(qint32 ficId) const
{
    if (!m_slots.empty()) {
        // Subtracted in 64 bits, so a FicID far from the first cannot overflow and is caught by
        // the range test.
        const qint64 k = qint64(ficId) - m_firstId;
        if (k < 0 || k >= qint64(m_slots.size()))
            return nullptr;
        const quint32 slot = m_slots[size_t(k)];
        return slot ? &m_facts[slot - 1] : nullptr;
    }
    const auto it = std::lower_bound(m_facts.begin(), m_facts.end(), ficId,
                                     [](const Fact &f, qint32 id) { return f.ficId < id; });
    return it != m_facts.end() && it->ficId == ficId ? &*it : nullptr;
}

bool CriteriaFilter::accepts(const NameIndex &index, quint32 entry) const
{
    if (!m_criteria.acceptsKind(index.isDirectory(entry)))
        return false;
    if (!m_criteria.needsFacts())
        return true;
    // Without facts, or for an entry they do not hold, a size or day bound cannot be checked and
    // the entry is refused.
    const FileFacts::Fact *f = m_facts ? m_facts->find(index.ficId(entry)) : nullptr;
    return f && m_criteria.acceptsFacts(f->size, f->day);
}

} // namespace korvane::search
