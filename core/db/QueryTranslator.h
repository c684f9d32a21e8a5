// QueryTranslator: turns the text of a stored query, written in the format's SQL dialect,
// into one SQLite statement with the same results.
//
// Handled: a leading PARAMETERS clause (names and types; each use, bare or in brackets,
// becomes the named parameter ":Name"), DISTINCTROW (a no-op on one table), "DELETE *
// FROM", True and False (-1 and 0), double-quoted strings, bracketed identifiers, "&" as
// text concatenation, and the catalogue's text collation on text fields wherever they are
// compared or ordered. Trailing semicolons are dropped; a second statement is refused.
// Values never enter the text: callers bind them.
#pragma once

#include "core/db/DbError.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvane::db {

struct QueryParameter {
    QString name; // as declared; bound as ":" + name
    QString type; // as declared: "Long", "Text", ...
};

struct TranslatedQuery {
    QString sql;
    QList<QueryParameter> parameters;
    bool returnsRows = false; // a SELECT, as opposed to an action query
};

std::optional<TranslatedQuery> translateQuery(QStringView text, DbError *error = nullptr);

} // namespace korvane::db
