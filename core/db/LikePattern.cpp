/*
 * Compiles wildcard patterns into a flat list of items, matches names against that list, and puts
 * the result behind SQLite's LIKE operator. Compilation works on code points, folds single letters
 * and keeps the sets in a table that items refer to by index. One matching routine serves UTF-16
 * and UTF-8 text, so the SQL side needs no QString for the name. The SQL callback compiles a
 * pattern when SQLite holds none for that argument, then hands the compiled object over to SQLite,
 * which destroys it.
 */
#include "core/db/LikePattern.h"

#include "core/db/TextCollation.h"

#include <sqlite3.h>

namespace korvane::db {

std::optional<LikePattern> LikePattern::compile(QStringView pattern, DbError *error)
{
    clear(error);
    LikePattern lp;
    lp.m_pattern = pattern.toString();
    // Items are built from whole code points, so a character stored as a surrogate pair is one
    // item and one "?" can take it.
    std::vector<char32_t> cps;
    {
        const auto *p = reinterpret_cast<const char16_t *>(pattern.utf16());
        const auto *end = p + pattern.size();
        while (p < end)
            cps.push_back(decodeUtf16(p, end));
    }
    auto bad = [&](const QString &why) {
        fail(error, DbError::InvalidArgument, QStringLiteral("invalid pattern \"%1\": %2").arg(pattern, why));
        return std::nullopt;
    };
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        switch (c) {
        case U'*':
            // A run of stars is kept as one item, since it means the same as a single star: "a**b"
            // compiles to a, star, b.
            if (lp.m_items.empty() || lp.m_items.back().kind != Kind::Star)
                lp.m_items.push_back({Kind::Star});
            break;
        case U'?': lp.m_items.push_back({Kind::One}); break;
        case U'#': lp.m_items.push_back({Kind::Digit}); break;
        case U'[': {
            size_t j = i + 1;
            Set set;
            // "!" negates only when a member follows it. In "[!]" it is itself the one member, so
            // that set matches an exclamation mark.
            if (j < cps.size() && cps[j] == U'!' && j + 1 < cps.size() && cps[j + 1] != U']') {
                set.negated = true;
                ++j;
            }
            // Taken after the "!" is skipped, so a "-" that opens a negated set, as in "[!-a]", is
            // also read as itself.
            const size_t first = j;
            while (j < cps.size() && cps[j] != U']') {
                const char32_t m = cps[j];
                // The low end of a range has already been stored as a single character when the
                // "-" is reached. For "[a-f]", "a" is taken back out of chars, the range a to f is
                // stored, and j moves past both "-" and "f".
                if (m == U'-' && j != first && j + 1 < cps.size() && cps[j + 1] != U']' && !set.chars.empty()) {
                    const char32_t low = set.chars.back(), high = cps[j + 1];
                    // The ends are compared in the catalogue's order, the same one matchOne uses
                    // for ranges, and not by code point.
                    if (compareChar(low, high) > 0)
                        return bad(QStringLiteral("range out of order"));
                    set.chars.pop_back();
                    set.ranges.push_back({low, high});
                    j += 2;
                    continue;
                }
                set.chars.push_back(m);
                ++j;
            }
            if (j >= cps.size())
                return bad(QStringLiteral("\"[\" without \"]\""));
            // Leaves i on the closing bracket, and the loop's own increment then steps past it.
            i = j;
            if (set.chars.empty() && set.ranges.empty())
                break; // "[]"
            // Folding waits until the set is complete because a range takes its low end from chars
            // as it was written. The range ends stay unfolded, and compareChar deals with them at
            // match time.
            for (char32_t &m : set.chars)
                m = foldedChar(m);
            lp.m_sets.push_back(std::move(set));
            lp.m_items.push_back({Kind::InSet, 0, int(lp.m_sets.size() - 1)});
            break;
        }
        default: lp.m_items.push_back({Kind::Char, foldedChar(c)}); break;
        }
    }
    return lp;
}

bool LikePattern::matchOne(const Item &item, char32_t c) const
{
    switch (item.kind) {
    case Kind::Char: return foldedChar(c) == item.ch;
    case Kind::One: return true;
    case Kind::Digit: return c >= U'0' && c <= U'9';
    case Kind::InSet: {
        const Set &s = m_sets[size_t(item.set)];
        bool in = false;
        const char32_t f = foldedChar(c);
        for (char32_t m : s.chars) {
            if (m == f) {
                in = true;
                break;
            }
        }
        if (!in) {
            for (const Range &r : s.ranges) {
                if (compareChar(r.low, c) <= 0 && compareChar(c, r.high) <= 0) {
                    in = true;
                    break;
                }
            }
        }
        // Negation flips the result here, after both singles and ranges were tried: for "[!ab]"
        // and "A", the folded "a" is found, so the answer is false.
        return in != s.negated;
    }
    // run() consumes stars itself and never passes one here; the case keeps the switch complete.
    case Kind::Star: break;
    }
    return false;
}

// Greedy match with one backtrack point: the last "*" seen takes one more character each
// time the rest fails. Correct for this dialect, whose only variable-length element is "*".
template <class Src> bool LikePattern::run(Src s) const
{
    using Pos = decltype(s.begin);
    const size_t n = m_items.size();
    size_t item = 0;
    Pos pos = s.begin;
    // The largest size_t means no star has been met yet, so a mismatch has nothing to go back to.
    size_t starItem = size_t(-1);
    Pos starPos = s.begin;
    for (;;) {
        if (item < n && m_items[item].kind == Kind::Star) {
            // The star first takes nothing, and the item after it is tried at the current
            // position. With "a*bc" on "abbc", "b" matches at 1 but "c" fails at 2; the star then
            // takes the first "b", and "bc" matches at 2 and 3. A later star replaces this
            // backtrack point.
            starItem = ++item;
            starPos = pos;
            continue;
        }
        if (pos >= s.end)
            break;
        if (item < n) {
            Pos after = pos;
            const char32_t c = s.decode(after);
            if (matchOne(m_items[item], c)) {
                ++item;
                pos = after;
                continue;
            }
        }
        // Also reached when the items have run out but text remains, so "ab" does not match "abc",
        // while "*b" can still let its star grow.
        if (starItem == size_t(-1))
            return false;
        // Advances by one decoded character, not one code unit, so the retry never starts inside a
        // multi-byte sequence.
        s.decode(starPos);
        pos = starPos;
        item = starItem;
    }
    while (item < n && m_items[item].kind == Kind::Star)
        ++item;
    // The text is used up here, and items left over mean failure: "ab?" does not match "ab". An
    // empty pattern matches only an empty name.
    return item == n;
}

namespace {
struct Utf16 {
    const char16_t *begin, *end;
    char32_t decode(const char16_t *&p) const { return decodeUtf16(p, end); }
};
struct Utf8 {
    const unsigned char *begin, *end;
    char32_t decode(const unsigned char *&p) const { return decodeUtf8(p, end); }
};

void destroyPattern(void *p) { delete static_cast<LikePattern *>(p); }

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // The three-argument form reaches this callback too, because installLikeDialect registers it
    // in order to refuse ESCAPE.
    if (argc != 2) {
        sqlite3_result_error(ctx, "LIKE ... ESCAPE is not supported", -1);
        return;
    }
    // A NULL on either side gives NULL, as SQL comparisons do, and not false.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // SQLite calls like(Y, X) for "X LIKE Y", so argument 0 is the pattern. The cache holds while
    // that argument is constant for the statement; a pattern read from a column may be compiled
    // again for each row.
    auto *compiled = static_cast<LikePattern *>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled) {
        const auto *p = static_cast<const char16_t *>(sqlite3_value_text16(argv[0]));
        // The byte count is asked for after the UTF-16 text, so it measures that form; half of it
        // is the number of code units.
        const int bytes = sqlite3_value_bytes16(argv[0]);
        DbError err;
        auto lp = LikePattern::compile(QStringView(p, bytes / 2), &err);
        if (!lp) {
            const QByteArray msg = err.message.toUtf8();
            sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
            return;
        }
        compiled = new LikePattern(std::move(*lp));
        sqlite3_set_auxdata(ctx, 0, compiled, destroyPattern);
        // set_auxdata may already have destroyed it (out of memory); read it back.
        compiled = static_cast<LikePattern *>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    // Read after sqlite3_value_text, so the count is that of the UTF-8 form just obtained.
    const int bytes = sqlite3_value_bytes(argv[1]);
    sqlite3_result_int(ctx, compiled->matchesUtf8(text, bytes) ? 1 : 0);
}
} // namespace

bool LikePattern::matches(QStringView name) const
{
    const auto *p = reinterpret_cast<const char16_t *>(name.utf16());
    return run(Utf16{p, p + name.size()});
}

bool LikePattern::matchesUtf8(const char *name, int bytes) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(name);
    return run(Utf8{p, p + bytes});
}

bool installLikeDialect(sqlite3 *db)
{
    // Both arities are replaced. With the two-argument form alone, a LIKE with ESCAPE would still
    // run SQLite's built-in function and its "%" and "_" wildcards.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr, nullptr)
               == SQLITE_OK
           && sqlite3_create_function_v2(db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr, nullptr)
                  == SQLITE_OK;
}

} // namespace korvane::db
