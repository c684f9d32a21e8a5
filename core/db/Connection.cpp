/*
 * Owns one SQLite handle and turns its failures into DbError values. open() and openSideReader()
 * check the path first and then meet in openWith(), which sets up the handle. From there SQL goes
 * through prepare() for a single statement or exec() for a whole text, and on a guarded connection
 * SQLite asks authorize() about each action while it compiles them. close() has to finalize the
 * open statements before the handle can go, and both open calls begin with it, so one object can
 * be used for several files in turn.
 */
#include "core/db/Connection.h"

#include "core/db/LikePattern.h"
#include "core/db/TextCollation.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>

namespace korvane::db {

Connection::~Connection() { close(); }

DbError::Code Connection::codeFor(int rc)
{
    // Extended codes carry the primary code in their low byte, so one case covers a whole family:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return DbError::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DbError::Locked;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return DbError::NotADatabase;
    case SQLITE_FULL: return DbError::DiskFull;
    case SQLITE_READONLY: return DbError::ReadOnly;
    case SQLITE_AUTH: return DbError::Refused;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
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
    // SQLite keeps only the outcome of the latest call on the handle, so this must be asked before
    // another call replaces it.
    const int rc = sqlite3_extended_errcode(m_db);
    return DbError{codeFor(rc), QString::fromUtf8(sqlite3_errmsg(m_db)), rc};
}

namespace {

bool isProgramTable(const char *name)
{
    if (!name)
        return false;
    // A table missing from this list is refused by authorize() for reading, writing, creating and
    // indexing, so a new program table has to be added here. The comparison ignores case, as
    // SQLite does with table names.
    for (const char *t : {"Fichiers", "Volumes", "vdb_Properties", "vdb_Queries", "Checksums", "ArchiveMembers"}) {
        if (sqlite3_stricmp(name, t) == 0)
            return true;
    }
    return false;
}

// Tables a program statement reads: its own, the schema it checks, and the statistics the
// engine itself reads when an index is dropped.
bool isReadable(const char *name)
{
    return isProgramTable(name)
           || (name
               && (sqlite3_stricmp(name, "sqlite_schema") == 0 || sqlite3_stricmp(name, "sqlite_master") == 0
                   || sqlite3_strnicmp(name, "sqlite_stat", 11) == 0 || sqlite3_strnicmp(name, "pragma_", 7) == 0));
}

bool isSchemaTable(const char *name)
{
    return name
           && (sqlite3_stricmp(name, "sqlite_schema") == 0 || sqlite3_stricmp(name, "sqlite_master") == 0
               || sqlite3_strnicmp(name, "sqlite_stat", 11) == 0);
}

// Temporary triggers live in the connection, never in a file: only a program statement (a
// test injecting a fault) can make one, so their bodies are judged like program statements.
std::map<const Connection *, std::set<std::string>> &tempTriggers()
{
    // Keyed by the connection's address. close() removes the entry, so a later connection at the
    // same address does not inherit the names.
    static std::map<const Connection *, std::set<std::string>> map;
    return map;
}

bool isTempSchemaTable(const char *name)
{
    return name
           && (sqlite3_stricmp(name, "sqlite_temp_schema") == 0 || sqlite3_stricmp(name, "sqlite_temp_master") == 0);
}

// SQLite passes no database name for some actions; those count as main. The temp database and
// attached ones do not.
bool isMain(const char *dbName) { return !dbName || sqlite3_stricmp(dbName, "main") == 0; }

bool isAllowedPragma(const char *name)
{
    if (!name)
        return false;
    // openWith() needs foreign_keys from this list, and indexes() needs table_info, index_list and
    // index_info.
    for (const char *p : {"locking_mode", "cache_size", "foreign_keys", "application_id", "integrity_check",
                          "quick_check", "foreign_key_check", "foreign_key_list", "table_info", "table_xinfo",
                          "index_list", "index_info", "page_size", "page_count", "freelist_count"}) {
        if (sqlite3_stricmp(name, p) == 0)
            return true;
    }
    return false;
}

} // namespace

// SQLite calls this while it compiles a statement. SQLITE_DENY makes the compilation fail with
// SQLITE_AUTH, which codeFor() reports as Refused. What a and b hold depends on the action: table
// and column for a read, index and table for an index, trigger and table for a trigger. inner
// names the trigger or view the access comes from, and is null for a statement's own accesses.
int Connection::authorize(void *self, int action, const char *a, const char *b, const char *dbName, const char *inner)
{
    // While m_trusted is above zero no rule below applies, not even the one for triggers and
    // views.
    if (static_cast<const Connection *>(self)->m_trusted > 0)
        return SQLITE_OK;
    // The program defines no trigger and no view in a file: code inside one came from the file.
    if (inner) {
        // Being a known temporary trigger only gets past this test; the switch still judges each
        // action of its body.
        const auto it = tempTriggers().find(static_cast<const Connection *>(self));
        if (it == tempTriggers().end() || !it->second.count(inner))
            return SQLITE_DENY;
    }
    switch (action) {
    // These name no table that needs judging here: the columns a SELECT uses arrive separately as
    // SQLITE_READ.
    case SQLITE_SELECT:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_READ: return isMain(dbName) && isReadable(a) ? SQLITE_OK : SQLITE_DENY;
    // In the temp database only its schema table may be written, which is where SQLite records a
    // temporary trigger.
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // Creating and dropping an index writes the schema table (and clears its statistics)
        // through the engine's own nested statements; defensive mode keeps program statements
        // from writing it directly.
        if (dbName && sqlite3_stricmp(dbName, "temp") == 0)
            return isTempSchemaTable(a) ? SQLITE_OK : SQLITE_DENY;
        return isMain(dbName) && (isProgramTable(a) || isSchemaTable(a)) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_CREATE_TEMP_TRIGGER:
        if (!a || !isProgramTable(b))
            return SQLITE_DENY;
        // Recorded while the CREATE statement is compiled, so the name is already known when the
        // trigger's body is judged later.
        tempTriggers()[static_cast<const Connection *>(self)].insert(a);
        return SQLITE_OK;
    case SQLITE_CREATE_TABLE: return isMain(dbName) && isProgramTable(a) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_CREATE_INDEX:
    case SQLITE_DROP_INDEX: return isMain(dbName) && isProgramTable(b) ? SQLITE_OK : SQLITE_DENY;
    // The engine asks for this while it builds an index anew; it only rebuilds.
    case SQLITE_REINDEX: return isMain(dbName) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA: return isMain(dbName) && isAllowedPragma(a) ? SQLITE_OK : SQLITE_DENY;
    // Whatever has no case above is refused, among them ATTACH, dropping or altering a table, and
    // creating a view or a lasting trigger.
    default: return SQLITE_DENY;
    }
}

// Refuses a path when it, or a companion file SQLite would use beside it, exists but is not a
// regular file. Names that do not exist pass, so that a new catalogue can be created.
bool Connection::checkFiles(const QString &path, DbError *error)
{
    clear(error);
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // The catalogue may be reached through a symbolic link; what it names must be a file.
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(error, DbError::NotRegular, QStringLiteral("%1 is not a regular file").arg(path), SQLITE_CANTOPEN,
                    path);
    // The engine names the companions after the file a link resolves to; both are checked.
    QList<QByteArray> bases{name};
    if (char *real = ::realpath(name.constData(), nullptr)) {
        // A second base is added only when the resolved name differs, as with a link or a relative
        // path.
        if (bases.front() != real)
            bases << QByteArray(real);
        // realpath() allocated the buffer, so it is released here, after the copy into bases.
        std::free(real);
    }
    for (const QByteArray &base : bases) {
        for (const char *suffix : {"-journal", "-wal", "-shm"}) {
            const QByteArray companion = base + suffix;
            // lstat() looks at the entry itself, so a companion that is a symbolic link is refused
            // even when it leads to a regular file.
            if (::lstat(companion.constData(), &st) == 0 && !S_ISREG(st.st_mode))
                return fail(error, DbError::NotRegular,
                            QStringLiteral("%1 is not a regular file").arg(QFile::decodeName(companion)),
                            SQLITE_CANTOPEN, QFile::decodeName(companion));
        }
    }
    return true;
}

// SQLite accepts this setting only before it is initialized, so call it before the first
// connection is opened; afterwards it returns false. It turns off the engine's memory statistics.
bool configureEngine() { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }

bool Connection::open(const QString &path, Mode mode, DbError *error, Guard guard)
{
    close();
    if (path.isEmpty())
        return fail(error, DbError::InvalidArgument, QStringLiteral("no file name"));
    // Asked before SQLite is, so a missing file is reported as NotFound and not as the Io that
    // SQLITE_CANTOPEN maps to.
    if (mode != Mode::CreateOrOpen && !QFileInfo::exists(path))
        return fail(error, DbError::NotFound, QStringLiteral("no such file: %1").arg(path), SQLITE_CANTOPEN);
    if (!checkFiles(path, error))
        return false;

    // With NOMUTEX SQLite does not serialize calls on the handle, so two threads must not use one
    // connection at the same time.
    int flags = SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Mode::CreateOrOpen: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    }
    return openWith(QFile::encodeName(path), flags, path, guard, error);
}

bool Connection::openWith(const QByteArray &name, int flags, const QString &path, Guard guard, DbError *error)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a handle, which holds the message and must be closed.
        // The text is therefore copied first; db is null only when not even the handle could be
        // allocated.
        const DbError e{codeFor(rc), db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)),
                        rc};
        sqlite3_close(db);
        if (error)
            *error = e;
        return false;
    }
    // Set before the steps below, since exec() and lastError() work on m_db.
    m_db = db;
    m_path = path;
    // Asked of SQLite and not taken from the flags: a file opened for writing that the system only
    // lets it read is opened read-only without an error.
    m_readOnly = sqlite3_db_readonly(m_db, "main") == 1;
    sqlite3_extended_result_codes(m_db, 1);
    if (guard == Guard::Catalogue)
        sqlite3_set_authorizer(m_db, &Connection::authorize, this);
    // Defensive mode keeps a program statement from corrupting the file by writing the
    // schema table or similar engine internals.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (!installTextCollation(m_db) || !installLikeDialect(m_db)
        || !exec(QStringLiteral("PRAGMA foreign_keys = ON"), error)) {
        // Read before close(), which drops the handle the message comes from. An error that exec()
        // has already stored is kept.
        const DbError e = lastError();
        close();
        if (error && !*error)
            *error = e;
        return false;
    }
    return true;
}

// Opens the file the stamp describes for reading only, with immutable=1: SQLite then takes no
// locks and does not watch for changes. That holds only while the file stays as it was stamped,
// hence the comparison after opening.
bool Connection::openSideReader(const SideReadStamp &stamp, DbError *error)
{
    close();
    if (!stamp.valid())
        return fail(error, DbError::InvalidArgument, QStringLiteral("no file to read beside"));
    if (!checkFiles(stamp.path, error))
        return false;
    // A URI, so every byte of the name that is not plainly safe there is escaped.
    const QByteArray uri = "file:" + QFile::encodeName(stamp.path).toPercentEncoding("/") + "?mode=ro&immutable=1";
    if (!openWith(uri, SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, stamp.path,
                  Guard::Catalogue, error))
        return false;
    struct stat now {};
    // Device and inode are looked up by path and the header is read through the open handle, so a
    // file put in the old one's place and a changed header are both noticed. Either is reported as
    // Locked.
    if (::stat(QFile::encodeName(stamp.path).constData(), &now) != 0 || quint64(now.st_dev) != stamp.device
        || quint64(now.st_ino) != stamp.inode || fileHeader() != stamp.header) {
        close();
        return fail(error, DbError::Locked, QStringLiteral("%1 changed under its reader").arg(stamp.path), SQLITE_BUSY,
                    stamp.path);
    }
    return true;
}

// Reads the 100-byte database header through SQLite's own file object. Opening and closing the
// file separately would drop the POSIX locks this process holds on it. The result is empty when
// nothing is open or the read fails, as it does on a file shorter than 100 bytes.
QByteArray Connection::fileHeader() const
{
    sqlite3_file *file = nullptr;
    if (!m_db || sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods)
        return {};
    QByteArray header(100, '\0');
    if (file->pMethods->xRead(file, header.data(), int(header.size()), 0) != SQLITE_OK)
        return {};
    return header;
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
    // sqlite3_close() refuses while a statement is left unfinalized. On a failure m_db and the
    // path stay set, so the connection is still open and lastError() can read the reason.
    const int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        const DbError e = lastError();
        if (error)
            *error = e;
        return false;
    }
    m_db = nullptr;
    m_path.clear();
    m_readOnly = false;
    tempTriggers().erase(this);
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
    // Text holding only blanks or comments compiles to no statement and no error, and is reported
    // as empty.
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
        // tail points into utf8 just past the first statement. "SELECT 1; " passes; "SELECT 1;
        // SELECT 2" is refused, and so is a comment after the semicolon.
        if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            sqlite3_finalize(stmt);
            fail(error, DbError::InvalidArgument, QStringLiteral("more than one statement"));
            return {};
        }
    }
    return Statement(this, stmt);
}

// Unlike prepare(), runs each statement of the text in turn and stops at the first failure. Rows
// are discarded, as no callback is given.
bool Connection::exec(const QString &sql, DbError *error)
{
    clear(error);
    if (!m_db)
        return fail(error, DbError::Engine, QStringLiteral("no catalogue is open"), SQLITE_MISUSE);
    char *msg = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        // SQLite allocated msg, so it is copied into text before being freed.
        const QString text = msg ? QString::fromUtf8(msg) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(msg);
        return fail(error, codeFor(rc), text, rc);
    }
    return true;
}

qint64 Connection::lastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

qint64 Connection::changes() const { return m_db ? sqlite3_changes64(m_db) : 0; }

// SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK. Some errors make
// it roll back by itself, so this can turn false after a failed statement.
bool Connection::inTransaction() const { return m_db && sqlite3_get_autocommit(m_db) == 0; }

QStringList Connection::tables(DbError *error) const
{
    QStringList out;
    // substr() compares the prefixes literally, where LIKE would take the underscore as a
    // wildcard. The vdb_ tables of the program are left out along with SQLite's own.
    Statement st = const_cast<Connection *>(this)->prepare(
        QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_' "
                       "AND substr(name, 1, 4) <> 'vdb_' ORDER BY rowid"),
        error);
    while (st.next())
        out << st.text(0);
    // Names read before a failure are still returned, so the caller has to look at error to know
    // whether the list is complete.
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
    // The pk column gives a field's place in the key and 0 outside it, so a key declared as (B, A)
    // is listed as B, A whatever the order of the columns.
    cols.bind(":t", table);
    Index pk{QStringLiteral("PrimaryKey"), {}, true, true};
    while (cols.next())
        pk.fields << cols.text(0);
    if (cols.error()) {
        if (error)
            *error = cols.error();
        return {};
    }
    // The join with sqlite_schema is there for its rowid, which orders the indexes as the schema
    // table holds them.
    Statement list = self->prepare(QStringLiteral("SELECT s.name, l.\"unique\", l.origin FROM sqlite_schema s JOIN "
                                                  "pragma_index_list(:t) l ON l.name = s.name "
                                                  "WHERE s.type = 'index' ORDER BY s.rowid"),
                                   error);
    list.bind(":t", table);
    QList<Index> named;
    while (list.next()) {
        // An index SQLite made for the primary key is already reported as PrimaryKey; listing it
        // again would show the key twice.
        if (list.text(2) == u"pk")
            continue;
        Index ix{list.text(0), {}, false, list.int64(1) != 0};
        Statement info = self->prepare(QStringLiteral("SELECT name FROM pragma_index_info(:i) ORDER BY seqno"), error);
        info.bind(":i", ix.name);
        while (info.next())
            ix.fields << info.text(0);
        named << ix;
    }
    // A failure here gives an empty list, not the indexes gathered so far.
    if (list.error()) {
        if (error)
            *error = list.error();
        return {};
    }
    // A table declared without a primary key gets no PrimaryKey entry.
    if (!pk.fields.isEmpty())
        out << pk;
    out << named;
    return out;
}

} // namespace korvane::db
