#include "core/db/FileInserter.h"

#include "core/common/Processors.h"
#include "core/db/Connection.h"
#include "core/db/DateTimeValue.h"
#include "core/db/Transaction.h"

#include <QPair>
#include <algorithm>
#include <cstring>
#include <optional>
#include <sqlite3.h>

namespace korvane::db {

namespace {

// Drops the named indexes of Fichiers and returns their CREATE statements, or nothing
// (and drops nothing) when one of them cannot be dropped.
std::optional<QStringList> dropIndexes(Connection &c)
{
    QList<QPair<QString, QString>> found;
    {
        Statement st = c.prepare(
            QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'Fichiers' "
                           "AND sql IS NOT NULL ORDER BY rowid"));
        while (st.next())
            found.append({st.text(0), st.text(1)});
        if (st.error())
            return std::nullopt;
    }
    Transaction sp(c);
    if (!sp.isActive())
        return std::nullopt;
    QStringList create;
    for (const auto &[name, sql] : found) {
        QString quoted = name;
        quoted.replace(u'"', QStringLiteral("\"\""));
        if (!c.exec(QStringLiteral("DROP INDEX \"%1\"").arg(quoted)))
            return std::nullopt; // sp rolls the drops back
        create << sql;
    }
    if (!sp.commit())
        return std::nullopt;
    return create;
}

// The sort behind CREATE INDEX keeps runs in memory up to the size of the page cache. For the
// name index, runs of about a megabyte stay in the processor's caches: it sorts in little more
// than half the time, in a few megabytes instead of the whole cache, and its runs sort and merge
// on helper threads. Integer keys sort fastest in one run in memory, on the caller's thread
// (helpers split that run and slow it), and the larger cache keeps the table's pages read by
// the first build for the next ones.
constexpr int kSortCacheKiB = 1024;
constexpr int kIntegerSortCacheKiB = 65536;
constexpr int kNameSortHelpers = 4;

// The helper threads the name sort may use. On two cores a helper only takes turns with the
// caller (measured no faster), so helpers start from three.
int sortHelpers() { return std::clamp(int(usableProcessors()) - 2, 0, kNameSortHelpers); }

// The index of Fichiers whose keys are texts: the names.
bool sortsNames(const QString &create) { return create.contains(QLatin1String("(FicShortName)")); }

std::optional<qint64> pragmaValue(Connection &c, const QString &name, DbError *e)
{
    Statement st = c.prepare(QStringLiteral("PRAGMA %1").arg(name), e);
    if (!st.next()) {
        if (e && st.error())
            *e = st.error();
        return std::nullopt;
    }
    return st.int64(0);
}

// The program's own pragma, which the authorizer keeps from any other statement.
bool trustedExec(Connection &c, const QString &sql, DbError *e)
{
    Connection::Trusted trusted(c);
    return c.exec(sql, e);
}

bool buildIndexes(Connection &c, const QStringList &statements, DbError *e)
{
    const std::optional<qint64> cache = pragmaValue(c, QStringLiteral("cache_size"), e);
    if (!cache)
        return false;
    std::optional<qint64> threads;
    {
        // The sort's helpers are for the program's own statements only, never for what a file holds.
        Connection::Trusted trusted(c);
        threads = pragmaValue(c, QStringLiteral("threads"), e);
    }
    if (!threads)
        return false;
    bool ok = true;
    for (const QString &sql : statements) {
        const bool names = sortsNames(sql);
        // The walk's dirty pages go to the file as the cache shrinks: the commit writes them anyway.
        ok = c.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(names ? kSortCacheKiB : kIntegerSortCacheKiB), e)
             && trustedExec(c, QStringLiteral("PRAGMA threads = %1").arg(names ? sortHelpers() : 0), e)
             && c.exec(sql, e);
        if (!ok)
            break;
    }
    DbError restoring;
    const bool restored = trustedExec(c, QStringLiteral("PRAGMA threads = %1").arg(*threads), ok ? e : &restoring);
    if (!c.exec(QStringLiteral("PRAGMA cache_size = %1").arg(*cache), ok ? e : &restoring) || !restored)
        return false;
    return ok;
}

// The GLOB of FicDateTime's CHECK: "[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]".
bool isDateText(const char *d)
{
    static constexpr char kHigh[] = "9999-19-39 29:59:59";
    for (int i = 0; i < 19; ++i) {
        const char h = kHigh[i];
        if (h >= '0' && h <= '9' ? d[i] < '0' || d[i] > h : d[i] != h)
            return false;
    }
    return true;
}

// The engine's own words for a row whose volume is missing.
bool orphanRow(DbError *error)
{
    return fail(error, Connection::codeFor(SQLITE_CONSTRAINT_FOREIGNKEY),
                QStringLiteral("FOREIGN KEY constraint failed"), SQLITE_CONSTRAINT_FOREIGNKEY);
}

// 1 when Volumes holds the volume, 0 when it does not, -1 on an error.
int findVolume(Connection &c, Statement &lookup, qint32 volume, DbError *error)
{
    if (!lookup.isValid())
        lookup = c.prepare(QStringLiteral("SELECT 1 FROM Volumes WHERE VolID = :id"), error);
    if (!lookup.isValid())
        return -1;
    lookup.reset();
    lookup.bind(":id", qint64(volume));
    const bool found = lookup.next();
    if (lookup.error()) {
        if (error)
            *error = lookup.error();
        return -1;
    }
    lookup.reset();
    return found ? 1 : 0;
}

} // namespace

ForeignKeysOff::ForeignKeysOff(Connection &connection) : m_connection(connection)
{
    if (connection.inTransaction())
        return;
    const auto enforced = [&] {
        Statement st = connection.prepare(QStringLiteral("PRAGMA foreign_keys"));
        return st.next() && st.int64(0) != 0;
    };
    if (enforced() && connection.exec(QStringLiteral("PRAGMA foreign_keys = OFF")))
        m_off = !enforced();
}

ForeignKeysOff::~ForeignKeysOff()
{
    if (m_off)
        m_connection.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

FileInserter::~FileInserter()
{
    if (m_unchecked)
        setChecks(true, nullptr);
}

FileInserter::FileInserter(Transaction &tx, Indexes indexes, DbError *error) : m_tx(tx)
{
    clear(error);
    if (!tx.isActive()) {
        fail(error, DbError::Engine, QStringLiteral("the file records need an open transaction"));
        return;
    }
    Connection &c = tx.connection();
    {
        Statement st = c.prepare(QStringLiteral("PRAGMA foreign_keys"), error);
        if (!st.next()) {
            if (error && st.error())
                *error = st.error();
            return;
        }
        m_ownReferences = st.int64(0) == 0;
    }
    if (m_ownReferences) {
        // What the engine would check at each row; a volume deleted since then shows here.
        m_volumes = std::make_shared<std::vector<qint32>>();
        tx.onCommit([&c, volumes = m_volumes](DbError *e) {
            Statement lookup;
            for (const qint32 v : *volumes) {
                const int found = findVolume(c, lookup, v, e);
                if (found <= 0)
                    return found == 0 ? orphanRow(e) : false;
            }
            return true;
        });
    }
    if (indexes == Indexes::RebuildOnCommit) {
        if (auto create = dropIndexes(c)) {
            m_rebuilding = true;
            tx.onCommit([&c, statements = *create](DbError *e) { return buildIndexes(c, statements, e); });
        }
    }
    m_insert = c.prepare(
        QStringLiteral(
            "INSERT INTO Fichiers (FicShortName, FicDirectory, FicAttribute, FicIDParent, VolID, FicSize, FicDateTime) "
            "VALUES (:name, :directory, :attribute, :parent, :volume, :size, :date)"),
        error);
    if (!m_insert.isValid())
        return;
    m_name = m_insert.parameterIndex(":name");
    m_directory = m_insert.parameterIndex(":directory");
    m_attribute = m_insert.parameterIndex(":attribute");
    m_parent = m_insert.parameterIndex(":parent");
    m_volume = m_insert.parameterIndex(":volume");
    m_size = m_insert.parameterIndex(":size");
    m_date = m_insert.parameterIndex(":date");
}

qint32 FileInserter::insert(const FileRecord &r, DbError *error)
{
    char date[19];
    return insert(r.FicShortName, r.FicDirectory, r.FicAttribute, r.FicIDParent, r.VolID, r.FicSize,
                  toStoredDateTime(r.FicDateTime, date) ? date : nullptr, error);
}

qint32 FileInserter::insert(const QString &name, bool directory, qint32 attribute, qint32 parent, qint32 volume,
                            qint64 size, const char *date, DbError *error)
{
    if (m_unchecked && !flush(error)) // this row gets the engine's CHECKs
        return 0;
    clear(error);
    sqlite3_stmt *st = m_insert.handle();
    if (!st || !m_tx.isActive()) {
        fail(error, DbError::Engine, QStringLiteral("the transaction of the file records is over"));
        return 0;
    }
    if (m_ownReferences && !volumeExists(volume, error)) {
        if (error && !*error)
            orphanRow(error);
        return 0;
    }
    // The values live until the step below, so the engine need not copy them.
    if (name.isEmpty())
        sqlite3_bind_text(st, m_name, "", 0, SQLITE_STATIC);
    else
        sqlite3_bind_text16(st, m_name, name.utf16(), int(name.size() * 2), SQLITE_STATIC);
    sqlite3_bind_int(st, m_directory, directory ? -1 : 0);
    sqlite3_bind_int(st, m_attribute, attribute);
    sqlite3_bind_int(st, m_parent, parent);
    sqlite3_bind_int(st, m_volume, volume);
    sqlite3_bind_int64(st, m_size, size);
    if (date)
        sqlite3_bind_text(st, m_date, date, 19, SQLITE_STATIC);
    else
        sqlite3_bind_null(st, m_date);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        sqlite3 *db = sqlite3_db_handle(st);
        fail(error, Connection::codeFor(rc), QString::fromUtf8(sqlite3_errmsg(db)), rc);
        sqlite3_reset(st);
        return 0;
    }
    sqlite3_reset(st);
    ++m_count;
    return qint32(sqlite3_last_insert_rowid(sqlite3_db_handle(st)));
}

namespace {
// OR FAIL: a clash of FicIDs (which the inserter's own numbering rules out) stops the
// statement where it is instead of undoing it, so that with no foreign key to undo for either
// the engine needs no statement journal.
QString explicitInsert(int rows, bool orFail)
{
    QString sql = QStringLiteral(
                      "INSERT %1INTO Fichiers (FicID, FicShortName, FicDirectory, FicAttribute, FicIDParent, "
                      "VolID, FicSize, FicDateTime) VALUES ")
                      .arg(orFail ? QStringLiteral("OR FAIL ") : QString());
    for (int r = 0; r < rows; ++r)
        sql += r ? QStringLiteral(",(?,?,?,?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?,?,?,?)");
    return sql;
}
} // namespace

qint32 FileInserter::queue(const QString &name, bool directory, qint32 attribute, qint32 parent, qint32 volume,
                           qint64 size, const char *date, DbError *error)
{
    clear(error);
    if (m_broken || !m_insert.isValid() || !m_tx.isActive()) {
        fail(error, DbError::Engine, QStringLiteral("the transaction of the file records is over"));
        return 0;
    }
    if (m_nextId == 0) {
        Statement st = m_tx.connection().prepare(QStringLiteral("SELECT max(FicID) FROM Fichiers"), error);
        if (!st.isValid())
            return 0;
        m_nextId = (st.next() ? st.int64(0) : 0) + 1;
        if (st.error()) {
            if (error)
                *error = st.error();
            return 0;
        }
        m_queue.reserve(kQueued);
    }
    if (!m_unchecked && !setChecks(false, error))
        return 0;
    const qint64 id = m_nextId++;
    if (!m_refused)
        m_refused = refusedColumn(id, name, date);
    if (m_ownReferences && !m_orphan) {
        DbError e;
        if (!volumeExists(volume, &e)) {
            if (e) {
                if (error)
                    *error = e;
                m_broken = true;
                return 0;
            }
            m_orphan = true;
        }
    }
    Queued q{name, directory, attribute, parent, volume, size, date != nullptr, {}};
    if (date)
        std::memcpy(q.date, date, 19);
    m_queue.push_back(std::move(q));
    if (int(m_queue.size()) == kQueued && !writeQueued(error))
        return 0;
    return qint32(id);
}

// What the table's CHECKs would refuse in a queued row: its column, or nullptr. The other
// fields hold by the types they are bound with.
const char *FileInserter::refusedColumn(qint64 id, const QString &name, const char *date)
{
    if (id < 1 || id > 2147483647)
        return "FicID";
    // No more characters than UTF-16 units; longer ones are counted by the engine itself.
    if (name.size() > 128) {
        Statement st = m_tx.connection().prepare(QStringLiteral("SELECT length(:name)"));
        st.bind(":name", name);
        if (!st.next() || st.int64(0) > 128)
            return "FicShortName";
    }
    if (date && !isDateText(date))
        return "FicDateTime";
    return nullptr;
}

// False with *error untouched when Volumes has no such row, with it set on an engine error.
bool FileInserter::volumeExists(qint32 volume, DbError *error)
{
    if (!m_volumes->empty() && m_volumes->back() == volume) // a recording names one volume
        return true;
    for (const qint32 v : *m_volumes) {
        if (v == volume)
            return true;
    }
    if (findVolume(m_tx.connection(), m_volumeLookup, volume, error) <= 0)
        return false;
    m_volumes->push_back(volume);
    return true;
}

bool FileInserter::setChecks(bool on, DbError *error)
{
    Connection &c = m_tx.connection();
    // The program's own pragma, which the authorizer keeps from any other statement.
    Connection::Trusted trusted(c);
    if (!c.exec(on ? QStringLiteral("PRAGMA ignore_check_constraints = 0")
                   : QStringLiteral("PRAGMA ignore_check_constraints = 1"),
                error))
        return false;
    m_unchecked = !on;
    return true;
}

bool FileInserter::flush(DbError *error)
{
    const bool ok = writeQueued(error);
    if (m_unchecked) {
        DbError e;
        if (!setChecks(true, &e)) {
            m_broken = true;
            if (ok && error)
                *error = e;
            return false;
        }
    }
    return ok;
}

bool FileInserter::writeQueued(DbError *error)
{
    clear(error);
    if (m_queue.empty())
        return !m_broken;
    if (m_broken)
        return fail(error, DbError::Engine, QStringLiteral("the transaction of the file records is over"));
    if (m_refused) {
        // The engine's own words for it; like its failed statement, nothing of the batch stays.
        fail(error, Connection::codeFor(SQLITE_CONSTRAINT_CHECK),
             QStringLiteral("CHECK constraint failed: %1").arg(QLatin1String(m_refused)), SQLITE_CONSTRAINT_CHECK);
        m_queue.clear();
        m_broken = true;
        return false;
    }
    if (m_orphan) {
        orphanRow(error);
        m_queue.clear();
        m_broken = true;
        return false;
    }
    const bool whole = int(m_queue.size()) == kQueued;
    Statement &st = whole ? m_batch : m_one;
    if (!st.isValid())
        st = m_tx.connection().prepare(explicitInsert(whole ? kQueued : 1, m_ownReferences), error);
    if (!st.isValid()) {
        m_broken = true;
        return false;
    }
    bool ok = true;
    if (whole) {
        ok = write(st, 0, m_queue.size(), error);
    } else {
        for (std::size_t i = 0; ok && i < m_queue.size(); ++i)
            ok = write(st, i, 1, error);
    }
    m_queue.clear();
    m_broken = !ok;
    return ok;
}

// Writes `count` queued rows from `from` on, with the statement made for that many.
bool FileInserter::write(Statement &statement, std::size_t from, std::size_t count, DbError *error)
{
    sqlite3_stmt *st = statement.handle();
    // The row's place in the queue gives its FicID.
    const qint64 first = m_nextId - qint64(m_queue.size()) + qint64(from);
    std::size_t bytes = 0;
    for (std::size_t r = 0; r < count; ++r)
        bytes += std::size_t(m_queue[from + r].name.size());
    m_ascii.resize(bytes); // not touched again until the step: the bound bytes stay put
    char *ascii = m_ascii.data();
    for (std::size_t r = 0; r < count; ++r) {
        const Queued &q = m_queue[from + r];
        const int p = int(r) * 8;
        sqlite3_bind_int64(st, p + 1, first + qint64(r));
        const qsizetype n = q.name.size();
        const ushort *u = q.name.utf16();
        qsizetype i = 0;
        while (i < n && u[i] < 0x80) {
            ascii[i] = char(u[i]);
            ++i;
        }
        if (n == 0)
            sqlite3_bind_text(st, p + 2, "", 0, SQLITE_STATIC);
        else if (i == n) {
            sqlite3_bind_text(st, p + 2, ascii, int(n), SQLITE_STATIC);
            ascii += n;
        } else
            sqlite3_bind_text16(st, p + 2, u, int(n * 2), SQLITE_STATIC);
        sqlite3_bind_int(st, p + 3, q.directory ? -1 : 0);
        sqlite3_bind_int(st, p + 4, q.attribute);
        sqlite3_bind_int(st, p + 5, q.parent);
        sqlite3_bind_int(st, p + 6, q.volume);
        sqlite3_bind_int64(st, p + 7, q.size);
        if (q.hasDate)
            sqlite3_bind_text(st, p + 8, q.date, 19, SQLITE_STATIC);
        else
            sqlite3_bind_null(st, p + 8);
    }
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        fail(error, Connection::codeFor(rc), QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st))), rc);
        sqlite3_reset(st);
        return false;
    }
    sqlite3_reset(st);
    m_count += qint64(count);
    return true;
}

} // namespace korvane::db
