// ExportOutput: where the text of an export goes, opened so that a mistake loses nothing.
//
// A path that names a regular file (or nothing yet) is written through a new file in the
// same folder, which finish() moves over the path with one rename: until then the file at
// the path, if any, is left as it was, and an output destroyed without finish() (a failed
// export) takes its new file with it. A symbolic link is followed: the file it names is
// replaced and the link stays. A character device (/dev/null) or a FIFO that exists is
// written as it is, never unlinked or truncated; a FIFO that no program reads is refused at
// once instead of waiting for a reader. The open catalogue and the files kept beside it are
// refused (by file identity), and so is anything else (a folder, a block device, a socket,
// a link to nothing). Every refusal and failure comes back as a text the front end shows.
// While a pipe or a device is written, SIGPIPE is ignored, so a reader that goes away makes
// the export fail instead of ending the program.
#pragma once

#include <QString>
#include <memory>
#include <signal.h>

class QFile;
class QIODevice;

namespace korvane::db {
class Database;
}

namespace korvane::exporting {

class ExportOutput {
public:
    // The output for `path`, for an export of `catalogue` (the open one; null when none is
    // open). Null, with the reason in *why, when it is refused or cannot be opened.
    static std::unique_ptr<ExportOutput> open(const QString &path, const db::Database *catalogue,
                                              QString *why = nullptr);
    // Standard output as it is (a terminal, a pipe, or a file the shell opened).
    static std::unique_ptr<ExportOutput> standardOutput(QString *why = nullptr);

    ~ExportOutput();
    ExportOutput(const ExportOutput &) = delete;
    ExportOutput &operator=(const ExportOutput &) = delete;

    // Where the writer writes; open for writing.
    QIODevice &device();
    // The path as given ("-" for standard output).
    const QString &path() const { return m_path; }

    // Ends a completed or a cancelled export: flushes what was written, and puts a regular
    // file under the path. False, with the reason in *why, when anything failed; the file
    // at the path is then left as it was.
    bool finish(QString *why = nullptr);
    // After a failed export: the message when a write failed, "" when none did (the failure
    // came from elsewhere).
    QString writeError() const;

private:
    ExportOutput() = default;
    void discard();
    QString failure(const QString &reason) const; // the message of a failed write

    QString m_path;
    QString m_target;         // the file the rename replaces: m_path through its links
    QString m_temporary;      // the new file beside it; empty for a device, a FIFO, standard output
    bool m_replacing = false; // a file was at the target before
    int m_fd = -1;
    std::unique_ptr<QFile> m_file;
    bool m_finished = false;
    bool m_ignoringPipe = false;
    struct sigaction m_savedPipe {}; // restored when done
};

} // namespace korvane::exporting
