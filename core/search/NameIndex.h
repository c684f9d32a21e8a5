// NameIndex: every name of a catalogue's Fichiers table, laid out for fast matching.
//
// Entries are ordered by (VolID, FicIDParent, FicID), so each volume is one run of entries
// in the order the search reports them. Beside the names as stored, the index holds them
// case-folded (the catalogue's per-character folding) in one byte run, each followed by a
// 0xFF byte that no UTF-8 text contains, so a substring search over a volume's run never
// matches across two names; and a permutation of the entries by folded name, for range
// scans on a literal prefix.
//
// The index is a snapshot: it never changes once built. It is one contiguous block, the
// same in memory and in its companion file, so loading it is a mapping of the file. The
// catalogue itself is never changed by it. Rows without a volume or a name (NULL) are not
// indexed: no pattern can find them. Text of rows is valid UTF-8 as the data layer writes
// it; other bytes read as U+FFFD, as the matcher reads them.
#pragma once

#include "core/db/DbError.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class QFile;

namespace korvane {
class Progress;
}

namespace korvane::db {
class Connection;
class Database;
} // namespace korvane::db

namespace korvane::search {

// What the index remembers of the catalogue file it was built from. Two stamps are equal
// only when the file was not written in between by any session that could change it; see
// NameIndexCache.h for how the stamp is used.
struct CatalogueStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint32 changeCounter = 0; // the engine's file change counter (header offset 24)
    quint32 schemaCookie = 0;  // header offset 40
    qint64 maxFicId = 0;
    qint64 reserved = 0;
    bool operator==(const CatalogueStamp &) const = default;
};

// The stamp of an open catalogue, read without opening the file a second time (which would
// drop the engine's locks). *journaled is false for a write-ahead-log file, whose change
// counter does not follow its writes.
std::optional<CatalogueStamp> readStamp(db::Database &database, bool *journaled, db::DbError *error = nullptr);

class NameIndex {
public:
    struct Volume {
        qint32 volId;
        quint32 begin, end; // entries [begin, end)
    };
    static constexpr quint32 npos = ~0u;

    ~NameIndex();
    NameIndex(const NameIndex &) = delete;
    NameIndex &operator=(const NameIndex &) = delete;

    // Reads every row of Fichiers. `progress` (may be null) is yielded to every few thousand
    // rows; a cancel ends the build with Cancelled.
    static std::shared_ptr<const NameIndex> build(db::Connection &connection, const CatalogueStamp &stamp,
                                                  Progress *progress = nullptr, db::DbError *error = nullptr);
    // Maps a companion file. nullptr when it is missing, was built from another state of the
    // catalogue (`expected`), or is damaged in any way.
    static std::shared_ptr<const NameIndex> load(const QString &file, const CatalogueStamp &expected);
    // Writes the index to `file` atomically (a new file renamed over the old one).
    bool save(const QString &file) const;
    // Where the companion of a catalogue lives: beside it, its name + "-names".
    static QString companionPath(const QString &cataloguePath);

    const CatalogueStamp &stamp() const;
    quint32 size() const { return m_count; }
    std::span<const Volume> volumes() const { return {m_volumes, m_volumeCount}; }
    const Volume *volume(qint32 volId) const;

    qint32 ficId(quint32 i) const { return m_ficIds[i]; }
    qint32 parentId(quint32 i) const { return m_parents[i]; }
    bool isDirectory(quint32 i) const { return m_flags[i] & 1; }
    std::string_view name(quint32 i) const
    {
        return {m_names + m_nameOffsets[i], m_nameOffsets[i + 1] - m_nameOffsets[i]};
    }
    QString nameText(quint32 i) const;
    // Folded name without its 0xFF end mark.
    std::string_view folded(quint32 i) const
    {
        return {m_folded + m_foldOffsets[i], m_foldOffsets[i + 1] - m_foldOffsets[i] - 1};
    }
    // Folded names of entries [begin, end), end marks included, and where each one starts.
    std::string_view foldedRun(quint32 begin, quint32 end) const
    {
        return {m_folded + m_foldOffsets[begin], m_foldOffsets[end] - m_foldOffsets[begin]};
    }
    quint32 foldedOffset(quint32 i) const { return m_foldOffsets[i]; }
    const quint32 *foldedOffsets() const { return m_foldOffsets; } // size() + 1 of them

    // The entry of a FicID, or npos.
    quint32 find(qint32 ficId) const;
    // Entries whose folded name starts with `prefix`, as a run of the folded-name order.
    std::span<const quint32> withFoldedPrefix(std::string_view prefix) const;

private:
    NameIndex() = default;
    bool bind(const char *base, qint64 size, const CatalogueStamp *expected);

    std::vector<quint64> m_block;  // a built index (8-byte aligned)
    std::unique_ptr<QFile> m_file; // a loaded one, mapped
    const char *m_base = nullptr;
    quint32 m_count = 0, m_volumeCount = 0;
    const Volume *m_volumes = nullptr;
    const qint32 *m_ficIds = nullptr, *m_parents = nullptr;
    const unsigned char *m_flags = nullptr;
    const quint32 *m_nameOffsets = nullptr, *m_foldOffsets = nullptr;
    const char *m_names = nullptr, *m_folded = nullptr;
    const quint32 *m_byName = nullptr, *m_byFicId = nullptr;
};

// The catalogue's case folding of a UTF-8 text, code point by code point, as UTF-8.
std::string foldUtf8(std::string_view text);

} // namespace korvane::search
