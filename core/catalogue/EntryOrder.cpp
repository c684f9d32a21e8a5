#include "core/catalogue/EntryOrder.h"

#include "core/db/TextCollation.h"

#include <algorithm>
#include <numeric>

namespace korvane {

namespace {

// ASCII without NUL: there the catalogue's comparison is the order of the lower-case texts
// (no accents, no combining marks, and case folding is the only second-level difference).
bool plainAscii(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0 && c.unicode() < 0x80; });
}

int compareAscii(QStringView a, QStringView b)
{
    const auto lower = [](char16_t c) -> char16_t { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = lower(a[i].unicode()), y = lower(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

bool orderEntries(std::vector<EntryRow> &rows, int n, bool ascending)
{
    if (n < 1 || n > 4)
        return false;
    if (!std::all_of(rows.begin(), rows.end(), [](const EntryRow &e) { return e.exactKeys; }))
        return false;
    // Sort positions on keys taken once: dates as numbers, the rest read in place.
    std::vector<qint64> dates;
    std::vector<quint8> ascii;
    if (n == 1) {
        ascii.reserve(rows.size());
        for (const EntryRow &e : rows)
            ascii.push_back(plainAscii(e.name));
    }
    if (n == 4) {
        dates.reserve(rows.size());
        for (const EntryRow &e : rows)
            dates.push_back(e.when.toMSecsSinceEpoch());
    }
    std::vector<quint32> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    // -1, 0 or 1 for the keys alone, in ascending order.
    const auto compare = [&](quint32 x, quint32 y) -> int {
        const EntryRow &a = rows[x], &b = rows[y];
        if (n != 4 && a.directory != b.directory)
            return a.directory ? -1 : 1; // FicDirectory -1 before 0
        switch (n) {
        case 1: return ascii[x] && ascii[y] ? compareAscii(a.name, b.name) : db::compareText(a.name, b.name);
        case 2: return a.attribute < b.attribute ? -1 : a.attribute > b.attribute ? 1 : 0;
        case 3: return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
        default: return dates[x] < dates[y] ? -1 : dates[x] > dates[y] ? 1 : 0;
        }
    };
    std::sort(order.begin(), order.end(), [&](quint32 x, quint32 y) {
        const int c = compare(x, y);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        return rows[x].ficId < rows[y].ficId; // the engine's reading order, both directions
    });
    std::vector<EntryRow> sorted;
    sorted.reserve(rows.size());
    for (const quint32 i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
    return true;
}

} // namespace korvane
