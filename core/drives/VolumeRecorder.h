// VolumeRecorder: records one disk into an open catalogue, in one transaction.
//
// RecordVolume begins a transaction, deletes any volume of that VolID (its files go with it),
// writes the Volumes row from the drive object, runs `scan` with a sink that inserts the
// Fichiers rows (and, with options.content, the checksums and archive members of the files,
// through a ContentScan), and commits when the scan ran to its end. A cancelled scan, and any failure
// (a write the engine refuses, a disk that fails under the scan, an exception of the scan),
// rolls everything back: the file is then exactly as it was, the old records of a disk that
// was being recorded again included. Shows nothing; the window or the command line reports.
#pragma once

#include "core/drives/ContentScan.h"
#include "core/drives/ScanSink.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace korvane {

class LogicalDrive;
namespace db {
class Database;
}

struct RecordResult {
    enum Outcome { Recorded, Cancelled, Failed };
    Outcome outcome = Failed;
    QString error;         // what went wrong, for Failed
    std::int64_t rows = 0; // Fichiers rows written (committed only when Recorded)
};

struct RecordOptions {
    // Past this many rows (or half the rows already in the file, whichever is more) the
    // secondary indexes of Fichiers are dropped and built again at commit: cheaper than
    // keeping them up to date for a large disk. A disk recorded again whose old rows are
    // that many drops them before its old rows are deleted, all in one statement.
    std::int64_t rebuildIndexesAfter = 20000;
    // Runs after a cancel, before the rollback (the window shows "Cancel in progress...").
    std::function<void()> beforeRollback;
    // Checksums and archive members (ContentScan.h); both off records only Fichiers rows.
    ContentOptions content;
};

// True when `scan` ran to its end, false when it was cancelled; it may throw.
using ScanFunction = std::function<bool(ScanSink &sink)>;

RecordResult RecordVolume(db::Database &db, std::int32_t volId, const QString &label, const QString &description,
                          LogicalDrive &drive, const ScanFunction &scan, const RecordOptions &options = {});

} // namespace korvane
