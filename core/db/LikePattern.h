// LikePattern: the catalogue's LIKE dialect, compiled once and matched many times.
//
// "*" any run of characters (none too), "?" one character, "#" one digit 0-9, "[abc]" or
// "[a-f]" one character of the set, "[!...]" one character outside it; every other
// character, the apostrophe included, stands for itself. The whole name must match.
// Letters match without regard to case (accented ones too); ranges follow the catalogue's
// text order (TextCollation.h), so "[a-f]" takes "é" and "E". A "-" first or last in a set
// is itself; "[]" matches nothing and is ignored. A pattern with an unclosed "[" or a
// reversed range ("[z-a]") is rejected. Matching time is bounded by pattern length times
// name length: no pattern can make it hang.
//
// Registered on every connection as the SQL function like(pattern, text), so the LIKE
// operator of program statements speaks this dialect; ESCAPE is refused. A malformed
// pattern makes the statement fail with the compile error's text.
#pragma once

#include "core/db/DbError.h"

#include <QString>
#include <optional>
#include <vector>

struct sqlite3;

namespace korvane::db {

class LikePattern {
public:
    // nullopt (and *error filled) for a malformed pattern.
    static std::optional<LikePattern> compile(QStringView pattern, DbError *error = nullptr);

    bool matches(QStringView name) const;
    bool matchesUtf8(const char *name, int bytes) const;
    const QString &pattern() const { return m_pattern; }

private:
    struct Range {
        char32_t low, high; // inclusive, in the catalogue's character order
    };
    struct Set {
        bool negated = false;
        std::vector<char32_t> chars; // case-folded
        std::vector<Range> ranges;
    };
    enum class Kind { Char, One, Digit, InSet, Star };
    struct Item {
        Kind kind;
        char32_t ch = 0; // case-folded, for Char
        int set = -1;    // index into m_sets, for InSet
    };

    bool matchOne(const Item &item, char32_t c) const;
    template <class Src> bool run(Src subject) const;

    QString m_pattern;
    std::vector<Item> m_items;
    std::vector<Set> m_sets;
};

bool installLikeDialect(sqlite3 *db);

} // namespace korvane::db
