// VolumeExporter: writes chosen volumes of a catalogue as export text.
//
// One query per volume, read in one pass in the order that groups the entries by folder
// (FicIDParent, folders first, then name without regard to case), so memory does not grow
// with the volume beyond a bound (the folders kept for the headers, at most 2^18). The calling thread steps the rows
// and hands copies of them, in batches of a bounded queue, to a thread of its own that lays out and writes the lines,
// in the same order; the writer and its device are used by that thread only while a volume's rows are written, and
// every row handed over is written before ExportVolume returns. Progress::percent() and yield() are called on the
// calling thread, only when the whole-number percentage changes; cancelled() is tested after each entry. What was
// written before a cancel stays written. The database must stay open for the whole call;
// until a volume's first yield() its records may be counted, and its folders read, on a
// side reader of the file, so nothing may write it before then.
#pragma once

#include "core/common/Progress.h"
#include "core/export/ExportWriter.h"

#include <QString>

namespace korvane::db {
class Database;
}

namespace korvane::exporting {

enum class ExportResult { Completed, Cancelled, Failed };

class VolumeExporter {
public:
    VolumeExporter(db::Database &db, ExportWriter &writer, Progress &progress);

    // One volume block with all its entries.
    ExportResult ExportVolume(qint32 volId);
    // Every volume of a selection text ("V1A2B;V3F;"): pieces between ";" separators, a
    // piece after the last ";" ignored. Stops at a cancel or a failure.
    ExportResult Export(const QString &selection);

    // With members on, each archive recorded with its members is followed by one line per
    // member, named "archive/path inside" (Main/ArchiveContents; off by default).
    void setListMembers(bool on) { m_members = on; }
    // Rows handed to the writing thread at a time (at least 1).
    void setBatchRows(int rows) { m_batchRows = rows < 1 ? 1 : rows; }
    // From a folder header of at least this many bytes on, the rest of the volume is written
    // by the calling thread, once the rows handed before it are (64 KiB; tests lower it).
    void setDirectHeaderBytes(qsizetype bytes) { m_directHeader = bytes; }

    // What failed, for the message of the caller (empty when nothing did).
    const QString &errorText() const { return m_error; }

private:
    ExportResult fail(const QString &why);

    db::Database &m_db;
    ExportWriter &m_writer;
    Progress &m_progress;
    QString m_error;
    bool m_members = false;
    int m_batchRows = 4096;
    qsizetype m_directHeader = 64 * 1024;
};

// Percentage of entry i of n, rounded half to even; 100 for an empty volume.
int exportPercent(qint64 i, qint64 n);

} // namespace korvane::exporting
