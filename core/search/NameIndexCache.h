// NameIndexCache: the name index of the open catalogue, kept fresh.
//
// One entry, for the catalogue last asked about; the application context holds the cache. An index is reused while the
// file is the same one (device, inode) with the same stamp and the connection has made no
// change since it was built (the engine's count of changed rows), so any scan, rename or
// delete made through the program, or by any other program between two opens, is seen by
// the next search. Otherwise the companion file is used when its stamp is the file's, or
// the index is built from the table and, when safe, written as the new companion. A
// companion is read page by page as searches use it; an index that found a damaged page is
// not handed out again: the next call builds it from the table and replaces the file.
//
// The companion is written only by a connection that has changed nothing: the engine
// counts writes in the file header once per writing session, so a stamp taken after a
// session's own writes could survive its later ones. A write-ahead-log file, whose header
// does not follow its writes, never uses a companion. Inside an open transaction the index
// is built for that search alone and not kept.
//
// A companion that is not a regular file of the user's (a link, a FIFO, a device, a folder,
// a socket, another user's file) is neither read nor replaced: the search goes on with an
// index built in memory, and a warning naming the file goes to the warning channel
// (qWarning: standard error on the command line). A damaged or stale one is rebuilt.
//
// Indexes are handed out shared: a search that holds one keeps it valid however the cache
// moves on. Main thread only.
#pragma once

#include "core/db/DbError.h"

#include <QString>
#include <memory>

namespace korvane {
class Progress;
}

namespace korvane::db {
class Database;
}

namespace korvane::search {

class NameIndex;

class NameIndexCache {
public:
    NameIndexCache();
    ~NameIndexCache();
    NameIndexCache(const NameIndexCache &) = delete;
    NameIndexCache &operator=(const NameIndexCache &) = delete;

    // The index of `database` as it is now; nullptr (and *error) when the table cannot be
    // read or `progress` cancelled the build.
    std::shared_ptr<const NameIndex> indexFor(db::Database &database, Progress *progress = nullptr,
                                              db::DbError *error = nullptr);
    // Whether companions are read and written (on by default; tests switch it).
    void setUseCompanion(bool on) { m_useCompanion = on; }
    // Companions of at most this many bytes are read whole, larger ones page by page as
    // searches reach them (see NameIndex::open); tests lower it.
    void setReadWholeBelow(qint64 bytes) { m_wholeBelow = bytes; }
    // Forgets the index held.
    void clear();

    // What the last indexFor did, for tests and the benchmark.
    enum class Source { None, Held, Companion, Built };
    Source lastSource() const { return m_lastSource; }
    // The warning of the last indexFor about its companion, empty when there was none.
    const QString &lastWarning() const { return m_lastWarning; }

private:
    struct Entry;
    std::unique_ptr<Entry> m_entry;
    bool m_useCompanion = true;
    qint64 m_wholeBelow = 1 << 20;
    Source m_lastSource = Source::None;
    QString m_lastWarning;
};

} // namespace korvane::search
