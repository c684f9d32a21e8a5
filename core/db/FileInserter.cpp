#include "core/db/FileInserter.h"

#include "core/db/Connection.h"
#include "core/db/DateTimeValue.h"
#include "core/db/Transaction.h"

#include <QPair>
#include <algorithm>
#include <sched.h>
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

} // namespace

FileInserter::FileInserter(Transaction &tx, Indexes indexes, DbError *error) : m_tx(tx)
{
    clear(error);
    if (!tx.isActive()) {
        fail(error, DbError::Engine, QStringLiteral("the file records need an open transaction"));
        return;
    }
    Connection &c = tx.connection();
    if (indexes == Indexes::RebuildOnCommit) {
        if (auto create = dropIndexes(c)) {
            m_rebuilding = true;
            tx.onCommit([&c, statements = *create](DbError *e) {
                // The engine sorts an index's keys on helper threads when it may.
                cpu_set_t set;
                const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
                const int was = sqlite3_limit(c.handle(), SQLITE_LIMIT_WORKER_THREADS, std::clamp(cores - 1, 0, 4));
                bool ok = true;
                for (const QString &sql : statements) {
                    if (!(ok = c.exec(sql, e)))
                        break;
                }
                sqlite3_limit(c.handle(), SQLITE_LIMIT_WORKER_THREADS, was);
                return ok;
            });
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
    clear(error);
    sqlite3_stmt *st = m_insert.handle();
    if (!st || !m_tx.isActive()) {
        fail(error, DbError::Engine, QStringLiteral("the transaction of the file records is over"));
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

} // namespace korvane::db
