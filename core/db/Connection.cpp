#include "core/db/Connection.h"

#include "core/db/LikePattern.h"
#include "core/db/TextCollation.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace korvane::db {

Connection::~Connection() { close(); }

DbError::Code Connection::codeFor(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return DbError::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DbError::Locked;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return DbError::NotADatabase;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM: return DbError::Io;
    case SQLITE_INTERRUPT: return DbError::Cancelled;
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG: return DbError::InvalidArgument;
    default: return DbError::Engine;
    }
}

DbError Connection::lastError() const
{
    if (!m_db)
        return DbError{DbError::Engine, QStringLiteral("no catalogue is open"), SQLITE_MISUSE};
    const int rc = sqlite3_extended_errcode(m_db);
    return DbError{codeFor(rc), QString::fromUtf8(sqlite3_errmsg(m_db)), rc};
}

bool Connection::open(const QString &path, Mode mode, DbError *error)
{
    close();
    if (path.isEmpty())
        return fail(error, DbError::InvalidArgument, QStringLiteral("no file name"));
    if (mode != Mode::CreateOrOpen && !QFileInfo::exists(path))
        return fail(error, DbError::NotFound, QStringLiteral("no such file: %1").arg(path), SQLITE_CANTOPEN);

    int flags = SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Mode::CreateOrOpen: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const DbError e{codeFor(rc), db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)),
                        rc};
        sqlite3_close(db);
        if (error)
            *error = e;
        return false;
    }
    m_db = db;
    m_path = path;
    sqlite3_extended_result_codes(m_db, 1);
    // Defensive mode keeps a program statement from corrupting the file by writing the
    // schema table or similar engine internals.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (!installTextCollation(m_db) || !installLikeDialect(m_db)
        || !exec(QStringLiteral("PRAGMA foreign_keys = ON"), error)) {
        const DbError e = lastError();
        close();
        if (error && !*error)
            *error = e;
        return false;
    }
    return true;
}

bool Connection::close(DbError *error)
{
    clear(error);
    if (!m_db)
        return true;
    // Copy first: finalize() detaches from the set.
    const std::set<Statement *> open = m_statements;
    for (Statement *s : open)
        s->finalize();
    m_statements.clear();
    const int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        const DbError e = lastError();
        if (error)
            *error = e;
        return false;
    }
    m_db = nullptr;
    m_path.clear();
    return true;
}

Statement Connection::prepare(const QString &sql, DbError *error)
{
    clear(error);
    if (!m_db) {
        fail(error, DbError::Engine, QStringLiteral("no catalogue is open"), SQLITE_MISUSE);
        return {};
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), 0, &stmt, &tail);
    if (rc != SQLITE_OK || !stmt) {
        if (rc == SQLITE_OK)
            fail(error, DbError::InvalidArgument, QStringLiteral("empty statement"));
        else if (error)
            *error = lastError();
        sqlite3_finalize(stmt);
        return {};
    }
    // One statement only: anything after it but blanks and semicolons is refused.
    for (const char *p = tail; p && *p; ++p) {
        if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            sqlite3_finalize(stmt);
            fail(error, DbError::InvalidArgument, QStringLiteral("more than one statement"));
            return {};
        }
    }
    return Statement(this, stmt);
}

bool Connection::exec(const QString &sql, DbError *error)
{
    clear(error);
    if (!m_db)
        return fail(error, DbError::Engine, QStringLiteral("no catalogue is open"), SQLITE_MISUSE);
    char *msg = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        const QString text = msg ? QString::fromUtf8(msg) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(msg);
        return fail(error, codeFor(rc), text, rc);
    }
    return true;
}

qint64 Connection::lastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

qint64 Connection::changes() const { return m_db ? sqlite3_changes64(m_db) : 0; }

bool Connection::inTransaction() const { return m_db && sqlite3_get_autocommit(m_db) == 0; }

QStringList Connection::tables(DbError *error) const
{
    QStringList out;
    Statement st = const_cast<Connection *>(this)->prepare(
        QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_' "
                       "AND substr(name, 1, 4) <> 'vdb_' ORDER BY rowid"),
        error);
    while (st.next())
        out << st.text(0);
    if (st.error() && error)
        *error = st.error();
    return out;
}

QList<Connection::Index> Connection::indexes(const QString &table, DbError *error) const
{
    QList<Index> out;
    auto *self = const_cast<Connection *>(this);
    // The primary key first: SQLite keeps it as the rowid (or the WITHOUT ROWID key), not
    // as a named index, so it is reported under the format's name.
    Statement cols = self->prepare(
        QStringLiteral("SELECT name, pk FROM pragma_table_info(:t) WHERE pk > 0 ORDER BY pk"), error);
    cols.bind(":t", table);
    Index pk{QStringLiteral("PrimaryKey"), {}, true, true};
    while (cols.next())
        pk.fields << cols.text(0);
    if (cols.error()) {
        if (error)
            *error = cols.error();
        return {};
    }
    Statement list = self->prepare(QStringLiteral("SELECT s.name, l.\"unique\", l.origin FROM sqlite_schema s JOIN "
                                                  "pragma_index_list(:t) l ON l.name = s.name "
                                                  "WHERE s.type = 'index' ORDER BY s.rowid"),
                                   error);
    list.bind(":t", table);
    QList<Index> named;
    while (list.next()) {
        if (list.text(2) == u"pk")
            continue;
        Index ix{list.text(0), {}, false, list.int64(1) != 0};
        Statement info = self->prepare(QStringLiteral("SELECT name FROM pragma_index_info(:i) ORDER BY seqno"), error);
        info.bind(":i", ix.name);
        while (info.next())
            ix.fields << info.text(0);
        named << ix;
    }
    if (list.error()) {
        if (error)
            *error = list.error();
        return {};
    }
    if (!pk.fields.isEmpty())
        out << pk;
    out << named;
    return out;
}

} // namespace korvane::db
