#include "core/export/VolumeExporter.h"

#include "core/catalogue/DbCatalogue.h"
#include "core/common/Texts.h"
#include "core/db/Connection.h"
#include "core/db/ContentTables.h"
#include "core/db/Database.h"
#include "core/db/DateTimeValue.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"

#include <QHash>
#include <QSet>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace korvane::exporting {

namespace {

// A folder's row as the header paths need it.
struct KnownFolder {
    qint64 parent;
    QByteArray name; // folderPathText of the name, in UTF-8
};

// The header paths of one volume's folders, built from the chain of folders of the header
// before: the groups come in FicID order, so the next folder is almost always below one of
// that chain, and only the folders between are looked up (one prepared statement). The path
// is kept as the header's UTF-8 bytes, so a header costs what it writes, not its depth a
// second time. A folder whose ancestors are missing or loop is left to entryFolder, which
// says what such a file gives.
class FolderChain {
public:
    FolderChain(db::Database &db, const QString &letter, db::DbError *err)
        : m_lookup(db.connection().prepare(
            QStringLiteral("SELECT FicIDParent, FicShortName FROM Fichiers WHERE FicID = :id"), err)),
          m_root(folderPathText(letter + u':').toUtf8())
    {
        m_path = m_root;
    }

    bool isValid() const { return m_lookup.isValid(); }
    // Folders already read elsewhere, each as the lookup would give it; the others are looked up.
    void know(const std::unordered_map<qint64, KnownFolder> *folders) { m_known = folders; }

    // The header path of the folder `parent`, which holds the record `record`; nullptr when
    // the chain above it is damaged. Throws CatalogueError on a database error.
    const QByteArray *pathOf(qint64 parent, qint64 record)
    {
        if (parent == 0) {
            m_rootPath = m_root + '\\';
            return &m_rootPath;
        }
        struct Step {
            qint64 id;
            QByteArray name; // as folderPathText, in UTF-8
        };
        std::vector<Step> above; // from `parent` up to the first folder of the chain
        QSet<qint64> seen{record};
        qint64 at = parent;
        while (at != 0 && !m_index.contains(at)) {
            if (seen.contains(at))
                return nullptr;
            seen.insert(at);
            if (m_known) {
                if (const auto k = m_known->find(at); k != m_known->end()) {
                    above.push_back({at, k->second.name});
                    at = k->second.parent;
                    continue;
                }
            }
            m_lookup.reset();
            if (!m_lookup.bind(":id", at))
                throw CatalogueError(m_lookup.error().message.toStdString());
            if (!m_lookup.next()) {
                if (m_lookup.error())
                    throw CatalogueError(m_lookup.error().message.toStdString());
                return nullptr;
            }
            above.push_back({at, folderPathText(m_lookup.text(1)).toUtf8()});
            at = m_lookup.int64(0);
        }
        const qsizetype keep = at == 0 ? 0 : m_index.value(at) + 1;
        for (qsizetype i = keep; i < qsizetype(m_chain.size()); ++i)
            m_index.remove(m_chain[i].id);
        m_chain.resize(keep);
        m_path.truncate(keep == 0 ? m_root.size() : m_chain.back().end);
        for (auto s = above.rbegin(); s != above.rend(); ++s) {
            m_path += '\\';
            m_path += s->name;
            m_index.insert(s->id, qsizetype(m_chain.size()));
            m_chain.push_back({s->id, m_path.size()});
        }
        return &m_path;
    }

private:
    struct Link {
        qint64 id;
        qsizetype end; // length of m_path up to and with this folder
    };
    db::Statement m_lookup;
    QByteArray m_root; // "c:"
    QByteArray m_rootPath;
    QByteArray m_path; // "c:\a\b": the folders of m_chain
    std::vector<Link> m_chain;
    QHash<qint64, qsizetype> m_index; // FicID -> place in m_chain
    const std::unordered_map<qint64, KnownFolder> *m_known = nullptr;
};

// Rows of a volume copied out of the engine's buffers, so another thread can write them.
struct RowBatch {
    enum class Kind : quint8 { Header, Stored, Converted };
    struct Item {
        Kind kind;
        bool directory;
        qint32 attributes;
        qint64 size;
        qsizetype from; // into bytes: the header path, or the name followed by the date
        qsizetype name; // byte count of the header path or of the name
        qsizetype date; // byte count of the date
        qsizetype line; // into lines, for Converted
    };
    std::vector<Item> items;
    std::string bytes;
    std::vector<EntryLine> lines;
    qsizetype rows = 0;

    void clear()
    {
        items.clear();
        bytes.clear(); // keeps its room
        lines.clear();
        rows = 0;
    }
    void header(const QByteArray &path)
    {
        items.push_back({Kind::Header, false, 0, 0, qsizetype(bytes.size()), path.size(), 0, 0});
        bytes.append(path.constData(), size_t(path.size()));
    }
    void stored(QByteArrayView name, bool directory, qint64 size, QByteArrayView date, qint32 attributes)
    {
        items.push_back(
            {Kind::Stored, directory, attributes, size, qsizetype(bytes.size()), name.size(), date.size(), 0});
        bytes.append(name.data(), size_t(name.size()));
        bytes.append(date.data(), size_t(date.size()));
    }
    void converted(EntryLine &&line)
    {
        items.push_back({Kind::Converted, false, 0, 0, 0, 0, 0, qsizetype(lines.size())});
        lines.push_back(std::move(line));
    }
};

// A record whose name is printable ASCII and whose date is ASCII of a stored date's length:
// the writing thread can read both from the copied bytes, as Statement::text would.
bool copiedAsBytes(QByteArrayView name, QByteArrayView date)
{
    for (const char c : name)
        if (c < 0x20 || c > 0x7E)
            return false;
    if (date.size() != 19)
        return false;
    for (const char c : date)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The writing thread of one volume's rows. The engine's thread fills batch() and calls
// rowDone() after each row; full batches go through a queue of at most kInFlight batches,
// so memory stays bounded when the device is slower than the engine. finish() (or the
// destructor) hands the last batch and waits until every batch is written.
class LineWriter {
public:
    LineWriter(ExportWriter &writer, int batchRows) : m_writer(writer), m_batchRows(batchRows)
    {
        for (int i = 0; i < kInFlight - 1; ++i)
            m_free.push_back(std::make_unique<RowBatch>());
        m_filling = std::make_unique<RowBatch>();
        m_thread = std::thread([this] { run(); });
    }
    ~LineWriter() { finish(); }
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    RowBatch &batch() { return *m_filling; }
    void rowDone()
    {
        if (++m_filling->rows >= m_batchRows)
            hand(true);
    }
    // True once a write failed; what follows is no longer written.
    bool failed() const { return m_failed.load(std::memory_order_relaxed); }
    void finish()
    {
        if (!m_thread.joinable())
            return;
        hand(false);
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    static constexpr int kInFlight = 4;

    void hand(bool takeAnother)
    {
        std::unique_lock lock(m_mutex);
        if (!m_filling->items.empty())
            m_full.push_back(std::move(m_filling));
        m_wake.notify_all();
        if (!takeAnother)
            return;
        if (!m_filling) {
            m_wake.wait(lock, [this] { return !m_free.empty(); });
            m_filling = std::move(m_free.front());
            m_free.pop_front();
        }
        m_filling->clear();
    }

    void run()
    {
        for (;;) {
            std::unique_ptr<RowBatch> b;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_full.empty() || m_done; });
                if (m_full.empty())
                    return;
                b = std::move(m_full.front());
                m_full.pop_front();
            }
            if (!failed())
                write(*b);
            {
                std::lock_guard lock(m_mutex);
                m_free.push_back(std::move(b));
            }
            m_wake.notify_all();
        }
    }

    void write(const RowBatch &b)
    {
        for (const RowBatch::Item &it : b.items) {
            const char *at = b.bytes.data() + it.from;
            switch (it.kind) {
            case RowBatch::Kind::Header: m_writer.folderHeaderBytes(QByteArray::fromRawData(at, it.name)); break;
            case RowBatch::Kind::Stored: {
                const QByteArrayView name(at, it.name), date(at + it.name, it.date);
                if (!m_writer.entryStored(name, it.directory, it.size, date, it.attributes))
                    m_writer.entry({QString::fromLatin1(name), it.directory, it.size,
                                    db::fromStoredDateTime(QString::fromLatin1(date), Qt::UTC), it.attributes});
                break;
            }
            case RowBatch::Kind::Converted: m_writer.entry(b.lines[size_t(it.line)]); break;
            }
            if (!m_writer.ok()) {
                m_failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    }

    ExportWriter &m_writer;
    const int m_batchRows;
    std::unique_ptr<RowBatch> m_filling; // the engine's thread's, between hands
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<RowBatch>> m_full, m_free;
    bool m_done = false;
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
};

// Read beside the catalogue's connection while the engine sorts a volume's rows. The count
// of its records steps its whole range of the VolID index, and each folder the headers need
// is a lookup by FicID that misses the engine's cache: together a fifth of the sort behind
// the export. When the catalogue is settled (Database::sideReadStamp) both come from one
// pass over the volume on a reader of its own, which keeps at most kMostFolders folders.
// Nothing writes the file meanwhile, since an export only reads and no progress call lets
// other code run before take(). Without that reader the stored query counts the records,
// and folders not read here are looked up as before.
class BesideReads {
public:
    BesideReads(db::Database &db, qint32 volId) : m_db(db), m_volId(volId)
    {
        const db::SideReadStamp stamp = db.sideReadStamp();
        if (stamp.valid())
            m_thread = std::thread([this, stamp] { read(stamp); });
    }
    ~BesideReads() { stop(); }
    BesideReads(const BesideReads &) = delete;
    BesideReads &operator=(const BesideReads &) = delete;

    // Waits for the reading and gives the count.
    std::optional<qint64> take(db::DbError *err)
    {
        stop();
        if (m_counted)
            return m_counted;
        return m_db.countQuery(u"rqVol_GetNbFiles", {{QStringLiteral("ParamVolID"), m_volId}}, err);
    }
    // The folders read, after take().
    const std::unordered_map<qint64, KnownFolder> *folders() const { return &m_folders; }

private:
    static constexpr size_t kMostFolders = size_t(1) << 18;

    void stop()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    void read(const db::SideReadStamp &stamp)
    {
        db::Connection side;
        if (!side.openSideReader(stamp))
            return;
        // One pass over the volume's records counts them and keeps its folders.
        db::Statement st = side.prepare(QStringLiteral(
            "SELECT FicDirectory = -1, FicID, FicIDParent, FicShortName FROM Fichiers WHERE VolID = :vol"));
        if (!st.isValid() || !st.bind(":vol", qint64(m_volId)))
            return;
        qint64 n = 0;
        while (st.next()) {
            ++n;
            if (st.int64(0) != 0 && m_folders.size() < kMostFolders)
                m_folders.emplace(st.int64(1), KnownFolder{st.int64(2), folderPathText(st.text(3)).toUtf8()});
        }
        if (st.error()) {
            m_folders.clear();
            return;
        }
        m_counted = n;
    }

    db::Database &m_db;
    const qint32 m_volId;
    std::optional<qint64> m_counted;
    std::unordered_map<qint64, KnownFolder> m_folders;
    std::thread m_thread;
};

} // namespace

int exportPercent(qint64 i, qint64 n)
{
    if (n <= 0)
        return 100;
    return static_cast<int>(std::nearbyint(double(i) * 100.0 / double(n)));
}

VolumeExporter::VolumeExporter(db::Database &db, ExportWriter &writer, Progress &progress)
    : m_db(db), m_writer(writer), m_progress(progress)
{
}

ExportResult VolumeExporter::fail(const QString &why)
{
    m_error = why;
    return ExportResult::Failed;
}

ExportResult VolumeExporter::ExportVolume(qint32 volId)
{
    db::DbError err;
    const auto vol = db::ReadVolumeRow(m_db, volId, &err);
    if (!vol)
        return fail(err.message);
    BesideReads beside(m_db, volId);

    m_progress.status(LoadText(text::ExportingVolume) + u' ' + vol->VolReelName);
    m_progress.percent(0);

    db::Statement rows = m_db.connection().prepare(
        QStringLiteral("SELECT FicID, FicShortName, FicDirectory, FicAttribute, FicIDParent, FicSize, FicDateTime "
                       "FROM Fichiers WHERE VolID = :vol "
                       "ORDER BY FicIDParent, FicDirectory, FicShortName COLLATE KORVANE_NOCASE"),
        &err);
    if (!rows.isValid() || !rows.bind(":vol", qint64(volId)))
        return fail(err.message.isEmpty() ? rows.error().message : err.message);

    const bool withMembers = m_members && db::HasContentTable(m_db.connection(), "ArchiveMembers");
    db::Statement members;
    if (withMembers) {
        members = m_db.connection().prepare(QStringLiteral("SELECT MemPath, coalesce(MemSize, 0), MemDateTime, "
                                                           "MemDirectory FROM ArchiveMembers WHERE FicID = :id "
                                                           "ORDER BY MemID"),
                                            &err);
        if (!members.isValid())
            return fail(err.message);
    }
    DbCatalogueSource source(m_db);
    FolderChain chain(m_db, vol->VolLetterDrive, &err);
    if (!chain.isValid())
        return fail(err.message);
    // The first step sorts the rows; what was read beside it is taken, and the block can follow.
    bool more = !m_progress.cancelled() && rows.next();
    const auto count = beside.take(&err);
    if (!count)
        return fail(err.message);
    chain.know(beside.folders());
    m_writer.volumeHeader({vol->VolID, vol->VolName, vol->VolReelName, vol->VolDateInsertion, vol->VolType,
                           vol->VolTotalSize, vol->VolFreeSize, vol->VolLetterDrive, vol->VolFileSystemName, *count});
    const qint64 n = *count;
    qint64 i = 0;
    qint64 currentParent = -1;
    int shown = 0;
    LineWriter lines(m_writer, m_batchRows);
    // Past a long header path (a deep chain of folders) the rest of the volume is written from
    // here, as copying such paths for the other thread would cost more than writing them.
    bool direct = false;
    for (; more; more = !m_progress.cancelled() && rows.next()) {
        ++i;
        const qint64 parent = rows.int64(4);
        if (parent != currentParent) {
            currentParent = parent;
            try {
                const QByteArray *path = chain.pathOf(parent, rows.int64(0));
                const QByteArray damaged = path ? QByteArray()
                                                : folderPathText(entryFolder(source, qint32(rows.int64(0)))).toUtf8();
                const QByteArray &header = path ? *path : damaged;
                if (!direct && header.size() >= m_directHeader) {
                    lines.finish(); // every row handed is written
                    direct = true;
                }
                if (direct)
                    m_writer.folderHeaderBytes(header);
                else
                    lines.batch().header(header);
            } catch (const std::exception &e) {
                return fail(QString::fromStdString(e.what()));
            }
        }
        // Most records go out from their stored bytes; the others are converted here, where
        // the engine's own reading of their text is at hand.
        const QByteArrayView name = rows.textBytes(1), date = rows.textBytes(6);
        if (direct) {
            if (!m_writer.entryStored(name, rows.int64(2) != 0, rows.int64(5), date, qint32(rows.int64(3))))
                m_writer.entry({rows.text(1), rows.int64(2) != 0, rows.int64(5),
                                db::fromStoredDateTime(rows.text(6), Qt::UTC), qint32(rows.int64(3))});
        } else if (copiedAsBytes(name, date)) {
            lines.batch().stored(name, rows.int64(2) != 0, rows.int64(5), date, qint32(rows.int64(3)));
        } else {
            lines.batch().converted({rows.text(1), rows.int64(2) != 0, rows.int64(5),
                                     db::fromStoredDateTime(rows.text(6), Qt::UTC), qint32(rows.int64(3))});
        }
        if (withMembers && rows.int64(2) == 0) {
            members.bind(":id", rows.int64(0));
            while (members.next()) {
                EntryLine member{rows.text(1) + u'/' + members.text(0), members.int64(3) != 0, members.int64(1),
                                 db::fromStoredDateTime(members.text(2), Qt::UTC), 0};
                if (direct)
                    m_writer.entry(member);
                else
                    lines.batch().converted(std::move(member));
            }
            members.reset();
        }
        if (direct) {
            if (!m_writer.ok())
                return fail(LoadText(text::ErrCantCreate));
        } else {
            lines.rowDone();
            if (lines.failed())
                return fail(LoadText(text::ErrCantCreate));
        }
        const int pct = exportPercent(i, n);
        if (pct != shown) {
            shown = pct;
            m_progress.percent(pct);
            m_progress.yield();
        }
    }
    lines.finish();
    if (rows.error() && !m_progress.cancelled())
        return fail(rows.error().message);
    if (!m_writer.ok())
        return fail(LoadText(text::ErrCantCreate));
    return m_progress.cancelled() ? ExportResult::Cancelled : ExportResult::Completed;
}

ExportResult VolumeExporter::Export(const QString &selection)
{
    qsizetype start = 0;
    for (;;) {
        if (m_progress.cancelled())
            return ExportResult::Cancelled;
        const qsizetype semi = selection.indexOf(u';', start);
        if (semi < 0)
            break;
        const QString piece = selection.mid(start, semi - start);
        start = semi + 1;
        if (piece.isEmpty())
            continue;
        const auto id = db::keyNumber(piece);
        if (!id)
            return fail(QStringLiteral("%1 : %2").arg(LoadText(text::ErrVolumeNotFound), piece));
        const ExportResult r = ExportVolume(*id);
        if (r != ExportResult::Completed)
            return r;
    }
    return m_progress.cancelled() ? ExportResult::Cancelled : ExportResult::Completed;
}

} // namespace korvane::exporting
