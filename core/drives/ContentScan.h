// ContentScan: what a scan learns from inside files (checksums, archive members), worked out
// on a pool of threads while the walk goes on, and written beside the file records.
//
// The walk hands over each file it recorded with add(); the pool hashes it (Checksums on)
// and lists it when its name says archive (ArchiveContents on). finish() waits for the pool,
// yielding to the Progress and honouring its cancel, then writes the rows into the open
// transaction and gives the warnings for the scan's message log, in FicID order (a file that
// cannot be read, a damaged archive, a member cap or time cap reached). With both options
// off nothing is started and nothing is written. The queue is bounded: add() waits (still
// yielding and seeing cancel) when the pool is far behind.
#pragma once

#include "core/db/ContentTables.h"
#include "core/drives/ArchiveLister.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace korvane {

class Progress;
namespace db {
class Connection;
}

struct ContentOptions {
    bool checksums = false;       // Main/Checksums
    bool archiveContents = false; // Main/ArchiveContents
    int threads = 0;              // 0: one per core, at most 8
    ArchiveLimits archiveLimits;

    bool any() const { return checksums || archiveContents; }
};

class ContentScan {
public:
    // `root` is the disk's root folder on this system; paths given to add() are below it.
    ContentScan(const ContentOptions &options, QByteArray root);
    ~ContentScan(); // stops and joins the pool
    ContentScan(const ContentScan &) = delete;
    ContentScan &operator=(const ContentScan &) = delete;

    // A file was recorded as ficId; `relative` is its path below the root, as bytes, `name`
    // its name as recorded. False when the Progress was cancelled while waiting for room.
    bool add(std::int32_t ficId, const QByteArray &relative, const QString &name, Progress &progress);
    // Waits for every file handed over; false when cancelled (nothing is written then).
    bool wait(Progress &progress);
    // Writes the rows (after wait()); creates the tables an option needs.
    bool write(db::Connection &c, db::DbError *error);
    // The message log's entries, each "Warning : text\n\tpath\n\n".
    QString log() const;

    std::int64_t bytesHashed() const;
    // The checksums worked out so far (after wait(): all of them), by the ids given to add().
    std::vector<std::pair<std::int32_t, db::ContentHash>> hashes() const;

private:
    struct Pool;
    ContentOptions m_options;
    QByteArray m_root;
    std::unique_ptr<Pool> m_pool;
};

} // namespace korvane
