// Connection: one SQLite connection, the engine layer under the catalogue.
//
// Every connection has foreign keys switched on and carries the program's text collation
// (KORVANE_NOCASE) and its LIKE dialect (see TextCollation.h, LikePattern.h); they are
// per-connection functions, never written into a file, so the stock sqlite3 shell reads
// any catalogue. A catalogue is untrusted input: open() refuses a file, a journal or a
// WAL companion that is no regular file (without opening it, so a FIFO cannot block), and a
// guarded connection (the default) runs an authorizer that lets statements touch only the
// program's tables, its metadata tables and the pragmas it uses: no ATTACH, no trigger or
// view bodies, no temporary schema. Statements prepared on a connection register with it: close() finalizes
// every statement still alive, and such a statement then reports an error instead of
// touching freed memory. Not copyable or movable (statements hold a pointer to it). One
// thread at a time.
#pragma once

#include "core/db/DbError.h"
#include "core/db/Statement.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <set>

struct sqlite3;

namespace korvane::db {

// The engine's process-wide set-up, before the first connection opens (each program's start
// calls it): no allocation statistics, which the program never reads and which would count
// every allocation of every thread under one lock. False when it comes too late.
bool configureEngine();

// What a connection beside a locked one needs to read the same file without a lock of its
// own (Database::sideReadStamp): the file's name and identity and its header as the locked
// connection saw it. Empty (no path) when no such read is safe.
struct SideReadStamp {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray header; // the file's first 100 bytes
    bool valid() const { return !path.isEmpty(); }
};

class Connection {
public:
    enum class Mode {
        ReadWrite, // existing file only; a missing file is an error, never created
        ReadOnly,
        CreateOrOpen, // creates the file when missing
    };

    enum class Guard {
        Catalogue, // the authorizer described above
        Off,       // raw engine access, for building test files only
    };

    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool open(const QString &path, Mode mode, DbError *error = nullptr, Guard guard = Guard::Catalogue);
    // Opens the stamp's file read-only without taking a lock and without looking at a
    // journal (the engine's immutable mode), guarded, for reading on another thread while
    // the connection the stamp came from keeps its lock and writes nothing: the file is then
    // settled and nobody can change it. False, closed, unless the file now under the name is
    // the stamp's own file in the stamp's state.
    bool openSideReader(const SideReadStamp &stamp, DbError *error = nullptr);
    // The file's first 100 bytes as this connection reads them; empty when closed or unread.
    QByteArray fileHeader() const;
    // Finalizes every open statement, then closes. True also when nothing was open.
    bool close(DbError *error = nullptr);
    bool isOpen() const { return m_db != nullptr; }
    const QString &path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }
    // True when the engine opened the file without write access (permissions, a read-only
    // mount, or Mode::ReadOnly).
    bool isReadOnly() const { return m_readOnly; }

    // While one lives, the authorizer also lets through what the program's own compaction
    // needs (VACUUM INTO attaches its target). Only for fixed program statements.
    class Trusted {
    public:
        explicit Trusted(Connection &c) : m_c(c) { ++m_c.m_trusted; }
        ~Trusted() { --m_c.m_trusted; }
        Trusted(const Trusted &) = delete;
        Trusted &operator=(const Trusted &) = delete;

    private:
        Connection &m_c;
    };

    // The file and its companions, checked without opening any of them: NotRegular when
    // `path` exists and is no regular file, or a companion exists and is no regular file
    // (a symbolic link included). The message names the file.
    static bool checkFiles(const QString &path, DbError *error = nullptr);

    // One statement; parameters are bound afterwards by name, never pasted into `sql`.
    Statement prepare(const QString &sql, DbError *error = nullptr);
    // Fixed program text only (may hold several statements); no parameters, no rows.
    bool exec(const QString &sql, DbError *error = nullptr);

    qint64 lastInsertRowId() const;
    qint64 changes() const;
    bool inTransaction() const;

    // The engine's last error on this connection as a DbError.
    DbError lastError() const;
    static DbError::Code codeFor(int sqliteCode);

    // Catalogue. Program tables (Fichiers, Volumes), in creation order; the engine's own and
    // the file's metadata tables are not listed.
    QStringList tables(DbError *error = nullptr) const;
    struct Index {
        QString name; // "PrimaryKey" for the table's primary key
        QStringList fields;
        bool primary = false;
        bool unique = false;
    };
    // The indexes of one table: its primary key first, reported as "PrimaryKey" (SQLite
    // keeps no creation position for it), then the named indexes in creation order.
    QList<Index> indexes(const QString &table, DbError *error = nullptr) const;

private:
    friend class Statement;
    void attach(Statement *s) { m_statements.insert(s); }
    void detach(Statement *s) { m_statements.erase(s); }
    static int authorize(void *self, int action, const char *a, const char *b, const char *dbName, const char *inner);
    bool openWith(const QByteArray &name, int flags, const QString &path, Guard guard, DbError *error);

    sqlite3 *m_db = nullptr;
    QString m_path;
    std::set<Statement *> m_statements;
    bool m_readOnly = false;
    int m_trusted = 0;
};

} // namespace korvane::db
