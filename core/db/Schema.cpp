/*
 * Writes the catalogue's tables, indexes, query texts and version number into an open database,
 * and lifts the 32-bit limit on file sizes in an older one. Small functions produce the CHECK
 * clauses that go into the CREATE statements. Building runs those statements, stores the queries
 * and writes the version last, inside the caller's transaction. Widening opens its own transaction
 * and searches the stored table text for the exact clause of the 32-bit check, so a change in that
 * clause's wording would stop it from finding existing tables.
 */
#include "core/db/Schema.h"

#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"

#include <array>
#include <sqlite3.h>

namespace korvane::db {

namespace {

// Texts with PARAMETERS or DISTINCTROW must pass through translateQuery before SQLite can run
// them. Order matters: buildSchema numbers the entries from 1, so rqRep_GetRepFiles1Asc gets
// Position 1 and rqVol_GetNbFiles 34. Fewer entries than StoredQueryCount would still compile and
// leave null pointers at the end. As FicDirectory is -1 for a directory and 0 for a file,
// ascending order lists directories first.
constexpr std::array<StoredQuery, StoredQueryCount> kQueries{{
    {"rqRep_GetRepFiles1Asc", "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE "
                              "(Fichiers.FicIDParent=ID)  ORDER BY Fichiers.FicDirectory, Fichiers.FicShortName;  "},
    {"rqRep_GetRepFiles1Desc",
     "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.FicIDParent=ID)  ORDER BY "
     "Fichiers.FicDirectory DESC , Fichiers.FicShortName DESC;  "},
    {"rqRep_GetRepFiles2Asc", "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE "
                              "(Fichiers.FicIDParent=ID)  ORDER BY Fichiers.FicDirectory, Fichiers.FicAttribute;  "},
    {"rqRep_GetRepFiles2Desc",
     "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.FicIDParent=ID)  ORDER BY "
     "Fichiers.FicDirectory DESC , Fichiers.FicAttribute DESC;  "},
    {"rqRep_GetRepFiles3Asc", "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE "
                              "(Fichiers.FicIDParent=ID)  ORDER BY Fichiers.FicDirectory, Fichiers.FicSize;  "},
    {"rqRep_GetRepFiles3Desc",
     "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.FicIDParent=ID)  ORDER BY "
     "Fichiers.FicDirectory DESC , Fichiers.FicSize DESC;  "},
    {"rqRep_GetRepFiles4Asc", "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE "
                              "(Fichiers.FicIDParent=ID)  ORDER BY Fichiers.FicDateTime;  "},
    {"rqRep_GetRepFiles4Desc", "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE "
                               "(Fichiers.FicIDParent=ID)  ORDER BY Fichiers.FicDateTime DESC;  "},
    {"rqRep_GetRepRep", "PARAMETERS ParentID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE "
                        "(Fichiers.FicIDParent=ParentID) and  (Fichiers.FicDirectory=True);  "},
    {"rqRep_GetRootFiles1Asc",
     "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.VolID=[ID]) AND "
     "(Fichiers.FicIDParent=0)  ORDER BY Fichiers.FicDirectory, Fichiers.FicShortName;  "},
    {"rqRep_GetRootFiles1Desc",
     "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.VolID=[ID]) AND "
     "(Fichiers.FicIDParent=0)  ORDER BY Fichiers.FicDirectory DESC , Fichiers.FicShortName DESC;  "},
    {"rqRep_GetRootFiles2Asc",
     "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.VolID=[ID]) AND "
     "(Fichiers.FicIDParent=0)  ORDER BY Fichiers.FicDirectory, Fichiers.FicAttribute;  "},
    {"rqRep_GetRootFiles2Desc",
     "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.VolID=[ID]) AND "
     "(Fichiers.FicIDParent=0)  ORDER BY Fichiers.FicDirectory DESC , Fichiers.FicAttribute DESC;  "},
    {"rqRep_GetRootFiles3Asc", "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.VolID=[ID]) "
                               "AND (Fichiers.FicIDParent=0)  ORDER BY Fichiers.FicDirectory, Fichiers.FicSize;  "},
    {"rqRep_GetRootFiles3Desc",
     "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.VolID=[ID]) AND "
     "(Fichiers.FicIDParent=0)  ORDER BY Fichiers.FicDirectory DESC , Fichiers.FicSize DESC;  "},
    {"rqRep_GetRootFiles4Asc", "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.VolID=[ID]) "
                               "AND (Fichiers.FicIDParent=0)  ORDER BY Fichiers.FicDateTime;  "},
    {"rqRep_GetRootFiles4Desc", "PARAMETERS ID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE (Fichiers.VolID=[ID]) "
                                "AND (Fichiers.FicIDParent=0)  ORDER BY Fichiers.FicDateTime DESC;  "},
    {"rqRep_GetNbFiles", "Select count(*) from fichiers where ficDirectory=0"},
    {"rqRep_GetNbReps", "Select count(*) from fichiers where ficDirectory=-1"},
    {"rqVol_GetNbType", "Parameters VType Long; Select count(*) from Volumes  where VolType = VType"},
    {"rqVol_Delete",
     "PARAMETERS ParamVolID Long;  DELETE DISTINCTROW *  FROM Volumes  WHERE ((Volumes.VolID=[ParamVolID]));  "},
    {"rqVol_GetListe1Asc", "SELECT *  FROM Volumes  ORDER BY VolType, VolName;  "},
    {"rqVol_GetListe1desc", "SELECT *  FROM Volumes  ORDER BY VolType DESC , VolName DESC;  "},
    {"rqVol_GetListe2Asc", "SELECT *  FROM Volumes  ORDER BY VolTotalSize;  "},
    {"rqVol_GetListe2Desc", "SELECT *  FROM Volumes  ORDER BY VolTotalSize DESC;  "},
    {"rqVol_GetListe3Asc", "SELECT *  FROM Volumes  ORDER BY VolFreeSize;  "},
    {"rqVol_GetListe3Desc", "SELECT *  FROM Volumes  ORDER BY VolFreeSize DESC;  "},
    {"rqVol_GetListe4Asc", "SELECT *  FROM Volumes  ORDER BY VolLetterDrive, VolType, VolTotalSize, VolName;  "},
    {"rqVol_GetListe4Desc", "SELECT *  FROM Volumes  ORDER BY VolLetterDrive DESC , VolType, VolTotalSize, VolName;  "},
    {"rqVol_GetListe5Asc", "SELECT *  FROM Volumes  ORDER BY VolFileSystemName, VolType, VolTotalSize, VolName;  "},
    {"rqVol_GetListe5Desc",
     "SELECT *  FROM Volumes  ORDER BY VolFileSystemName DESC , VolType, VolTotalSize, VolName;  "},
    {"rqVol_GetRootDirectories",
     "PARAMETERS ParamVolID Long;  SELECT DISTINCTROW *  FROM Fichiers  WHERE ((Fichiers.FicDirectory=True) AND "
     "(Fichiers.VolID=[ParamVolID]) AND (Fichiers.FicIDParent=0))  ORDER BY Fichiers.FicShortName;  "},
    {"rqVol_IsInDatabase", "PARAMETERS ParamVolID Long;  SELECT DISTINCTROW Count(Volumes.VolID) AS CompteDeVolID  "
                           "FROM Volumes  WHERE ((Volumes.VolID=[ParamVolID]));  "},
    {"rqVol_GetNbFiles", "PARAMETERS ParamVolID Long; SELECT DISTINCTROW Count(Fichiers.VolID) AS Nombre From Fichiers "
                         "WHERE ((Fichiers.VolID=[ParamVolID]));"},
}};

// Range of a signed 32-bit field; NULL passes (the fields are not required unless stated).
QString int32Check(const char *f)
{
    // typeof is tested beside the range because an INTEGER column in SQLite still accepts other
    // types: 1.5 lies within the limits but is stored as real, so typeof is what refuses it.
    // widenFileSizes looks for this exact text in existing files.
    return QStringLiteral("CHECK (%1 IS NULL OR (typeof(%1) = 'integer' AND %1 BETWEEN -2147483648 AND 2147483647))")
        .arg(QLatin1String(f));
}

// A whole number of any size SQLite holds (64 bits); NULL passes.
QString int64Check(const char *f)
{
    return QStringLiteral("CHECK (%1 IS NULL OR typeof(%1) = 'integer')").arg(QLatin1String(f));
}

// The empty string passes, as does NULL. SQLite's length counts characters, not bytes, so an é
// counts once although UTF-8 stores it in two bytes.
QString textCheck(const char *f, int size)
{
    return QStringLiteral("CHECK (%1 IS NULL OR (typeof(%1) = 'text' AND length(%1) <= %2))")
        .arg(QLatin1String(f))
        .arg(size);
}

// Accepts NULL or 19 characters shaped like 2023-04-05 06:07:08; 2023-4-5 is refused. Each bracket
// limits one digit, without regard to the calendar. Fixed widths with the year first make text
// order equal time order, which the queries sorted on FicDateTime rely on.
QString dateCheck(const char *f)
{
    return QStringLiteral("CHECK (%1 IS NULL OR (typeof(%1) = 'text' AND %1 GLOB "
                          "'[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'))")
        .arg(QLatin1String(f));
}

} // namespace

std::span<const StoredQuery> storedQueries() { return kQueries; }

QStringList schemaStatements()
{
    QStringList s;
    // The foreign key names Volumes before that table exists, which SQLite accepts because it
    // looks up the parent when rows change, not here. The cascade to a volume's files works only
    // while foreign key enforcement is on for the connection. One arg call fills %1 to %6 in the
    // order of its arguments.
    s << QStringLiteral("CREATE TABLE Fichiers (\n"
                        "  FicID INTEGER CONSTRAINT PrimaryKey PRIMARY KEY CHECK (FicID BETWEEN 1 AND 2147483647),\n"
                        "  FicShortName TEXT %1,\n"
                        "  FicDirectory INTEGER DEFAULT 0 CHECK (FicDirectory IS NULL OR FicDirectory IN (-1, 0)),\n"
                        "  FicAttribute INTEGER DEFAULT 0 %2,\n"
                        "  FicIDParent INTEGER DEFAULT 0 %3,\n"
                        "  VolID INTEGER %4,\n"
                        "  FicSize INTEGER DEFAULT 0 %5,\n"
                        "  FicDateTime TEXT %6,\n"
                        "  CONSTRAINT Reference FOREIGN KEY (VolID) REFERENCES Volumes (VolID) ON UPDATE CASCADE ON "
                        "DELETE CASCADE\n"
                        ")")
             .arg(textCheck("FicShortName", 128), int32Check("FicAttribute"), int32Check("FicIDParent"),
                  int32Check("VolID"), int64Check("FicSize"), dateCheck("FicDateTime"));
    // The index on VolID also serves the cascade: without it, deleting a volume would scan the
    // whole of Fichiers for its rows.
    s << QStringLiteral("CREATE INDEX FicIDParent ON Fichiers (FicIDParent)")
      << QStringLiteral("CREATE INDEX FicDirectory ON Fichiers (FicDirectory)")
      << QStringLiteral("CREATE INDEX FicShortName ON Fichiers (FicShortName)")
      << QStringLiteral("CREATE INDEX VolID ON Fichiers (VolID)");
    // In a rowid table an INTEGER PRIMARY KEY would replace an inserted NULL with a new number;
    // WITHOUT ROWID prevents that, so a NULL VolID is refused. int32Check lets NULL through, which
    // leaves the refusal for VolType to NOT NULL as well.
    s << QStringLiteral(
             "CREATE TABLE Volumes (\n"
             "  VolID INTEGER NOT NULL %1,\n"
             "  VolName TEXT %2,\n"
             "  VolReelName TEXT %3,\n"
             "  VolDateInsertion TEXT %4,\n"
             "  VolType INTEGER NOT NULL %5,\n"
             "  VolTotalSize REAL NOT NULL CHECK (typeof(VolTotalSize) = 'real'),\n"
             "  VolFreeSize REAL NOT NULL CHECK (typeof(VolFreeSize) = 'real'),\n"
             "  VolLetterDrive TEXT NOT NULL CHECK (typeof(VolLetterDrive) = 'text' AND length(VolLetterDrive) = 1),\n"
             "  VolFileSystemName TEXT %6,\n"
             "  CONSTRAINT PrimaryKey PRIMARY KEY (VolID)\n"
             ") WITHOUT ROWID")
             .arg(int32Check("VolID"), textCheck("VolName", 50), textCheck("VolReelName", 50),
                  dateCheck("VolDateInsertion"), int32Check("VolType"), textCheck("VolFileSystemName", 50));
    // Value has no declared type, so SQLite stores what is bound without converting it. NOCASE on
    // the key makes names that differ only in ASCII case the same property.
    s << QStringLiteral("CREATE TABLE vdb_Properties (\n"
                        "  Name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,\n"
                        "  Type TEXT NOT NULL,\n"
                        "  Value\n"
                        ") WITHOUT ROWID");
    s << QStringLiteral("CREATE TABLE vdb_Queries (\n"
                        "  Position INTEGER PRIMARY KEY,\n"
                        "  Name TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
                        "  Sql TEXT NOT NULL\n"
                        ")");
    return s;
}

// Compares the whole name, so FICSHORTNAME matches but Volumes.VolName does not: a caller must
// strip the table prefix first. FicDateTime and VolDateInsertion are TEXT columns too but are left
// out, as their fixed form has no letters for a collation to act on.
bool isTextField(QStringView field)
{
    static const QStringList text{QStringLiteral("FicShortName"), QStringLiteral("VolName"),
                                  QStringLiteral("VolReelName"), QStringLiteral("VolLetterDrive"),
                                  QStringLiteral("VolFileSystemName")};
    return text.contains(field, Qt::CaseInsensitive);
}

bool setLongProperty(Connection &c, const QString &name, qint32 value, DbError *error)
{
    // REPLACE deletes the row whose Name is equal under the key's NOCASE collation before
    // inserting, so repeated calls leave one row, spelled as in the last call.
    Statement st = c.prepare(
        QStringLiteral("INSERT OR REPLACE INTO vdb_Properties (Name, Type, Value) VALUES (:name, 'Long', :value)"),
        error);
    if (!st.isValid())
        return false;
    st.bind(":name", name);
    st.bind(":value", qint64(value));
    if (!st.exec()) {
        if (error)
            *error = st.error();
        return false;
    }
    return true;
}

bool widenFileSizes(Connection &c, DbError *error)
{
    clear(error);
    const QString narrow = int32Check("FicSize"), wide = int64Check("FicSize");
    {
        // The enclosing braces finalize this statement before the transaction begins. instr gives
        // the 1-based position of the clause, or 0 when it is absent.
        Statement look = c.prepare(QStringLiteral("SELECT instr(sql, :narrow) FROM sqlite_schema "
                                                  "WHERE type = 'table' AND name = 'Fichiers' COLLATE NOCASE"),
                                   error);
        if (!look.isValid() || !look.bind(":narrow", narrow))
            return false;
        // No row means either an engine error, which is passed on, or a database without Fichiers,
        // where nothing needs widening and the result is true.
        if (!look.next()) {
            if (look.error() && error)
                *error = look.error();
            return !look.error();
        }
        if (look.int64(0) == 0)
            return true; // whole sizes already
    }
    // Dropping a CHECK changes no stored row, so the table's text may be rewritten in place;
    // defensive mode forbids that and comes back on whatever happens.
    sqlite3 *h = c.handle();
    // Defensive mode also blocks setting schema_version, so it must be off for the cookie as well
    // as for the table's text.
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    // Runs on each return below. Being declared before tx and the later statements, it is
    // destroyed after them, so defensive mode comes back once the transaction object is gone.
    struct Restore {
        Connection &c;
        ~Restore()
        {
            c.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
            sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        }
    } restore{c};
    Transaction tx(c, error);
    if (!tx.isActive())
        return false;
    Statement version = c.prepare(QStringLiteral("PRAGMA schema_version"), error);
    if (!version.isValid() || !version.next())
        return fail(error, DbError::Engine, version.error().message, version.error().engineCode);
    const qint64 cookie = version.int64(0);
    version = Statement();
    if (!c.exec(QStringLiteral("PRAGMA writable_schema = ON"), error))
        return false;
    // The clause names FicSize, so the 32-bit clauses of FicAttribute, FicIDParent and VolID do
    // not match and stay. What remains for FicSize is CHECK (FicSize IS NULL OR typeof(FicSize) =
    // 'integer'), which lets a size of 3000000000 in.
    Statement rewrite = c.prepare(QStringLiteral("UPDATE sqlite_schema SET sql = replace(sql, :narrow, :wide) "
                                                 "WHERE type = 'table' AND name = 'Fichiers' COLLATE NOCASE"),
                                  error);
    if (!rewrite.isValid() || !rewrite.bind(":narrow", narrow) || !rewrite.bind(":wide", wide))
        return false;
    if (!rewrite.exec()) {
        if (error)
            *error = rewrite.error();
        return false;
    }
    rewrite = Statement();
    // A new schema cookie makes every connection, this one too, read the changed text.
    if (!c.exec(QStringLiteral("PRAGMA schema_version = %1").arg(cookie + 1), error)
        || !c.exec(QStringLiteral("PRAGMA writable_schema = OFF"), error))
        return false;
    return tx.commit(error);
}

// The first failure stops the work and leaves the earlier steps done, so undoing them is up to the
// caller's transaction.
bool buildSchema(Connection &c, DbError *error)
{
    if (!c.exec(QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId), error))
        return false;
    for (const QString &sql : schemaStatements()) {
        if (!c.exec(sql, error))
            return false;
    }
    Statement ins = c.prepare(
        QStringLiteral("INSERT INTO vdb_Queries (Position, Name, Sql) VALUES (:pos, :name, :sql)"), error);
    if (!ins.isValid())
        return false;
    int pos = 0;
    for (const StoredQuery &q : kQueries) {
        // SQLite refuses to bind to a statement that has run until it is reset, and next() would
        // not step it again while m_done is set.
        ins.reset();
        ins.bind(":pos", ++pos);
        ins.bind(":name", QString::fromLatin1(q.name));
        ins.bind(":sql", QString::fromLatin1(q.text));
        // A failed bind above leaves its error in the statement, which makes exec() return false,
        // so the binds need no tests of their own.
        if (!ins.exec()) {
            if (error)
                *error = ins.error();
            return false;
        }
    }
    // Written last, so the version is stored only when the tables and queries have succeeded.
    return setLongProperty(c, QString::fromLatin1(VersionProperty), FormatVersion, error);
}

} // namespace korvane::db
