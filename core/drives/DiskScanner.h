// DiskScanner: walks a drive's whole tree and writes one record per file and folder.
//
// Order: depth-first in the order the file system lists each folder; a folder's record comes
// before its contents, so every folder's FicID is smaller than those below it. The root gets
// no record, nor do "." and "..". Names longer than 128 characters are cut and logged;
// folders that cannot be entered keep their record, get no contents and are logged. A folder
// that can be listed but not searched (read without execute permission) keeps the names its
// listing gives, as files or folders by the listing's type, without size or date, and is
// logged the same way, once.
//
// On Linux the walk also: records a symbolic link as a file and never follows it; records a
// mount point below the root as an empty folder; works on directory descriptors, so depth
// and path length are unlimited; skips an entry that vanishes while it is read; keeps names
// that are not UTF-8 (see NameCodec.h).
//
// Threads: the disk is read on worker threads while run() writes the records and talks to
// the Progress on the calling thread, so a slow disk never freezes the caller. Several
// workers read folders at once, those nearest to where the walk stands first, and a
// sequencing thread hands their entries on in the order above; a bounded number of entries
// and descriptors is read ahead. A folder's descriptor stays open only while sub-folders of
// it wait to be opened: a level whose last sub-folder is being walked holds none. Progress
// yields every 15 entries and whenever the disk keeps it waiting; the cancel flag is tested
// before every entry. Cancel is honoured even when the worker is stuck in a system call: the
// worker is then left to finish on its own and touches nothing of the scanner.
#pragma once

#include "core/common/Progress.h"
#include "core/drives/ScanSink.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

namespace korvane {

class LogicalDrive;

// The disk failed under the scan (removed, I/O error, share gone).
class ScanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DiskScanner {
public:
    // Both are borrowed for the scanner's life.
    DiskScanner(ScanSink &sink, Progress &progress);

    // Records the tree under rootPath as volume volumeId; usedBytes (at least 1) is what the
    // percentage is measured against. True when the walk ran to its end, false when
    // cancelled. Throws ScanError when the disk fails; the sink's exceptions pass through.
    bool run(const QByteArray &rootPath, std::int32_t volumeId, double usedBytes);
    // The same for the disk in `drive`: used bytes = TotalSpace - FreeSpace + 1.
    bool scanDrive(LogicalDrive &drive, std::int32_t volumeId);

    // Warnings of the last run, "" when there were none; each ends with an empty line.
    const QString &log() const { return m_log; }
    int percentage() const { return m_percentage; }
    // Directory entries seen, "." and ".." included.
    std::int64_t entriesSeen() const { return m_counter; }

    // Called on a reading thread before each entry is examined, with the folder's path
    // relative to the root and the entry's name: a seam for slow or changing disks in tests.
    // A folder's entries come in listing order; other folders may be read at the same time.
    using EntryHook = std::function<void(const QByteArray &folder, const QByteArray &name)>;
    void setEntryHook(EntryHook hook) { m_hook = std::move(hook); }
    // Threads that read folders, the walk's own included (1: it reads every folder alone);
    // 0, the default, chooses from the processors the process may use.
    void setReadingThreads(unsigned n) { m_readers = n; }

private:
    ScanSink &m_sink;
    Progress &m_progress;
    EntryHook m_hook;
    unsigned m_readers = 0;
    QString m_log;
    int m_percentage = 0;
    std::int64_t m_counter = 0;
};

} // namespace korvane
