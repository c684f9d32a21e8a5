// Schema: the catalogue format, as SQL. Tables Fichiers and Volumes with their fields in
// creation order, the six indexes, the relation Reference, the property VerVdb and the
// thirty-four stored queries.
//
// Field types are enforced with CHECK constraints built from SQLite's own functions only
// (so the stock sqlite3 shell reads and writes the file): 32-bit integers stay in range
// (FicSize takes any 64-bit size),
// texts stay within 50, 128 or 1 characters, booleans are -1 or 0, date-times are the
// text of DateTimeValue.h. FicID is the rowid (new rows get the largest FicID + 1, from 1);
// Volumes is keyed by VolID and cannot take a NULL one. Properties and stored queries are
// kept in the metadata tables vdb_Properties and vdb_Queries; query names are unique
// without regard to case.
#pragma once

#include "core/db/DbError.h"

#include <QString>
#include <QStringList>
#include <span>

namespace korvane::db {

class Connection;

inline constexpr int ApplicationId = 0x4B564442; // "KVDB"
inline constexpr const char *VersionProperty = "VerVdb";
inline constexpr int FormatVersion = 1;
inline constexpr int StoredQueryCount = 34;

struct StoredQuery {
    const char *name;
    const char *text; // the format's text, byte for byte
};
// In the order they are created.
std::span<const StoredQuery> storedQueries();

// The CREATE statements, in creation order (metadata tables last).
QStringList schemaStatements();

// Fields of the two tables that hold text, which compare and sort with the catalogue's collation.
bool isTextField(QStringView field);

// Builds the whole schema, the property and the queries in the open, empty database.
// The caller holds the transaction.
bool buildSchema(Connection &c, DbError *error = nullptr);

// A catalogue made before sizes were kept whole refuses a FicSize beyond 32 bits; this drops
// that range from the table's CHECK (its stored values stay as they are) and does nothing to
// a newer file. Runs its own transaction.
bool widenFileSizes(Connection &c, DbError *error = nullptr);

// Writes (or rewrites) a database property of type 32-bit integer.
bool setLongProperty(Connection &c, const QString &name, qint32 value, DbError *error = nullptr);

} // namespace korvane::db
