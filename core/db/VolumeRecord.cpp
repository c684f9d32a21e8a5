/*
 * Reads, adds, renames and deletes rows of Volumes, mixing SQL prepared here with stored queries
 * run through Database. Row reads end in volumeFromRow, which turns the current row of a Statement
 * into a record. Since next() returns false both at the end and on a failure, the readers look at
 * the statement's error() afterwards to tell the two apart. DeleteVolumeRows alone opens a
 * Transaction, which becomes a savepoint when the caller already has one.
 */
#include "core/db/VolumeRecord.h"

#include "core/db/ContentTables.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/db/TextCollation.h"
#include "core/db/Transaction.h"

namespace korvane::db {

// The row must be one on which next() has just returned true. Columns are found by name, so their
// order in the table does not matter; FileCount is not a column and stays 0.
VolumeRecord volumeFromRow(const Statement &row)
{
    VolumeRecord v;
    v.VolID = qint32(row.int64(u"VolID"));
    v.VolName = row.text(u"VolName");
    v.VolReelName = row.text(u"VolReelName");
    v.VolDateInsertion = row.dateTime(u"VolDateInsertion");
    v.VolType = qint32(row.int64(u"VolType"));
    v.VolTotalSize = row.real(u"VolTotalSize");
    v.VolFreeSize = row.real(u"VolFreeSize");
    v.VolLetterDrive = row.text(u"VolLetterDrive");
    v.VolFileSystemName = row.text(u"VolFileSystemName");
    return v;
}

namespace {

// The field name goes into the SQL text because a column name cannot be a bound parameter, so it
// must be a fixed name such as the two passed below. A NULL field and a missing volume both give
// ""; nullopt means only that the query failed.
std::optional<QString> volumeField(Database &db, const char *field, qint32 volId, DbError *error)
{
    Statement st = db.connection().prepare(
        QStringLiteral("SELECT %1 FROM Volumes WHERE VolID = :id").arg(QLatin1String(field)), error);
    if (!st.isValid())
        return std::nullopt;
    st.bind(":id", qint64(volId));
    if (st.next())
        return st.isNull(0) ? QStringLiteral("") : st.text(0);
    if (st.error()) {
        if (error)
            *error = st.error();
        return std::nullopt;
    }
    return QStringLiteral("");
}

} // namespace

std::optional<QString> GetVolReelName(Database &db, qint32 volId, DbError *error)
{
    return volumeField(db, "VolReelName", volId, error);
}

std::optional<QString> GetVolLetterDrive(Database &db, qint32 volId, DbError *error)
{
    return volumeField(db, "VolLetterDrive", volId, error);
}

bool RenameVolume(Database &db, qint32 volId, const QString &newName, DbError *error)
{
    Statement st = db.connection().prepare(QStringLiteral("UPDATE Volumes SET VolName = :name WHERE VolID = :id"),
                                           error);
    if (!st.isValid())
        return false;
    st.bind(":name", newName);
    st.bind(":id", qint64(volId));
    if (!st.exec()) {
        if (error)
            *error = st.error();
        return false;
    }
    // An UPDATE that matches no row still succeeds, so the count of changed rows is the only sign
    // of a missing volume.
    if (db.connection().changes() == 0)
        return fail(error, DbError::NotFound, QStringLiteral("no volume %1").arg(volumeKey(volId)));
    return true;
}

bool DeleteVolumeRows(Database &db, qint32 volId, DbError *error)
{
    // The rows beside Fichiers first, while its rows still tell which files are the volume's.
    Transaction tx(db.connection(), error);
    // The chain stops at the first step that fails, and tx then rolls back the earlier ones as it
    // leaves scope. That rollback gets no error pointer, so the cause of the failure stays in
    // *error.
    return tx.isActive() && DeleteContentRows(db.connection(), volId, error)
           && db.executeQuery(u"rqVol_Delete", {{QStringLiteral("ParamVolID"), volId}}, error)
           && DeleteStrayContentRows(db.connection(), error) && tx.commit(error);
}

bool DeleteVolume(Database &db, QStringView key, DbError *error)
{
    // Only a volume key: a folder or file key would name an unrelated volume's number.
    const auto parsed = parseNodeKey(key);
    if (!parsed || parsed->kind != NodeKind::Volume)
        return fail(error, DbError::InvalidArgument, QStringLiteral("%1 is not a volume key").arg(key));
    return DeleteVolumeRows(db, parsed->id, error);
}

bool InsertVolumeRow(Database &db, const VolumeRecord &v, DbError *error)
{
    Statement st = db.connection().prepare(
        QStringLiteral(
            "INSERT INTO Volumes (VolID, VolName, VolReelName, VolDateInsertion, VolType, VolTotalSize, VolFreeSize, "
            "VolLetterDrive, VolFileSystemName) VALUES (:id, :name, :label, :date, :type, :total, :free, :letter, "
            ":fs)"),
        error);
    if (!st.isValid())
        return false;
    st.bind(":id", qint64(v.VolID));
    st.bind(":name", v.VolName);
    st.bind(":label", v.VolReelName);
    // bind has no overload for QDateTime, so the date goes in as a QVariant.
    st.bind(":date", QVariant(v.VolDateInsertion));
    st.bind(":type", qint64(v.VolType));
    st.bind(":total", v.VolTotalSize);
    st.bind(":free", v.VolFreeSize);
    st.bind(":letter", v.VolLetterDrive);
    st.bind(":fs", v.VolFileSystemName);
    // SQLite treats an unbound parameter as NULL, so the error is looked at before running, or a
    // failed binding could write a row with a field missing.
    if (st.error() || !st.exec()) {
        if (error)
            *error = st.error();
        return false;
    }
    return true;
}

// The count runs first, and its failure ends the call. A missing volume is reported by
// ReadVolumeRow, whose NotFound is passed on.
std::optional<VolumeRecord> ReadVolumeRecord(Database &db, qint32 volId, DbError *error)
{
    const auto count = db.countQuery(u"rqVol_GetNbFiles", {{QStringLiteral("ParamVolID"), volId}}, error);
    if (!count)
        return std::nullopt;
    auto v = ReadVolumeRow(db, volId, error);
    if (v)
        v->FileCount = *count;
    return v;
}

std::optional<VolumeRecord> ReadVolumeRow(Database &db, qint32 volId, DbError *error)
{
    Statement st = db.connection().prepare(QStringLiteral("SELECT * FROM Volumes WHERE VolID = :id"), error);
    if (!st.isValid())
        return std::nullopt;
    st.bind(":id", qint64(volId));
    if (!st.next()) {
        // No row and no error means that the volume does not exist, which is reported as NotFound.
        if (st.error()) {
            if (error)
                *error = st.error();
        } else {
            fail(error, DbError::NotFound, QStringLiteral("no volume %1").arg(volumeKey(volId)));
        }
        return std::nullopt;
    }
    return volumeFromRow(st);
}

std::optional<qint64> CountVolumesOfType(Database &db, int volType, DbError *error)
{
    // Stored-query parameters are named without the colon that bind() expects.
    return db.countQuery(u"rqVol_GetNbType", {{QStringLiteral("VType"), volType}}, error);
}

// An empty list means no match, nullopt a failure. "Disk" finds "DISK" but not "Dïsk", as the
// collation still tells accents apart. A null label or letter is bound as "", and a NULL column
// never matches, since = with NULL is not true in SQL.
std::optional<QList<VolumeRecord>> ListVolumesByLabel(Database &db, const QString &label, const QString &letter,
                                                      DbError *error)
{
    Statement st = db.connection().prepare(
        QStringLiteral(
            "SELECT * FROM Volumes WHERE VolReelName = :label COLLATE %1 AND VolLetterDrive = :letter COLLATE %1")
            .arg(QLatin1String(TextCollationName)),
        error);
    if (!st.isValid())
        return std::nullopt;
    st.bind(":label", label);
    st.bind(":letter", letter);
    QList<VolumeRecord> out;
    while (st.next())
        out << volumeFromRow(st);
    // The loop also ends on an error, and the rows read so far are then dropped rather than
    // returned as a complete list.
    if (st.error()) {
        if (error)
            *error = st.error();
        return std::nullopt;
    }
    return out;
}

} // namespace korvane::db
