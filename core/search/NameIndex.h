// NameIndex: every name of a catalogue's Fichiers table, laid out for fast matching.
//
// Entries are ordered by (VolID, FicIDParent, FicID), so each volume is one run of entries
// in the order the search reports them. Each name is held once, case-folded (the
// catalogue's per-character folding) in one byte run, each followed by a 0xFF byte that no
// UTF-8 text contains, so a substring search over a volume's run never matches across two
// names. The name as stored is told from its folded form by a record per entry: the same
// bytes, ASCII letters raised (all, the first, or by a mask), or the stored bytes whole
// (any other difference, bytes that are not UTF-8 included). Where a folded name and a
// record start is sampled every 16 entries; the entries between are reached by walking
// from the sample. The parents are held as runs of entries sharing one; the entries that
// are folders or parents, with their FicIDs in FicID order, serve the walk up a folder's path.
//
// The index is a snapshot: it never changes once built. It is one contiguous block, the
// same in memory and in its companion file, read into memory of the process's own (no
// mapping another program could change or cut short). The catalogue itself is never
// changed by it.
//
// Beside them, for each hash of a three-byte run, a row of bits saying which blocks of
// entries have a folded name holding such a run, so a literal is looked for only in blocks
// that may hold it.
//
// The companion file is untrusted input: a 256-byte header (magic, format version, counts,
// the page size, the catalogue stamp, the total size, the offset and length of each
// section), a table of page checksums, then the sections, cut into pages of the header's
// size. Each page has its own XXH3-64 (seeded with its number); the header's last 8 bytes
// hold the XXH3-64 of its first 248 bytes followed by the page table. A companion opened
// with `open` is read a page at a time as the search reaches it, each page checked before
// anything in it is used, so a search that needs a few entries reads a few pages; a page
// that fails its check reads as zeros and marks the index damaged() (ScopedSearch then
// asks the cache for a rebuilt index and runs that volume again). `load` reads and checks
// the whole file at once. The counts and section bounds are checked before the index is
// used and every accessor keeps to its section whatever the words in it say: a file whose
// checksums are right but whose contents are not can only make a search answer otherwise,
// never read outside the index. Only a regular file owned by the user is read or
// replaced: a link, a FIFO, a device, a folder, a socket or another user's file is left
// alone, without blocking on it. Rows without a volume or a name (NULL) are not
// indexed: no pattern can find them. Text of rows is valid UTF-8 as the data layer writes
// it; other bytes read as U+FFFD, as the matcher reads them.
#pragma once

#include "core/db/DbError.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
class Progress;
}

namespace korvane::db {
class Connection;
struct SideReadStamp;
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
    // rows; a cancel ends the build with Cancelled. The rows are ordered, folded and checked
    // on `threads` threads (0: as many as the machine has, up to 8); the index is the same
    // byte for byte whatever their number. With `beside` (the stamp of the Database that owns
    // `connection`), the table's ranges are read on side readers, so also under the
    // connection's write lock; `progress` is then first yielded to once they are done, as
    // nothing may write the file while they read.
    static std::shared_ptr<const NameIndex> build(db::Connection &connection, const CatalogueStamp &stamp,
                                                  Progress *progress = nullptr, db::DbError *error = nullptr,
                                                  unsigned threads = 0, const db::SideReadStamp *beside = nullptr);
    // What load found at a companion's path.
    enum class Companion {
        Loaded,  // read, checked and in use
        Missing, // nothing there
        Stale,   // an index of another state of the catalogue, or of another format version
        Damaged, // a regular file of the user's that fails a check or cannot be read
        Link,    // a symbolic link: never followed
        Special, // a folder, FIFO, device or socket: never opened
        Foreign, // a regular file owned by another user
    };
    // Whether a companion in that state may be replaced by a new one.
    static bool replaceable(Companion state) { return state <= Companion::Damaged; }

    // Reads a companion file whole and checks every page. nullptr when it is missing, was
    // built from another state of the catalogue (`expected`), is damaged in any way or is
    // not a regular file of the user's; *state (may be null) says which.
    static std::shared_ptr<const NameIndex> load(const QString &file, const CatalogueStamp &expected,
                                                 Companion *state = nullptr);
    // The same checks of the header and the page table, but the pages are read and checked
    // as they are used; the file stays open for that while the index lives. A file of at
    // most `wholeBelow` bytes is read whole, as by load.
    static std::shared_ptr<const NameIndex> open(const QString &file, const CatalogueStamp &expected,
                                                 Companion *state = nullptr, qint64 wholeBelow = 1 << 20);
    // Whether a page read since the index was opened failed its check; what the index
    // answered since then may be wrong, and the file should be rebuilt.
    bool damaged() const { return m_damaged.load(std::memory_order_acquire); }
    // Pages of the companion, and how many of them were read so far (all for one read whole,
    // none for a built index).
    quint64 pageCount() const { return m_pageCount; }
    quint64 pagesRead() const;
    // Writes the index to `file`: a new file in the same folder, written in full, then
    // renamed over `file` (not synced: a companion torn by a crash fails its checks). Nothing is written when `file`
    // exists and is not replaceable
    // (*state says what it is); on any failure the new file is removed and what was at
    // `file` stays as it was.
    bool save(const QString &file, Companion *state = nullptr) const;
    // Where the companion of a catalogue lives: beside it, its name + "-names".
    static QString companionPath(const QString &cataloguePath);

    const CatalogueStamp &stamp() const;
    quint32 size() const { return m_count; }
    std::span<const Volume> volumes() const { return {m_volumes, m_volumeCount}; }
    const Volume *volume(qint32 volId) const;

    // Entry i < size().
    qint32 ficId(quint32 i) const
    {
        need(m_ficIds + i, sizeof(qint32));
        return m_ficIds[i];
    }
    qint32 parentId(quint32 i) const;
    bool isDirectory(quint32 i) const
    {
        need(m_flags + i, 1);
        return m_flags[i] & kDirectory;
    }
    // Whether the stored name differs from the folded one in the case of ASCII letters at
    // most, so that a pattern without regard to case matches both alike.
    bool caseOnly(quint32 i) const
    {
        need(m_flags + i, 1);
        return m_flags[i] & kCaseOnly;
    }
    static constexpr unsigned char kDirectory = 1, kCaseOnly = 2;
    // The name as stored; `buffer` holds it when it has to be made from the folded form.
    std::string_view name(quint32 i, std::string &buffer) const;
    QString nameText(quint32 i) const;
    // The names as stored of `entries` (best in ascending order: one walk), end to end in
    // `names`, where each ends in `ends`, and their parents in `parents`.
    void namesOf(std::span<const quint32> entries, std::string &names, std::vector<quint32> &ends,
                 std::vector<qint32> &parents) const;
    // Folded name without its 0xFF end mark.
    std::string_view folded(quint32 i) const;
    // Folded names of entries [begin, end), end marks included. Its bytes are read only after
    // need() on them.
    std::string_view foldedRun(quint32 begin, quint32 end) const;
    // Where the folded name of entry i <= size() starts, within the folded section.
    quint32 foldedOffset(quint32 i) const;

    // The entry of a folder's FicID (any entry some other one names as its parent), or npos.
    quint32 findFolder(qint32 ficId) const;
    // The entry of any FicID, or npos; beyond the folders, a walk over every entry.
    quint32 find(qint32 ficId) const;
    // Entries in blocks of 2048 for the three-byte runs of their folded names: whether the
    // folded names of block `block` may hold `literal` (always for a literal shorter than
    // three bytes); false only when one of its runs is in no name of the block.
    static constexpr unsigned kGramBlockShift = 11, kGramBits = 15;
    bool blockMayHold(quint32 block, std::string_view literal) const;
    static quint64 gramRowBytes(quint64 entries)
    {
        const quint64 blocks = (entries + (1u << kGramBlockShift) - 1) >> kGramBlockShift;
        return (blocks + 7) / 8;
    }
    static quint32 gramHash(const char *three)
    {
        const quint32 v = quint32(static_cast<unsigned char>(three[0]))
                          | quint32(static_cast<unsigned char>(three[1])) << 8
                          | quint32(static_cast<unsigned char>(three[2])) << 16;
        return (v * 0x9E3779B1u) >> (32 - kGramBits);
    }
    // Says that a search is about to read most of the folded names: those of a companion not
    // read yet are then taken in huge pages where the system gives them. Cheap, and once.
    void expectScan() const;
    // Reads the pages of entries [begin, end) that a walk over them uses (identity, flags,
    // names) in as few reads as there are runs of missing pages.
    void prefetch(quint32 begin, quint32 end) const;
    // Makes `length` bytes of the index from `at` readable: pages not yet read are read and
    // checked. Nothing to do for a built or a wholly read index.
    void need(const void *at, size_t length) const
    {
        if (!m_lazy || !length)
            return;
        // Most accesses fall in one page read before: a look at its bit, no call.
        const quint64 offset = quint64(static_cast<const char *>(at) - m_base);
        if (offset >= m_dataStart) {
            const quint64 page = (offset - m_dataStart) >> m_pageShift;
            if (page == (offset + length - 1 - m_dataStart) >> m_pageShift && page < m_pageCount
                && (m_present[page / 64].load(std::memory_order_acquire) >> (page % 64)) & 1)
                return;
        }
        fetch(offset, length);
    }

    // The memory an index lives in: `bytes` (rounded up to 8) uninitialised, 8-byte aligned;
    // null when there is none. A block of a few megabytes is aligned for huge pages and, if
    // `huge`, asks for them, which the system may not give.
    struct FreeBlock {
        void operator()(quint64 *block) const;
    };
    using Block = std::unique_ptr<quint64[], FreeBlock>;
    static Block allocateBlock(quint64 bytes, bool huge);

private:
    NameIndex();
    enum class Check { Built, Whole, Paged };
    // Points the accessors into the block after checking its bounds; Whole also checks every
    // entry's offsets and order numbers (every page was read and checked before).
    bool bind(const char *base, qint64 size, Check check);
    void fetch(quint64 at, quint64 length) const;

    struct Run {
        quint32 begin; // first entry of a run sharing a parent
        qint32 parent;
    };
    // A folder or parent, in FicID order: its FicID beside it, so that a search for it reads
    // one word per probe, not two far apart.
    struct FolderRef {
        qint32 ficId;
        quint32 entry;
    };
    quint32 recordOffset(quint32 i) const;
    // The name the record at [at, to) makes of folded name `f`.
    std::string_view storedName(std::string_view f, quint32 at, quint32 to, std::string &buffer) const;
    quint32 runOf(quint32 i) const;

    // The index, built or read (8-byte aligned). Not a vector: a read fills it, and zeroing
    // tens of megabytes first would cost as much as the read; pages never read stay untouched
    // memory. A large block is aligned for huge pages (see allocateBlock, expectScan).
    Block m_block;
    const quint64 m_id; // tells this index's walks apart in the per-thread place they resume from
    const char *m_base = nullptr;
    quint64 m_total = 0;
    quint32 m_count = 0, m_volumeCount = 0, m_runCount = 0, m_folderCount = 0;
    const Volume *m_volumes = nullptr;
    const qint32 *m_ficIds = nullptr;
    const Run *m_runs = nullptr;
    const unsigned char *m_flags = nullptr;
    const quint32 *m_foldSamples = nullptr, *m_nameSamples = nullptr;
    const unsigned char *m_records = nullptr;
    const char *m_folded = nullptr;
    quint32 m_recordsLength = 0, m_foldedLength = 0;
    const FolderRef *m_folders = nullptr;
    const unsigned char *m_grams = nullptr;

    // Paged reading: the open file, where the pages start, their size, and which were read.
    bool m_lazy = false, m_readWhole = false;
    int m_fd = -1;
    quint64 m_dataStart = 0, m_pageCount = 0;
    unsigned m_pageShift = 0;
    const quint64 *m_pageSums = nullptr;
    std::unique_ptr<std::atomic<quint64>[]> m_present;
    std::unique_ptr<quint64[]> m_claimed; // pages a thread is reading or has read, under m_fetching
    mutable std::mutex m_fetching;
    mutable std::condition_variable m_fetched;
    mutable std::atomic<bool> m_damaged{false};
    mutable std::atomic<bool> m_scanExpected{false};
};

// The catalogue's case folding of a UTF-8 text, code point by code point, as UTF-8.
std::string foldUtf8(std::string_view text);

} // namespace korvane::search
