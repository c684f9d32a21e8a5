#include "core/drives/VolumeRecorder.h"

#include "core/db/Database.h"
#include "core/db/DateTimeValue.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"
#include "core/drives/LogicalDrive.h"

#include <QDateTime>
#include <functional>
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
    // Runs when the first record comes (or at the end, for a disk without any), after the
    // inserter is made: what must be written before the files. Throws WriteError.
    using Start = std::function<void(CatalogueSink &)>;

    // rebuilding: drop the indexes at the start, to be built again at commit.
    CatalogueSink(db::Transaction &tx, bool rebuilding, const ContentOptions &content, const QByteArray &root,
                  Start start)
        : m_tx(tx), m_start(std::move(start)), m_rebuilding(rebuilding)
    {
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
        finish(); // the file rows first: nothing else may write while they are queued
        db::DbError e;
        if (!m_content->write(m_tx.connection(), &e))
            throw WriteError(e.message.toStdString());
        log += m_content->log();
        return true;
    }
    void setSwitchAt(std::int64_t rows) { m_switchAt = rows; }
    // False when the indexes could not be dropped (see FileInserter).
    bool rebuildsIndexes() const { return m_inserter->rebuildsIndexes(); }

    std::int32_t add(const ScanRecord &r) override
    {
        if (!m_inserter)
            start();
        if (!m_rebuilding && m_rows >= m_switchAt) {
            // A large disk: stop keeping the indexes row by row, build them once at commit.
            finish();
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
        const qint32 id = m_inserter->queue(r.shortName, r.directory, r.attribute, r.parentId, r.volumeId, r.size, date,
                                            &e);
        if (id == 0)
            throw WriteError(e.message.toStdString());
        ++m_rows;
        return id;
    }

    std::int64_t rows() const { return m_rows; }
    // Writes the rows still queued; throws as add() does.
    void finish()
    {
        if (!m_inserter)
            start();
        db::DbError e;
        if (!m_inserter->flush(&e))
            throw WriteError(e.message.toStdString());
    }

private:
    void start()
    {
        open(m_rebuilding ? db::FileInserter::Indexes::RebuildOnCommit : db::FileInserter::Indexes::Maintain);
        m_start(*this);
    }

    void open(db::FileInserter::Indexes mode)
    {
        db::DbError e;
        m_inserter = std::make_unique<db::FileInserter>(m_tx, mode, &e);
        if (!m_inserter->isValid())
            throw WriteError(e.message.toStdString());
    }

    db::Transaction &m_tx;
    std::unique_ptr<db::FileInserter> m_inserter;
    std::unique_ptr<ContentScan> m_content;
    db::LocalTimeText m_localTime;
    Start m_start;
    std::int64_t m_switchAt = 0;
    std::int64_t m_rows = 0;
    bool m_rebuilding;
};

std::int64_t fileRows(db::Database &db)
{
    db::Statement st = db.connection().prepare(QStringLiteral("SELECT max(FicID) FROM Fichiers"));
    return st.next() ? st.int64(0) : 0;
}

std::int64_t volumeRows(db::Database &db, std::int32_t volId)
{
    db::Statement st = db.connection().prepare(QStringLiteral("SELECT count(*) FROM Fichiers WHERE VolID = :id"));
    st.bind(":id", qint64(volId));
    return st.next() ? st.int64(0) : 0;
}

// All the volume's files in one statement: while the indexes are gone, far cheaper than the
// relation taking them one by one and keeping four indexes up to date meanwhile; with the
// foreign keys off, what the relation would have taken.
// When they are every row of the table and no foreign key is enforced, the engine empties it
// page by page instead of taking the rows one at a time (freed pages are still zeroed).
// `rows`: how many the volume has, counted in this transaction.
bool deleteFileRows(db::Database &db, std::int32_t volId, std::int64_t rows, bool foreignKeysOff, db::DbError *e)
{
    if (rows == 0)
        return true; // a new volume: counting a large table only to delete nothing took 30 ms
    bool all = false;
    if (foreignKeysOff) {
        db::Statement st = db.connection().prepare(QStringLiteral("SELECT count(*) FROM Fichiers"), e);
        if (!st.next()) {
            if (e && st.error())
                *e = st.error();
            return false;
        }
        all = st.int64(0) == rows;
    }
    db::Statement st = db.connection().prepare(
        all ? QStringLiteral("DELETE FROM Fichiers") : QStringLiteral("DELETE FROM Fichiers WHERE VolID = :id"), e);
    if (!st.isValid())
        return false;
    if (!all)
        st.bind(":id", qint64(volId));
    if (!st.exec()) {
        if (e)
            *e = st.error();
        return false;
    }
    return true;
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
    // Without the engine's foreign keys a batch of rows cannot fail halfway, so it keeps no
    // statement journal; the inserter checks the rows' volume instead, and the old rows are
    // deleted here since no cascade takes them. Back on when the transaction is over.
    db::ForeignKeysOff ownReferences(db.connection());
    db::Transaction tx(db.connection(), &e);
    if (!tx.isActive())
        return failed(e.message);
    RecordResult result;
    try {
        // A disk recorded again that is a large part of the file: drop the indexes first, so
        // that its old rows go as cheaply as the new ones come.
        const std::int64_t old = volumeRows(db, volId);
        const std::int64_t others = fileRows(db) - old;
        const bool bulk = old > 0 && old >= std::max(options.rebuildIndexesAfter, others / 2);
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
        // The old rows go when the first record comes, so that the disk is read meanwhile;
        // the new rows' FicIDs are counted after them, as before.
        CatalogueSink sink(tx, bulk, options.content, drive.RootFolder(), [&](CatalogueSink &s) {
            db::DbError why;
            // The content rows first, while the file rows still tell which are the volume's.
            if (((bulk && s.rebuildsIndexes()) || ownReferences.isOff())
                && !(db::DeleteContentRows(db.connection(), volId, &why)
                     && deleteFileRows(db, volId, old, ownReferences.isOff(), &why)))
                throw WriteError(why.message.toStdString());
            if (!db::DeleteVolumeRows(db, volId, &why))
                throw WriteError(why.message.toStdString());
            s.setSwitchAt(std::max(options.rebuildIndexesAfter, fileRows(db) / 2));
            if (!db::InsertVolumeRow(db, v, &why))
                throw WriteError(why.message.toStdString());
        });

        const bool completed = scan(sink);
        if (completed)
            sink.finish();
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
