// FileRecord: a row of Fichiers (one file or folder of a volume), and the routines that
// read and count them.
#pragma once

#include "core/db/DbError.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace korvane::db {

class Database;
class Statement;

struct FileRecord {
    qint32 FicID = 0;     // assigned by the engine on insert
    QString FicShortName; // at most 128 characters
    bool FicDirectory = false;
    qint32 FicAttribute = 0; // the entry's attribute bits
    qint32 FicIDParent = 0;  // FicID of the folder holding it, 0 at the volume's root
    qint32 VolID = 0;
    qint32 FicSize = 0;    // FicSizeOf(bytes)
    QDateTime FicDateTime; // invalid for NULL; NoDate() when the date was unreadable
};

// The size field: the low 32 bits of the byte count, read as signed (2 GiB gives
// -2147483648, 3 000 000 000 gives -1294967296, 4 GiB gives 0).
constexpr qint32 FicSizeOf(quint64 bytes) { return qint32(quint32(bytes & 0xFFFFFFFFu)); }

// The fields of a row of "SELECT * FROM Fichiers" (the folder-contents queries).
FileRecord fileFromRow(const Statement &row);

// nullopt with NotFound when no record has that FicID.
std::optional<FileRecord> ReadFileRecord(Database &db, qint32 ficId, DbError *error = nullptr);

// Folder / file records of the whole file (stored queries rqRep_GetNbReps / rqRep_GetNbFiles).
std::optional<qint64> CountFolders(Database &db, DbError *error = nullptr);
std::optional<qint64> CountFiles(Database &db, DbError *error = nullptr);

} // namespace korvane::db
