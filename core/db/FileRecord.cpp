/*
 * Reads Fichiers rows into records by column name, and gets the folder and file totals from stored
 * queries.
 */
#include "core/db/FileRecord.h"

#include "core/db/Database.h"
#include "core/db/NodeKey.h"

namespace korvane::db {

FileRecord fileFromRow(const Statement &row)
{
    FileRecord f;
    f.FicID = qint32(row.int64(u"FicID"));
    f.FicShortName = row.text(u"FicShortName");
    // Any nonzero value counts as a folder, so a flag stored as -1 and one stored as 1 read alike.
    f.FicDirectory = row.int64(u"FicDirectory") != 0;
    f.FicAttribute = qint32(row.int64(u"FicAttribute"));
    f.FicIDParent = qint32(row.int64(u"FicIDParent"));
    f.VolID = qint32(row.int64(u"VolID"));
    f.FicSize = row.int64(u"FicSize");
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
    // next() returns false both when no row matches and when the step fails. The statement's own
    // error tells them apart, so a read failure is not reported as a missing record.
    if (st.error()) {
        if (error)
            *error = st.error();
    } else {
        // No row was read, so the folder flag is unknown and the message uses the file form of the
        // key: FicID 26 gives "no record L1A".
        fail(error, DbError::NotFound, QStringLiteral("no record %1").arg(fileKey(ficId)));
    }
    return std::nullopt;
}

std::optional<qint64> CountFolders(Database &db, DbError *error)
{
    return db.countQuery(u"rqRep_GetNbReps", {}, error);
}

std::optional<qint64> CountFiles(Database &db, DbError *error) { return db.countQuery(u"rqRep_GetNbFiles", {}, error); }

} // namespace korvane::db
