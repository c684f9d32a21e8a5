// ContentTables: the optional tables beside Fichiers that describe what is inside files.
//
// Checksums (FicID, Hash): the 16-byte XXH3-128 of a file's content, high 64 bits then low
// 64 bits, both big-endian. ArchiveMembers (MemID, FicID, MemPath, MemSize, MemDateTime,
// MemDirectory): the members of an archive, MemPath with '/' separators in the name codec's
// text. Both tables exist only once a scan option filled them: every reader here accepts a
// catalogue without them (no rows), and the Fichiers tables never depend on them. Rows go
// with their Fichiers rows (DeleteContentRows, called wherever a volume's files are deleted).
#pragma once

#include "core/db/DbError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace korvane::db {

class Connection;
class Database;

using ContentHash = std::array<std::uint8_t, 16>;

struct ArchiveMember {
    qint32 ficId = 0;
    QString path;       // inside the archive, '/' separators, no leading or trailing '/'
    qint64 size = -1;   // -1 when the archive does not say
    QDateTime dateTime; // invalid when the archive does not say
    bool directory = false;
};

// Creates the tables that are asked for and are missing (inside the caller's transaction).
bool EnsureChecksumTable(Connection &c, DbError *error = nullptr);
bool EnsureArchiveMemberTable(Connection &c, DbError *error = nullptr);
bool HasContentTable(Connection &c, const char *table);

// Removes the rows of every file of volume volId; before its Fichiers rows go.
bool DeleteContentRows(Connection &c, qint32 volId, DbError *error = nullptr);
// Removes rows above the highest FicID of Fichiers: left by a build that deleted a volume
// without them, they would otherwise describe the next files recorded under those FicIDs.
bool DeleteStrayContentRows(Connection &c, DbError *error = nullptr);

// Writers for one recording; the statements are prepared once.
class ContentWriter {
public:
    explicit ContentWriter(Connection &c);
    ~ContentWriter();
    bool checksum(qint32 ficId, const ContentHash &hash, DbError *error = nullptr);
    bool member(const ArchiveMember &m, DbError *error = nullptr);
    // The same as member() for each of `count` members in turn, with fewer statements.
    bool members(const ArchiveMember *first, size_t count, DbError *error = nullptr);

private:
    struct Statements;
    Connection &m_c;
    std::unique_ptr<Statements> m_st;
};

std::optional<ContentHash> ReadChecksum(Connection &c, qint32 ficId, DbError *error = nullptr);
// Every member of the archive recorded as ficId, in the order they were listed.
QList<ArchiveMember> ReadArchiveMembers(Connection &c, qint32 ficId, DbError *error = nullptr);
// Whether ficId has members recorded (the browser's test for "can be opened").
bool HasArchiveMembers(Connection &c, qint32 ficId);

// 32 lower-case hex digits, as the property sheet and korvane-cli show a checksum.
QString hashText(const ContentHash &hash);
QByteArray hashBytes(const ContentHash &hash);
std::optional<ContentHash> hashFromBytes(const QByteArray &bytes);

} // namespace korvane::db
