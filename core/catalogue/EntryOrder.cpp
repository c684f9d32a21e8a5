#include "core/catalogue/EntryOrder.h"

#include "core/db/TextCollation.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace korvane {

namespace {

quint64 bigEndian(const char *p, qsizetype n)
{
    quint64 h = 0;
    for (qsizetype k = 0; k < 8; ++k)
        h = (h << 8) | (k < n ? uchar(p[k]) : 0u);
    return h;
}

// Names compared in the catalogue's order. Names of plain ASCII without NUL order as their
// lower-case bytes (no accents, no combining marks, case folding the only second-level
// difference): those are laid out once, their first 16 bytes as two numbers, so most
// comparisons read no text. Any other name goes through the catalogue's comparison of its
// stored bytes.
struct NameKeys {
    const QByteArray &names;
    const std::vector<quint32> &start;
    QByteArray lower;
    std::vector<quint64> head, next;
    std::vector<quint8> ascii;

    NameKeys(const QByteArray &n, const std::vector<quint32> &s, size_t rows) : names(n), start(s)
    {
        lower = names;
        head.resize(rows);
        next.resize(rows);
        ascii.resize(rows);
        char *out = lower.data();
        for (size_t r = 0; r < rows; ++r) {
            const quint32 from = start[r], to = start[r + 1];
            bool plain = true;
            for (quint32 k = from; k < to; ++k) {
                const uchar c = uchar(out[k]);
                plain = plain && c > 0 && c < 0x80;
                if (c >= 'A' && c <= 'Z')
                    out[k] = char(c + 32);
            }
            ascii[r] = plain;
            head[r] = bigEndian(out + from, qsizetype(to - from));
            next[r] = to - from > 8 ? bigEndian(out + from + 8, qsizetype(to - from - 8)) : 0;
        }
    }

    int compare(quint32 x, quint32 y) const
    {
        const qsizetype a = start[x + 1] - start[x], b = start[y + 1] - start[y];
        if (!ascii[x] || !ascii[y])
            return db::compareTextUtf8(names.constData() + start[x], int(a), names.constData() + start[y], int(b));
        // Keys hold no NUL byte, so the padding sorts a shorter key first, as the length does.
        if (head[x] != head[y])
            return head[x] < head[y] ? -1 : 1;
        if (next[x] != next[y])
            return next[x] < next[y] ? -1 : 1;
        if (a <= 16 || b <= 16)
            return a == b ? 0 : (a < b ? -1 : 1);
        const int c = std::memcmp(lower.constData() + start[x] + 16, lower.constData() + start[y] + 16,
                                  size_t(std::min(a, b) - 16));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a == b ? 0 : (a < b ? -1 : 1);
    }
};

template <typename T> int three(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

// -1, 0 or 1 for the keys alone of two added rows by column n, in ascending order.
struct KeyOrder {
    const EntryList &l;
    int n;
    std::optional<NameKeys> names;

    KeyOrder(const EntryList &list, int column) : l(list), n(column)
    {
        if (n == 1)
            names.emplace(l.m_names, l.m_nameStart, l.m_ficId.size());
    }

    int operator()(quint32 x, quint32 y) const
    {
        if (n != 4 && l.m_directory[x] != l.m_directory[y])
            return l.m_directory[x] ? -1 : 1; // FicDirectory -1 before 0
        switch (n) {
        case 1: return names->compare(x, y);
        case 2: return three(l.m_attribute[x], l.m_attribute[y]);
        case 3: return three(l.m_size[x], l.m_size[y]);
        default: return three(l.m_when[x], l.m_when[y]);
        }
    }
};

bool orderEntries(EntryList &l, int n, bool ascending)
{
    if (n < 1 || n > 4 || !l.allExact())
        return false;
    if (l.m_column == n && l.m_ascending == ascending)
        return true;
    std::vector<quint32> &order = l.m_order;
    const KeyOrder compare(l, n);
    if (l.m_column == n) {
        // The other direction of the order held: the same rows backwards, except that ties
        // stay in FicID order, so each run of them is turned back.
        std::reverse(order.begin(), order.end());
        for (size_t a = 0; a < order.size();) {
            size_t b = a + 1;
            while (b < order.size() && compare(order[a], order[b]) == 0)
                ++b;
            std::reverse(order.begin() + qsizetype(a), order.begin() + qsizetype(b));
            a = b;
        }
    } else {
        std::sort(order.begin(), order.end(), [&](quint32 x, quint32 y) {
            const int c = compare(x, y);
            if (c != 0)
                return ascending ? c < 0 : c > 0;
            return l.m_ficId[x] < l.m_ficId[y]; // the engine's reading order, both directions
        });
    }
    l.m_column = n;
    l.m_ascending = ascending;
    return true;
}

bool orderFirst(EntryList &l, int n, bool ascending, size_t k)
{
    if (n < 1 || n > 4 || !l.allExact())
        return false;
    std::vector<quint32> &order = l.m_order;
    const KeyOrder compare(l, n);
    std::partial_sort(order.begin(), order.begin() + qsizetype(std::min(k, order.size())), order.end(),
                      [&](quint32 x, quint32 y) {
                          const int c = compare(x, y);
                          if (c != 0)
                              return ascending ? c < 0 : c > 0;
                          return l.m_ficId[x] < l.m_ficId[y];
                      });
    l.m_column = 0; // only the first rows are in order
    return true;
}

} // namespace korvane
