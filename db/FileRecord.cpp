/*
 * Reads single records and two totals from the catalogue database. Each query function prepares or
 * opens a statement, steps it once and returns either a value or nullopt with the reason in the
 * caller's DbError. fileFromRow() does the conversion from a row and expects the statement to
 * stand on one already.
 */
#include "db/FileRecord.h"

#include "db/Database.h"
#include "db/NodeKey.h"

namespace korvane::db {

// Columns are fetched by name, so the SELECT * below does not depend on their order in the table.
FileRecord fileFromRow(const Statement &row)
{
    FileRecord f;
    f.FicID = qint32(row.int64(u"FicID"));
    f.FicShortName = row.text(u"FicShortName");
    f.FicDirectory = row.int64(u"FicDirectory") != 0;
    f.FicAttribute = qint32(row.int64(u"FicAttribute"));
    f.FicIDParent = qint32(row.int64(u"FicIDParent"));
    f.VolID = qint32(row.int64(u"VolID"));
    f.FicSize = qint32(row.int64(u"FicSize"));
    f.FicDateTime = row.dateTime(u"FicDateTime");
    return f;
}

std::optional<FileRecord> ReadFileRecord(Database &db, qint32 ficId, DbError *error)
{
    Statement st = db.connection().prepare(QStringLiteral("SELECT * FROM Fichiers WHERE FicID = :id"), error);
    if (!st.isValid())
        return std::nullopt;
    st.bind(":id", qint64(ficId));
    if (st.next())
        return fileFromRow(st);
    // next() is false both for a failed step and for an empty result; st.error() tells them apart,
    // and only the empty result becomes NotFound.
    if (st.error()) {
        if (error)
            *error = st.error();
    } else {
        fail(error, DbError::NotFound, QStringLiteral("no record %1").arg(fileKey(ficId)));
    }
    return std::nullopt;
}

namespace {
std::optional<qint64> count(Database &db, QStringView query, DbError *error)
{
    Statement st = db.openQuery(query, {}, error);
    if (!st.isValid())
        return std::nullopt;
    if (!st.next()) {
        // A counting query should give a row even for a total of 0, so no row is reported as an
        // engine error unless the statement has its own.
        if (error)
            *error = st.error() ? st.error() : DbError{DbError::Engine, QStringLiteral("%1 gave no row").arg(query)};
        return std::nullopt;
    }
    return st.int64(0);
}
} // namespace

std::optional<qint64> CountFolders(Database &db, DbError *error) { return count(db, u"rqRep_GetNbReps", error); }

std::optional<qint64> CountFiles(Database &db, DbError *error) { return count(db, u"rqRep_GetNbFiles", error); }

} // namespace korvane::db
