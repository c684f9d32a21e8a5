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
    qint64 FicSize = 0;    // bytes; 0 for folders
    QDateTime FicDateTime; // invalid for NULL; NoDate() when the date was unreadable
};

// The byte count a stored FicSize stands for. Catalogues recorded before sizes were kept
// whole hold the low 32 bits read as signed; a negative size is such a leftover, and its
// unsigned 32-bit reading is the best that is left of it. Re-recording the volume stores
// the whole size.
constexpr qint64 FicSizeBytes(qint64 stored)
{
    return stored < 0 && stored >= -2147483647 - 1 ? stored + 4294967296 : stored;
}

// The fields of a row of "SELECT * FROM Fichiers" (the folder-contents queries).
FileRecord fileFromRow(const Statement &row);

// nullopt with NotFound when no record has that FicID.
std::optional<FileRecord> ReadFileRecord(Database &db, qint32 ficId, DbError *error = nullptr);

// Folder / file records of the whole file (stored queries rqRep_GetNbReps / rqRep_GetNbFiles).
std::optional<qint64> CountFolders(Database &db, DbError *error = nullptr);
std::optional<qint64> CountFiles(Database &db, DbError *error = nullptr);

} // namespace korvane::db
