#include "core/drives/VolumeRecorder.h"

#include "core/db/Database.h"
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
    CatalogueSink(db::Transaction &tx, std::int64_t switchAt, const ContentOptions &content, const QByteArray &root)
        : m_tx(tx), m_switchAt(switchAt)
    {
        open(db::FileInserter::Indexes::Maintain);
        if (content.any())
            m_content = std::make_unique<ContentScan>(content, root);
    }

    bool addedFile(std::int32_t id, const QByteArray &folder, const std::string &name, const ScanRecord &r,
                   Progress &progress) override
    {
        if (!m_content)
            return true;
        QByteArray path = folder;
        if (!path.isEmpty())
            path += '/';
        path += QByteArray::fromStdString(name);
        return m_content->add(id, path, r.shortName, progress);
    }

    bool walkEnded(Progress &progress, QString &log) override
    {
        if (!m_content)
            return true;
        if (!m_content->wait(progress))
            return false;
        db::DbError e;
        if (!m_content->write(m_tx.connection(), &e))
            throw WriteError(e.message.toStdString());
        log += m_content->log();
        return true;
    }

    std::int32_t add(const ScanRecord &r) override
    {
        if (!m_rebuilding && m_rows >= m_switchAt) {
            // A large disk: stop keeping the indexes row by row, build them once at commit.
            m_inserter.reset();
            open(db::FileInserter::Indexes::RebuildOnCommit);
            m_rebuilding = true;
        }
        m_record.FicShortName = r.shortName;
        m_record.FicDirectory = r.directory;
        m_record.FicAttribute = r.attribute;
        m_record.FicIDParent = r.parentId;
        m_record.VolID = r.volumeId;
        m_record.FicSize = r.size;
        m_record.FicDateTime = dateOf(r);
        db::DbError e;
        const qint32 id = m_inserter->insert(m_record, &e);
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

    // Files of one folder often share a second; the local-time conversion is the costly part.
    const QDateTime &dateOf(const ScanRecord &r)
    {
        if (r.mtime != m_lastMtime || !m_lastDate.isValid()) {
            m_lastMtime = r.mtime;
            ScanRecord whole = r;
            whole.mtimeNsec = 0; // the catalogue keeps seconds
            m_lastDate = whole.localDateTime();
        }
        return m_lastDate;
    }

    db::Transaction &m_tx;
    std::unique_ptr<db::FileInserter> m_inserter;
    std::unique_ptr<ContentScan> m_content;
    db::FileRecord m_record;
    std::int64_t m_switchAt;
    std::int64_t m_rows = 0;
    bool m_rebuilding = false;
    std::int64_t m_lastMtime = 0;
    QDateTime m_lastDate;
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
        CatalogueSink sink(tx, std::max(options.rebuildIndexesAfter, fileRows(db) / 2), options.content,
                           drive.RootFolder());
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
    db.updateStatistics(); // only speeds up reads: the recording stands without it
    result.outcome = RecordResult::Recorded;
    return result;
}

} // namespace korvane
