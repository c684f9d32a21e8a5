// VolumeRecord: a row of Volumes, and the routines that read and change volumes.
//
// All routines work on an open Database and report failure as nullopt/false with the
// cause in *error; "not found" is NotFound where the result cannot say it otherwise.
// None of them opens a transaction: inside the caller's transaction they take part in it.
#pragma once

#include "core/db/DbError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace korvane::db {

class Database;
class Statement;

struct VolumeRecord {
    qint32 VolID = 0;
    QString VolName;            // the user's description
    QString VolReelName;        // the disk's label
    QDateTime VolDateInsertion; // invalid when not recorded
    qint32 VolType = 0;         // drive type 1-6
    double VolTotalSize = 0;
    double VolFreeSize = 0;
    QString VolLetterDrive; // one character
    QString VolFileSystemName;
    qint64 FileCount = 0; // Fichiers rows of the volume (files and folders); ReadVolumeRecord only
};

// The fields of a row of "SELECT * FROM Volumes" (the volume queries).
VolumeRecord volumeFromRow(const Statement &row);

// The label / the drive letter of a volume; "" when there is no such volume.
std::optional<QString> GetVolReelName(Database &db, qint32 volId, DbError *error = nullptr);
std::optional<QString> GetVolLetterDrive(Database &db, qint32 volId, DbError *error = nullptr);

// Sets VolName; false with NotFound when there is no such volume (a text over 50
// characters is refused).
bool RenameVolume(Database &db, qint32 volId, const QString &newName, DbError *error = nullptr);

// Deletes the volume of a volume key ("V1A") with all its Fichiers rows and their rows in the
// content tables. Deleting a volume that does not exist succeeds; a key that is not a volume
// key fails.
bool DeleteVolume(Database &db, QStringView key, DbError *error = nullptr);
// The same by number: the stored query rqVol_Delete, whose relation takes the files along.
bool DeleteVolumeRows(Database &db, qint32 volId, DbError *error = nullptr);

// Writes a new Volumes row (FileCount is ignored). The building block of recording a disk:
// in one Transaction, DeleteVolumeRows, InsertVolumeRow, then a FileInserter for its files.
bool InsertVolumeRow(Database &db, const VolumeRecord &volume, DbError *error = nullptr);

// The volume with its FileCount; nullopt with NotFound when there is none.
std::optional<VolumeRecord> ReadVolumeRecord(Database &db, qint32 volId, DbError *error = nullptr);
// The same without FileCount (left 0), which costs a count of the volume's files.
std::optional<VolumeRecord> ReadVolumeRow(Database &db, qint32 volId, DbError *error = nullptr);

std::optional<qint64> CountVolumesOfType(Database &db, int volType, DbError *error = nullptr);

// Volumes whose label and drive letter equal the given ones (without regard to case), in
// the engine's order; the chooser window shows them.
std::optional<QList<VolumeRecord>> ListVolumesByLabel(Database &db, const QString &label, const QString &letter,
                                                      DbError *error = nullptr);

} // namespace korvane::db
