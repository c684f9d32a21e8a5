#include "core/drives/VolumeRecorder.h"

#include "core/db/Database.h"
#include "core/db/DateTimeValue.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"
#include "core/drives/LogicalDrive.h"

#include <QDateTime>
#include <memory>
#include <stdexcept>

namespace korvane {

namespace {

// Text fields of Volumes hold 50 characters; a longer label must not sink the recording.
constexpr int kVolumeText = 50;

// The first kVolumeText characters, counted as the catalogue counts them: a surrogate pair
// is one character and is never split.
QString fieldText(const QString &text)
{
    qsizetype i = 0;
    for (int n = 0; n < kVolumeText && i < text.size(); ++n)
        i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    return text.left(i);
}

class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CatalogueSink final : public ScanSink {
public:
    CatalogueSink(db::Transaction &tx, std::int64_t switchAt) : m_tx(tx), m_switchAt(switchAt)
    {
        open(db::FileInserter::Indexes::Maintain);
    }

    std::int32_t add(const ScanRecord &r) override
    {
        if (!m_rebuilding && m_rows >= m_switchAt) {
            // A large disk: stop keeping the indexes row by row, build them once at commit.
            m_inserter.reset();
            open(db::FileInserter::Indexes::RebuildOnCommit);
            m_rebuilding = true;
        }
        char text[19];
        const char *date = text;
        if (r.mtime == ScanRecord::kNoDate)
            date = db::NoDateText;
        else if (!m_localTime.write(r.mtime, text)) // the catalogue keeps seconds
            date = nullptr;
        db::DbError e;
        const qint32 id = m_inserter->insert(r.shortName, r.directory, r.attribute, r.parentId, r.volumeId, r.size,
                                             date, &e);
        if (id == 0)
            throw WriteError(e.message.toStdString());
        ++m_rows;
        return id;
    }

    std::int64_t rows() const { return m_rows; }

private:
    void open(db::FileInserter::Indexes mode)
    {
        db::DbError e;
        m_inserter = std::make_unique<db::FileInserter>(m_tx, mode, &e);
        if (!m_inserter->isValid())
            throw WriteError(e.message.toStdString());
    }

    db::Transaction &m_tx;
    std::unique_ptr<db::FileInserter> m_inserter;
    db::LocalTimeText m_localTime;
    std::int64_t m_switchAt;
    std::int64_t m_rows = 0;
    bool m_rebuilding = false;
};

std::int64_t fileRows(db::Database &db)
{
    db::Statement st = db.connection().prepare(QStringLiteral("SELECT max(FicID) FROM Fichiers"));
    return st.next() ? st.int64(0) : 0;
}

RecordResult failed(const QString &why)
{
    RecordResult r;
    r.outcome = RecordResult::Failed;
    r.error = why;
    return r;
}

} // namespace

RecordResult RecordVolume(db::Database &db, std::int32_t volId, const QString &label, const QString &description,
                          LogicalDrive &drive, const ScanFunction &scan, const RecordOptions &options)
{
    db::DbError e;
    if (!db.takeWholeSizes(&e))
        return failed(e.message);
    db::Transaction tx(db.connection(), &e);
    if (!tx.isActive())
        return failed(e.message);
    if (!db::DeleteVolumeRows(db, volId, &e))
        return failed(e.message);

    db::VolumeRecord v;
    v.VolID = volId;
    v.VolName = fieldText(description);
    v.VolReelName = fieldText(label);
    v.VolDateInsertion = QDateTime::currentDateTime();
    v.VolType = drive.TypeDrive();
    v.VolTotalSize = drive.TotalSpace();
    v.VolFreeSize = drive.FreeSpace();
    v.VolLetterDrive = drive.Letter().left(1);
    v.VolFileSystemName = fieldText(drive.FileSystemName());
    if (!db::InsertVolumeRow(db, v, &e))
        return failed(e.message);

    RecordResult result;
    try {
        CatalogueSink sink(tx, std::max(options.rebuildIndexesAfter, fileRows(db) / 2));
        const bool completed = scan(sink);
        result.rows = sink.rows();
        if (!completed) {
            if (options.beforeRollback)
                options.beforeRollback();
            tx.rollback();
            result.outcome = RecordResult::Cancelled;
            return result;
        }
    } catch (const std::exception &ex) {
        return failed(QString::fromLocal8Bit(ex.what())); // tx rolls back as it goes
    }
    if (!tx.commit(&e))
        return failed(e.message);
    result.outcome = RecordResult::Recorded;
    return result;
}

} // namespace korvane
