/*
 * Orders texts by two levels of per-character keys and offers that order to SQLite as a collation.
 * The UTF-8 and UTF-16 entry points wrap their input in a small source type, and one template
 * decodes and compares both, so the two encodings follow the same rules. Keys of BMP characters
 * beyond ASCII come from a process-wide table filled a page at a time under a lock; ASCII is
 * folded by arithmetic, and higher characters are computed each time.
 */
#include "core/db/TextCollation.h"

#include <QChar>
#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <sqlite3.h>

namespace korvane::db {

namespace {

char32_t computeFold(char32_t c) { return QChar::toCaseFolded(c); }

// É folds to é, which decomposes to e and an acute accent; only the first code point is kept, so
// the key is e. The 0 for a mark is what lets compareSources skip it.
char32_t computePrimary(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return 0;
    default: break;
    }
    char32_t base = QChar::toCaseFolded(c);
    // Canonical decompositions are one level deep in the data; follow them to the base letter.
    for (int guard = 0; guard < 4 && QChar::decompositionTag(base) == QChar::Canonical; ++guard) {
        const QString d = QChar::decomposition(base);
        if (d.isEmpty())
            break;
        const char16_t *p = reinterpret_cast<const char16_t *>(d.utf16());
        base = decodeUtf16(p, p + d.size());
    }
    return QChar::toCaseFolded(base);
}

// Both keys of every BMP character, computed on first use, 256 characters at a time: a
// program that runs one search meets only a few pages, and the whole table would cost it
// more than the search. Characters above the BMP are rare in names and computed on the spot.
class Tables {
public:
    char16_t fold(char32_t c) const { return page(c)[c & 0xFF].fold; }
    char16_t primary(char32_t c) const { return page(c)[c & 0xFF].primary; }

private:
    struct Keys {
        char16_t fold, primary;
    };
    // c must be below 0x10000: the index keeps only bits 8 to 15, so a higher character would land
    // on another one's page. The acquire load pairs with the release store below, so a thread that
    // sees the pointer also sees finished keys.
    const Keys *page(char32_t c) const
    {
        const unsigned n = unsigned(c >> 8) & 0xFF;
        if (const Keys *p = m_pages[n].load(std::memory_order_acquire))
            return p;
        std::lock_guard<std::mutex> lock(m_fill);
        // Another thread may have filled the page while this one waited. The lock already orders
        // that write, so a relaxed load is enough.
        if (const Keys *p = m_pages[n].load(std::memory_order_relaxed))
            return p;
        Keys *keys = m_storage[n].get();
        for (char32_t i = 0; i < 0x100; ++i) {
            const char32_t ch = (char32_t(n) << 8) | i;
            const char32_t f = computeFold(ch), pk = computePrimary(ch);
            // A key that does not fit in 16 bits is replaced: the fold by the character itself,
            // the primary key by the fold if that fits.
            keys[i].fold = f < 0x10000 ? char16_t(f) : char16_t(ch);
            keys[i].primary = pk < 0x10000 ? char16_t(pk) : char16_t(f < 0x10000 ? f : ch);
        }
        m_pages[n].store(keys, std::memory_order_release);
        return keys;
    }

    mutable std::mutex m_fill;
    mutable std::array<std::atomic<const Keys *>, 256> m_pages{};
    // Allocated up front but left uninitialised; a page is readable only once its pointer is in
    // m_pages.
    mutable std::array<std::unique_ptr<Keys[]>, 256> m_storage = [] {
        std::array<std::unique_ptr<Keys[]>, 256> a;
        for (auto &k : a)
            k.reset(new Keys[256]);
        return a;
    }();
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

struct Utf8Source {
    const unsigned char *p, *end;
    bool atEnd() const { return p >= end; }
    char32_t next() { return decodeUtf8(p, end); }
};

struct Utf16Source {
    const char16_t *p, *end;
    bool atEnd() const { return p >= end; }
    char32_t next() { return decodeUtf16(p, end); }
};

// The first level runs on copies, so the second starts again from the beginning. For "école" and
// "ecole" the first level ties, then é (0xE9) against e (0x65) gives 1.
template <class Src> int compareSources(Src a, Src b)
{
    const Tables &t = tables();
    auto key1 = [&](char32_t c) -> char32_t {
        if (c < 0x80)
            return (c >= 'A' && c <= 'Z') ? c + 32 : c;
        return c < 0x10000 ? t.primary(c) : primaryKey(c);
    };
    // First level: letters without case or accents, combining marks skipped.
    Src x = a, y = b;
    for (;;) {
        char32_t cx = 0, cy = 0;
        while (!x.atEnd() && (cx = key1(x.next())) == 0) {
        }
        while (!y.atEnd() && (cy = key1(y.next())) == 0) {
        }
        if (cx != cy)
            return cx < cy ? -1 : 1; // an exhausted side has 0 and sorts first
        if (cx == 0)
            break;
    }
    // Second level: case-folded characters, accents included.
    for (;;) {
        if (a.atEnd() || b.atEnd())
            return a.atEnd() == b.atEnd() ? 0 : (a.atEnd() ? -1 : 1);
        const char32_t ca = foldedChar(a.next()), cb = foldedChar(b.next());
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
}

int collate(void *, int na, const void *a, int nb, const void *b)
{
    return compareTextUtf8(static_cast<const char *>(a), na, static_cast<const char *>(b), nb);
}

} // namespace

// C3 A9 gives (3 << 6) | 0x29 = 0xE9. Every path consumes at least one byte, so loops that read
// until atEnd() finish.
char32_t decodeUtf8(const unsigned char *&p, const unsigned char *end)
{
    const unsigned char c = *p++;
    if (c < 0x80)
        return c;
    int extra;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0xFFFD;
    }
    if (end - p < extra)
        return p = end, 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            // Stops at the byte that broke the sequence, so it is decoded next in its own right.
            p += i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return cp;
}

// An unpaired surrogate is returned as it stands and consumes one unit.
char32_t decodeUtf16(const char16_t *&p, const char16_t *end)
{
    const char16_t c = *p++;
    if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
        return QChar::surrogateToUcs4(c, *p++);
    return c;
}

char32_t foldedChar(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c < 0x10000)
        return tables().fold(c);
    return computeFold(c);
}

char32_t primaryKey(char32_t c)
{
    if (c < 0x10000)
        return c < 0x80 ? foldedChar(c) : tables().primary(c);
    return computePrimary(c);
}

// Unlike in compareSources, a combining mark is not skipped here: its key 0 sorts it before any
// character with a nonzero key.
int compareChar(char32_t a, char32_t b)
{
    const char32_t pa = primaryKey(a), pb = primaryKey(b);
    if (pa != pb)
        return pa < pb ? -1 : 1;
    const char32_t fa = foldedChar(a), fb = foldedChar(b);
    return fa == fb ? 0 : (fa < fb ? -1 : 1);
}

int compareText(QStringView a, QStringView b)
{
    const auto *pa = reinterpret_cast<const char16_t *>(a.utf16());
    const auto *pb = reinterpret_cast<const char16_t *>(b.utf16());
    return compareSources(Utf16Source{pa, pa + a.size()}, Utf16Source{pb, pb + b.size()});
}

int compareTextUtf8(const char *a, int na, const char *b, int nb)
{
    const auto *pa = reinterpret_cast<const unsigned char *>(a);
    const auto *pb = reinterpret_cast<const unsigned char *>(b);
    return compareSources(Utf8Source{pa, pa + na}, Utf8Source{pb, pb + nb});
}

// SQLITE_UTF8 has SQLite pass both texts to collate as UTF-8, with their lengths in bytes.
bool installTextCollation(sqlite3 *db)
{
    return sqlite3_create_collation_v2(db, TextCollationName, SQLITE_UTF8, nullptr, collate, nullptr) == SQLITE_OK;
}

} // namespace korvane::db
