// DbError: why a catalogue operation failed, for the caller to act on and the window to show.
//
// Every routine of the data layer reports failure through its result (false, nullopt, an
// empty statement) and, when the caller passes a DbError*, fills it. Nothing here shows a
// message: `message` is a text ready for the window (the engine's own text for engine
// errors, the string table's text where the program has one).
#pragma once

#include <QString>
#include <utility>

namespace korvane::db {

struct DbError {
    enum Code {
        None,
        NotFound,         // the file, record or stored query does not exist
        NotADatabase,     // not a catalogue: not SQLite, damaged, or no Fichiers table
        Locked,           // held by another connection or program
        VersionTooRecent, // VerVdb is not 1; message is text 15
        InvalidArgument,  // a bad key, parameter, pattern or value
        SameFile,         // the target is the catalogue that is open
        Renumbering,      // the file opened, but giving VolID 0 a number of its own failed
        Cancelled,
        Io,
        Engine,       // any other error reported by SQLite
        ReadOnly,     // the file (or its folder) cannot be written by this user
        DiskFull,     // the disk holding the file or its journal is full
        NotRegular,   // the file or one of its companions (-journal, -wal, -shm) is no regular file
        Refused,      // the file's schema holds code the program does not run (a trigger, a view...)
        ForeignQuery, // a stored query's text is not the program's
    };

    DbError() = default;
    DbError(Code c, QString text, int engine = 0, QString about = {})
        : code(c), message(std::move(text)), engineCode(engine), subject(std::move(about))
    {
    }

    Code code = None;
    QString message;
    int engineCode = 0; // SQLite's extended result code, 0 when the error is not the engine's
    QString subject;    // what NotRegular and Refused name: a companion file, a query, a trigger

    explicit operator bool() const { return code != None; }
};

// Fills *error (when given) and returns false, so that failures read `return fail(...)`.
inline bool fail(DbError *error, DbError::Code code, const QString &message, int engineCode = 0,
                 const QString &subject = {})
{
    if (error)
        *error = DbError{code, message, engineCode, subject};
    return false;
}

inline void clear(DbError *error)
{
    if (error)
        *error = DbError{};
}

} // namespace korvane::db
