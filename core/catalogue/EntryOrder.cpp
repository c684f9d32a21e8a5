#include "core/catalogue/EntryOrder.h"

#include "core/db/TextCollation.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace korvane {

namespace {

// ASCII without NUL: there the catalogue's comparison is the order of the lower-case texts
// (no accents, no combining marks, and case folding is the only second-level difference).
bool plainAscii(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0 && c.unicode() < 0x80; });
}

// Lower-case bytes of the plain-ASCII names, one after the other, compared as bytes: the
// same order as their lower-case texts, without reading each QString at every comparison.
struct AsciiKeys {
    QByteArray bytes;
    std::vector<qsizetype> start; // start[i]..start[i+1] is row i's key; empty when not ASCII
    std::vector<quint8> ascii;
    std::vector<quint64> head; // the first 8 key bytes, big-endian, zero-padded: most names differ there

    AsciiKeys(const std::vector<EntryRow> &rows, bool wanted)
    {
        if (!wanted)
            return;
        start.reserve(rows.size() + 1);
        head.reserve(rows.size());
        ascii.reserve(rows.size());
        qsizetype total = 0;
        for (const EntryRow &e : rows)
            total += e.name.size();
        bytes.reserve(total);
        for (const EntryRow &e : rows) {
            start.push_back(bytes.size());
            const bool plain = plainAscii(e.name);
            ascii.push_back(plain);
            if (plain)
                for (const QChar c : e.name) {
                    const char16_t u = c.unicode();
                    bytes.append(char(u >= u'A' && u <= u'Z' ? u + 32 : u));
                }
        }
        start.push_back(bytes.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            quint64 h = 0;
            for (qsizetype k = 0; k < 8; ++k)
                h = (h << 8) | (start[i] + k < start[i + 1] ? uchar(bytes[start[i] + k]) : 0u);
            head.push_back(h);
        }
    }

    int compare(quint32 x, quint32 y) const
    {
        // Keys hold no NUL byte, so the padding sorts a shorter key first, as the length does.
        if (head[x] != head[y])
            return head[x] < head[y] ? -1 : 1;
        const qsizetype a = start[x + 1] - start[x], b = start[y + 1] - start[y];
        if (a <= 8 || b <= 8)
            return a == b ? 0 : (a < b ? -1 : 1);
        const int c = std::memcmp(bytes.constData() + start[x] + 8, bytes.constData() + start[y] + 8,
                                  size_t(std::min(a, b) - 8));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a == b ? 0 : (a < b ? -1 : 1);
    }
};

} // namespace

bool orderEntries(std::vector<EntryRow> &rows, int n, bool ascending)
{
    if (n < 1 || n > 4)
        return false;
    if (!std::all_of(rows.begin(), rows.end(), [](const EntryRow &e) { return e.exactKeys; }))
        return false;
    // Sort positions on keys taken once: dates as numbers, the rest read in place.
    std::vector<qint64> dates;
    const AsciiKeys keys(rows, n == 1);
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
        case 1: return keys.ascii[x] && keys.ascii[y] ? keys.compare(x, y) : db::compareText(a.name, b.name);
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
