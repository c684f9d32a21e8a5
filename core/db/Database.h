// Database: an open catalogue (.vdb), and the routines that create, open, check, close and
// compact catalogue files.
//
// A Database holds its file exclusively from the moment open() succeeds: the lock is taken
// at once, so a second program (or a second connection) fails to open the same file until
// this one is closed. Every connection runs with a rollback journal and full sync, so a
// crash at any moment leaves the file as it was before the unfinished transaction.
//
// Stored queries are found by name without regard to case, translated once per connection
// (QueryTranslator.h) and run with named parameters:
//     Statement rows = db.openQuery(u"rqRep_GetRepFiles1Asc", {{"ID", folderId}}, &err);
//     while (rows.next()) ... rows.text(u"FicShortName") ...
// Rows stream from the engine one at a time. Statements must be finished or destroyed
// before the Database closes; close() finalizes any that are left (they then report
// errors). One thread at a time.
//
// The free functions below are the application's file routines. Those that concern "the
// catalogue that is open" take it from the caller, who owns it (the application's Catalogue,
// korvane-cli, tests). None of them shows a message: failures come back as false and, when
// asked for, a DbError whose message the window can show.
#pragma once

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/QueryTranslator.h"
#include "core/db/Statement.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace korvane {
class Progress;
}

namespace korvane::db {

// Parameters of a stored query by name (matched without regard to case): {{"ID", 12}}.
using QueryParams = QList<QPair<QString, QVariant>>;

class Database {
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing catalogue exclusively and runs CheckFileVersion on it. Never
    // creates a file; a file that is not a catalogue is left untouched. No renumbering
    // (OpenDatabaseFile does that).
    static std::unique_ptr<Database> open(const QString &path, DbError *error = nullptr);
    // The same without write access, even to a file this user could write: nothing is ever
    // written and the version mark is never added (a file without one is refused,
    // ReadOnly). The shared lock keeps writers out while it is open; a file another
    // program holds for writing fails with Locked.
    static std::unique_ptr<Database> openReadOnly(const QString &path, DbError *error = nullptr);

    const QString &path() const { return m_path; }
    bool isOpen() const { return m_connection.isOpen(); }
    // True when open and writable; otherwise false with ReadOnly (or Engine when closed).
    // Every routine that writes the file asks first.
    bool requireWritable(DbError *error = nullptr) const;
    // Before sizes beyond 32 bits are written: a catalogue made when sizes were cut to 32 bits
    // refuses them, so its FicSize range check is dropped (stored values stay; see
    // widenFileSizes). Writes only such an older file, and only when it is writable; opening
    // never does this, so a file that is only read stays as it was.
    bool takeWholeSizes(DbError *error = nullptr);
    // Refreshes the engine's index statistics (sqlite_stat1) from a sample of each index.
    // Without them the planner reads a folder's subfolders through FicDirectory (every
    // folder of the file) and a volume's root through VolID (every row of the volume); with
    // them it takes FicIDParent, which holds only the folder's own entries. The sample keeps
    // the cost to milliseconds at any size. Writes only a writable file.
    bool updateStatistics(DbError *error = nullptr);
    Connection &connection() { return m_connection; }
    // For reading the file on other threads beside this connection (Connection::openSideReader):
    // given only while this connection keeps its lock, has no transaction open and the file
    // keeps no write-ahead log, so that every change is in the file itself. The caller
    // writes nothing through this connection while such readers are open. Empty otherwise.
    SideReadStamp sideReadStamp() const;

    // Finalizes every statement still open, then releases the file. The object stays
    // usable for reopen().
    bool close(DbError *error = nullptr);
    // Opens path() again, exclusively, without any check.
    bool reopen(DbError *error = nullptr);

    // Names of the stored queries as stored, in creation order.
    QStringList queryNames(DbError *error = nullptr);
    // The stored text of a query, found without regard to case.
    std::optional<QString> queryText(QStringView name, DbError *error = nullptr);
    // Runs a stored query that returns rows. Every declared parameter must be given, and
    // no other; values are converted to the declared type (a Long must fit 32 bits).
    // An invalid Statement (and *error) on failure.
    Statement openQuery(QStringView name, const QueryParams &params = {}, DbError *error = nullptr);
    // True for a query that returns rows, false for an action query.
    std::optional<bool> returnsRows(QStringView name, DbError *error = nullptr);
    // Runs a stored action query (DELETE, UPDATE...). *changed receives the rows changed.
    bool executeQuery(QStringView name, const QueryParams &params = {}, DbError *error = nullptr,
                      qint64 *changed = nullptr);

    // The first column of the first row of a stored counting query ("Select count(*)...").
    std::optional<qint64> countQuery(QStringView name, const QueryParams &params = {}, DbError *error = nullptr);

    // A database property, or a null QVariant when it does not exist.
    QVariant property(const QString &name, DbError *error = nullptr);

private:
    explicit Database(QString path);
    static std::unique_ptr<Database> openIn(const QString &path, bool readOnly, DbError *error);
    bool lock(DbError *error);
    const TranslatedQuery *translated(QStringView name, DbError *error);
    Statement prepareQuery(QStringView name, const QueryParams &params, bool wantRows, DbError *error);

    QString m_path;
    bool m_readOnly = false; // opened by openReadOnly: reopen() keeps it so
    Connection m_connection;
    QHash<QString, TranslatedQuery> m_translated; // by lower-case name
};

// --- The application's file routines ---------------------------------------------------

// Creates a new catalogue at `path` with the whole schema, in one transaction: on failure
// no half-built schema is left (the file may exist, empty). Any file at `path` is replaced,
// except the catalogue `open` (the one the caller has open, if any: SameFile, compared by
// file identity), one that another program holds (Locked) and one that cannot be removed
// (Io); all are left untouched. Does not open the new file.
bool CreateDatabaseFile(const QString &path, DbError *error = nullptr, const Database *open = nullptr);

// True when `path` names the file of the open catalogue `db` or a file kept beside it
// (CatalogueCompanionSuffixes), compared by file identity through any link, so that nothing
// is ever written into them. A companion that does not exist yet is matched by its folder's
// identity and its name: a file made under that name would be taken for one.
bool isCatalogueFile(const Database &db, const QString &path);
// The endings of the files a catalogue keeps beside it: the engine's journals and the name index.
inline constexpr const char *CatalogueCompanionSuffixes[] = {"-journal", "-wal", "-shm", "-names"};

// Opens `path` as the new `current`, replacing the one it holds. When the trial open or
// the version check fails, false, and `current` stays open and unchanged. Then gives a
// volume whose VolID is 0 a number of its own (the largest VolID + 1, or the smallest free
// positive number when the largest is 2147483647). If only that step fails, the result is
// false with error code Renumbering while the file IS open as `current`. Opening the file
// that is already current closes and reopens it.
bool OpenDatabaseFile(std::unique_ptr<Database> &current, const QString &path, DbError *error = nullptr);
// The same for a caller that only reads it. When the open would write nothing (the file has
// its version mark and no volume numbered 0), the file is opened as Database::openReadOnly
// does: its shared lock keeps writers out while it is open, and other readers (a second
// search, the name index's own readers) may read it meanwhile. Otherwise, and whenever that
// open fails, exactly OpenDatabaseFile, with its results and errors.
bool OpenDatabaseFileToRead(std::unique_ptr<Database> &current, const QString &path, DbError *error = nullptr);

// True if `connection` is a catalogue of version 1: it has a Fichiers table, no foreign code
// (checkForeignCode) and VerVdb is 1. A missing VerVdb is added with the value 1 (ReadOnly
// when the file cannot be written). Another value gives VersionTooRecent, whose message is
// text 15 for the caller to show. Never throws.
bool CheckFileVersion(Connection &connection, DbError *error = nullptr);

// False with Refused, naming why, when the file holds code the program does not run: a
// trigger, a view, a virtual table, or a stored query whose text is not the program's.
bool checkForeignCode(Connection &connection, DbError *error = nullptr);
// True when `text` is the program's text of the stored query `name` (or its translation),
// compared without regard to runs of blanks, letter case and closing semicolons; a name
// the program does not know must carry one of the program's texts.
bool isKnownQueryText(QStringView name, QStringView text);

// Closes and deletes `current`. True also when none was open; on failure false and
// `current` is left as it was.
bool CloseDatabase(std::unique_ptr<Database> &current, DbError *error = nullptr);

struct CompactOptions {
    Progress *progress = nullptr; // yield() while copying; cancel() stops the compaction
    // Moves the checked copy over the catalogue; rename(2) unless replaced (tests).
    std::function<bool(const QString &from, const QString &to)> move;
};

// Compacts `db` into a copy next to it, checks the copy, flushes it, and moves it over
// the file with one atomic rename, then reopens the file. Until the rename the catalogue
// stays open and untouched, so any failure up to there loses nothing and leaves `db` open;
// a failure to reopen after the rename leaves `db` closed (the compacted file is in place).
// The file keeps its permissions (and, where allowed, its owner); through a symbolic link
// the file it names is replaced, never the link.
bool compactDatabase(Database &db, const CompactOptions &options = {}, DbError *error = nullptr);
// compactDatabase on the open catalogue `db`; fails when none is open (null).
bool CompactDatabaseFile(Database *db, Progress *progress = nullptr, DbError *error = nullptr);

} // namespace korvane::db
