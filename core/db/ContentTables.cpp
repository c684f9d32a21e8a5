/*
 * Creates, fills, reads and empties the two optional tables that hang off Fichiers by FicID.
 * Readers and deletes first ask HasContentTable, so a catalogue without the tables gives no rows
 * instead of an error. ContentWriter makes no such test: its inserts need the matching Ensure call
 * to have succeeded earlier on the same connection. It keeps its prepared statements between
 * calls, while the free functions prepare theirs anew. Nothing here starts a transaction, so
 * grouping or undoing several writes is up to the caller.
 */
#include "core/db/ContentTables.h"

#include "core/db/Connection.h"
#include "core/db/DateTimeValue.h"
#include "core/db/Statement.h"

#include <optional>
#include <sqlite3.h>

namespace korvane::db {

namespace {

// Prefers the statement's own error and falls back on `e`, the one prepare() filled in. The result
// is false in both cases, so a caller can report and return in one expression.
bool statementFailed(const Statement &st, const DbError &e, DbError *error)
{
    if (error)
        *error = st.error() ? st.error() : e;
    return false;
}

} // namespace

// The name is compared with its exact letter case. count(*) gives a row even when nothing matches,
// hence the test on the value; a query that fails also reads as "no table".
bool HasContentTable(Connection &c, const char *table)
{
    Statement st = c.prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = :t"));
    st.bind(":t", QString::fromLatin1(table));
    return st.next() && st.int64(0) > 0;
}

// FicID as INTEGER PRIMARY KEY allows one hash per file, which the INSERT OR REPLACE in
// ContentWriter::checksum relies on.
bool EnsureChecksumTable(Connection &c, DbError *error)
{
    return c.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS Checksums (FicID INTEGER PRIMARY KEY, Hash BLOB NOT NULL)"), error);
}

// MemID is left to the engine to number. The index on FicID spares the reads and deletes by file a
// walk through the whole table.
bool EnsureArchiveMemberTable(Connection &c, DbError *error)
{
    return c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ArchiveMembers (MemID INTEGER PRIMARY KEY, FicID INTEGER "
                                 "NOT NULL, MemPath TEXT NOT NULL, MemSize INTEGER, MemDateTime DATETIME, "
                                 "MemDirectory INTEGER NOT NULL)"),
                  error)
           && c.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ArchiveMembersFicID ON ArchiveMembers(FicID)"), error);
}

namespace {

// Deletes from each content table that exists the rows whose FicID meets `where`; volId,
// when given, is bound as :v.
bool deleteContent(Connection &c, const char *where, std::optional<qint32> volId, DbError *error)
{
    for (const char *table : {"Checksums", "ArchiveMembers"}) {
        if (!HasContentTable(c, table))
            continue;
        DbError e;
        // Table name and condition are pasted into the SQL, so both must remain fixed program
        // text; only the volume number is bound.
        Statement st = c.prepare(
            QStringLiteral("DELETE FROM %1 WHERE FicID %2").arg(QLatin1String(table), QLatin1String(where)), &e);
        if (!st.isValid())
            return statementFailed(st, e, error);
        if (volId)
            st.bind(":v", qint64(*volId));
        if (!st.exec())
            return statementFailed(st, e, error);
    }
    return true;
}

} // namespace

bool DeleteContentRows(Connection &c, qint32 volId, DbError *error)
{
    // The subquery finds the files through Fichiers: once the volume's rows there are gone, it
    // matches nothing and the content rows stay behind.
    return deleteContent(c, "IN (SELECT FicID FROM Fichiers WHERE VolID = :v)", volId, error);
}

bool DeleteStrayContentRows(Connection &c, DbError *error)
{
    // With a highest FicID of 120, rows from 121 up go, and a stray row below 120 stays. On an
    // empty Fichiers max() is NULL, and a comparison with NULL would delete nothing; coalesce
    // makes it 0, so every positive FicID goes.
    return deleteContent(c, "> (SELECT coalesce(max(FicID), 0) FROM Fichiers)", std::nullopt, error);
}

struct ContentWriter::Statements {
    Statement checksum;
    Statement member;
    Statement members; // kMemberRows rows a statement
    LocalTimeText localTime;
};

namespace {

constexpr size_t kMemberRows = 32;

// Binds m's five columns from `at` on, as member() binds them by name. A date given as an
// instant (UTC) is written as the local time toStoredDateTime gives, with the zone read once.
bool bindMember(sqlite3_stmt *st, int at, const ArchiveMember &m, LocalTimeText &localTime)
{
    // Exactly 19 characters with no terminator, so the length is passed when binding. The buffer
    // ends with this function, before the statement runs, hence SQLITE_TRANSIENT, which makes the
    // engine copy it.
    char date[19];
    const bool dated = m.dateTime.isValid() && m.dateTime.timeSpec() == Qt::UTC
                           ? localTime.write(m.dateTime.toSecsSinceEpoch(), date)
                           : toStoredDateTime(m.dateTime, date);
    return sqlite3_bind_int64(st, at, m.ficId) == SQLITE_OK
           && (m.path.isEmpty()
                   ? sqlite3_bind_text(st, at + 1, "", 0, SQLITE_STATIC)
                   : sqlite3_bind_text16(st, at + 1, m.path.utf16(), int(m.path.size() * 2), SQLITE_TRANSIENT))
                  == SQLITE_OK
           && (m.size >= 0 ? sqlite3_bind_int64(st, at + 2, m.size) : sqlite3_bind_null(st, at + 2)) == SQLITE_OK
           && (dated ? sqlite3_bind_text(st, at + 3, date, 19, SQLITE_TRANSIENT) : sqlite3_bind_null(st, at + 3))
                  == SQLITE_OK
           && sqlite3_bind_int64(st, at + 4, m.directory ? -1 : 0) == SQLITE_OK;
}

} // namespace

ContentWriter::ContentWriter(Connection &c) : m_c(c), m_st(std::make_unique<Statements>()) {}

// Defined here because unique_ptr needs the complete Statements type to delete it, and the header
// only declares it.
ContentWriter::~ContentWriter() = default;

bool ContentWriter::checksum(qint32 ficId, const ContentHash &hash, DbError *error)
{
    Statement &st = m_st->checksum;
    DbError e;
    if (!st.isValid()) {
        st = m_c.prepare(QStringLiteral("INSERT OR REPLACE INTO Checksums (FicID, Hash) VALUES (:id, :hash)"), &e);
        if (!st.isValid())
            return statementFailed(st, e, error);
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before them.
    st.reset();
    st.bind(":id", qint64(ficId));
    st.bind(":hash", QVariant(hashBytes(hash)));
    return st.exec() || statementFailed(st, e, error);
}

// Unlike checksum(), a repeated call adds a second row, since no column but MemID is unique.
bool ContentWriter::member(const ArchiveMember &m, DbError *error)
{
    Statement &st = m_st->member;
    DbError e;
    if (!st.isValid()) {
        st = m_c.prepare(QStringLiteral("INSERT INTO ArchiveMembers (FicID, MemPath, MemSize, MemDateTime, "
                                        "MemDirectory) VALUES (:id, :path, :size, :date, :dir)"),
                         &e);
        if (!st.isValid())
            return statementFailed(st, e, error);
    }
    st.reset();
    st.bind(":id", qint64(m.ficId));
    st.bind(":path", m.path);
    // An unknown size (-1) is stored as NULL, which ReadArchiveMembers turns back into -1.
    if (m.size >= 0)
        st.bind(":size", m.size);
    else
        st.bindNull(":size");
    if (m.dateTime.isValid())
        st.bind(":date", QVariant(m.dateTime));
    else
        st.bindNull(":date");
    st.bind(":dir", m.directory ? -1 : 0);
    return st.exec() || statementFailed(st, e, error);
}

bool ContentWriter::members(const ArchiveMember *first, size_t count, DbError *error)
{
    // Whole statements of kMemberRows rows, then the rest one by one: the rows keep their
    // order, and so their MemIDs.
    Statement &st = m_st->members;
    size_t done = 0;
    // For 70 members, two statements write 64 rows and member() writes the last 6. `done` never
    // passes `count`, so the unsigned subtraction cannot wrap. After a failure, the rows of
    // earlier statements are not taken back here.
    for (; count - done >= kMemberRows; done += kMemberRows) {
        DbError e;
        if (!st.isValid()) {
            QString sql = QStringLiteral("INSERT INTO ArchiveMembers (FicID, MemPath, MemSize, MemDateTime, "
                                         "MemDirectory) VALUES (?, ?, ?, ?, ?)");
            for (size_t i = 1; i < kMemberRows; ++i)
                sql += QStringLiteral(", (?, ?, ?, ?, ?)");
            st = m_c.prepare(sql, &e);
            if (!st.isValid())
                return statementFailed(st, e, error);
        }
        st.reset();
        // Parameters count from 1: row 0 takes 1 to 5, row 31 takes 156 to 160. Every one is bound
        // again each round, so no value of the previous batch survives. These binds go straight to
        // the engine, so the message is read from the connection.
        for (size_t i = 0; i < kMemberRows; ++i)
            if (!bindMember(st.handle(), int(i * 5 + 1), first[done + i], m_st->localTime))
                return fail(error, DbError::Engine, QString::fromUtf8(sqlite3_errmsg(m_c.handle())));
        if (!st.exec())
            return statementFailed(st, e, error);
    }
    for (; done < count; ++done)
        if (!member(first[done], error))
            return false;
    return true;
}

std::optional<ContentHash> ReadChecksum(Connection &c, qint32 ficId, DbError *error)
{
    if (!HasContentTable(c, "Checksums"))
        return std::nullopt;
    DbError e;
    Statement st = c.prepare(QStringLiteral("SELECT Hash FROM Checksums WHERE FicID = :id"), &e);
    if (!st.isValid()) {
        statementFailed(st, e, error);
        return std::nullopt;
    }
    st.bind(":id", qint64(ficId));
    if (!st.next())
        return std::nullopt;
    // A stored value of the wrong length also ends as nullopt, like a file without a checksum.
    return hashFromBytes(st.value(0).toByteArray());
}

QList<ArchiveMember> ReadArchiveMembers(Connection &c, qint32 ficId, DbError *error)
{
    QList<ArchiveMember> out;
    if (!HasContentTable(c, "ArchiveMembers"))
        return out;
    DbError e;
    Statement st = c.prepare(QStringLiteral("SELECT FicID, MemPath, MemSize, MemDateTime, MemDirectory FROM "
                                            "ArchiveMembers WHERE FicID = :id ORDER BY MemID"),
                             &e);
    if (!st.isValid()) {
        statementFailed(st, e, error);
        return out;
    }
    st.bind(":id", qint64(ficId));
    while (st.next()) {
        ArchiveMember m;
        m.ficId = qint32(st.int64(0));
        m.path = st.text(1);
        m.size = st.isNull(2) ? -1 : st.int64(2);
        m.dateTime = st.isNull(3) ? QDateTime() : st.dateTime(3);
        m.directory = st.int64(4) != 0;
        out << m;
    }
    // next() returns false at the end and on a failure alike, so the error is looked at after the
    // loop; the members read until then are still returned.
    if (st.error() && error)
        *error = st.error();
    return out;
}

bool HasArchiveMembers(Connection &c, qint32 ficId)
{
    if (!HasContentTable(c, "ArchiveMembers"))
        return false;
    Statement st = c.prepare(QStringLiteral("SELECT 1 FROM ArchiveMembers WHERE FicID = :id LIMIT 1"));
    st.bind(":id", qint64(ficId));
    return st.next();
}

QString hashText(const ContentHash &hash) { return QString::fromLatin1(hashBytes(hash).toHex()); }

QByteArray hashBytes(const ContentHash &hash)
{
    return QByteArray(reinterpret_cast<const char *>(hash.data()), qsizetype(hash.size()));
}

std::optional<ContentHash> hashFromBytes(const QByteArray &bytes)
{
    // The loop below reads 16 bytes unconditionally, so any other length, an empty value included,
    // has to stop here.
    if (bytes.size() != 16)
        return std::nullopt;
    ContentHash h;
    for (int i = 0; i < 16; ++i)
        h[std::size_t(i)] = std::uint8_t(bytes[i]);
    return h;
}

} // namespace korvane::db
