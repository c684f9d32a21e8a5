// Copies: which files of the catalogues exist more than once, and which exist only once.
//
// Two files are copies when they have the same size and either the same content checksum
// (the Checksums table, where both were hashed) or, when at least one of them has no
// checksum, the same name compared as the search compares names (the catalogue's case
// folding, so "Photo.JPG" and "photo.jpg" match). Only files count, never folders; sizes
// are FicSizeBytes of the stored value. A group of duplicates is every file joined to
// another by such a match, directly or through others.
//
// The files come from one or more open catalogues, given in order (index 0 is the one the
// question is about); nothing is written to any of them. Volumes are told by catalogue and
// VolID, so the same VolID in two catalogues is two volumes.
//
// findDuplicates: groups of copies among the chosen volumes (all when none are named),
// files of at least `minSize`; groups sorted by the space their extra copies take, then by
// size and name; copies by catalogue, volume, folder and FicID.
// findSingleCopies: the files of one volume of catalogue 0 (at least `minSize`) with no copy
// on any other volume (or only on the volumes named in `against`), largest first.
// Both pass over each catalogue's files once (single copies reads its volume first, through
// its index) with a small page cache, leaving the connection's own as it was; they yield to
// `progress` while they read and stop when it is cancelled.
#pragma once

#include "core/db/DbError.h"
#include "core/db/Statement.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace korvane {
class Progress;
}

namespace korvane::db {
class Database;
}

namespace korvane::search {

struct CopyFile {
    int catalogue = 0;
    qint32 volId = 0;
    qint32 ficId = 0;
    qint32 parentId = 0;
    qint64 size = 0;
    QString name;
    bool hashed = false;
};

// How the files were compared: by checksum where every file had one, by name and size
// where none had, by checksum where recorded and name and size otherwise.
enum class CopyGrouping { NameAndSize, Checksum, Mixed };

struct DuplicateGroup {
    qint64 size = 0;
    std::vector<CopyFile> copies;
    qint64 extraSpace() const { return size * qint64(copies.size() - 1); }
};

struct Duplicates {
    std::vector<DuplicateGroup> groups;
    CopyGrouping grouping = CopyGrouping::NameAndSize;
    qint64 reclaimable = 0; // the extra space of all groups
};

struct SingleCopies {
    std::vector<CopyFile> files;
    CopyGrouping grouping = CopyGrouping::NameAndSize;
    qint64 totalSize = 0;
};

// Volumes of a question: VolIDs, in any catalogue; empty means every volume.
using VolumeChoice = QList<qint32>;

std::optional<Duplicates> findDuplicates(const std::vector<db::Database *> &catalogues, qint64 minSize,
                                         const VolumeChoice &volumes, Progress *progress = nullptr,
                                         db::DbError *error = nullptr);

std::optional<SingleCopies> findSingleCopies(const std::vector<db::Database *> &catalogues, qint32 volId,
                                             qint64 minSize, const VolumeChoice &against, Progress *progress = nullptr,
                                             db::DbError *error = nullptr);

// Where a copy lies in one catalogue: its volume's description and the "in folder" text of
// the search ("c:\photos\2019", "c:\" at the root), each folder read once.
class EntryPlaces {
public:
    explicit EntryPlaces(db::Database &database);
    QString volumeName(qint32 volId);
    QString folderOf(qint32 volId, qint32 parentId);

private:
    void readVolumes();
    QString relative(qint32 folderId);

    db::Database &m_database;
    db::Statement m_folder; // a folder's name and parent, prepared once
    bool m_volumesRead = false;
    QHash<qint32, QString> m_names, m_letters;
    QHash<qint32, QString> m_folders; // FicID of a folder -> "\a\b", lower case
};

} // namespace korvane::search
