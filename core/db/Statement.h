// Statement: a prepared SQLite statement with named parameters and forward row reading.
//
// Obtained from Connection::prepare (or Database::openQuery for stored queries); moves but
// does not copy. Parameters are bound by name (":ID"); text is copied on binding, and a
// null QString binds "" (the program's texts are never NULL: use bindNull for NULL). A
// bool binds the format's -1/0, a QDateTime the stored date-time text. Reading:
//     while (st.next()) use(st.int64(0), st.text("FicShortName"));
//     if (st.error()) report(st.error());
// next() streams one row at a time; nothing is materialised unless fetchAll() is asked for.
// Column accessors are valid only while next() last returned true. A statement must not
// outlive its connection's close(): it is then finalized and only reports errors.
#pragma once

#include "core/db/DbError.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3_stmt;

namespace korvane::db {

class Connection;

class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    sqlite3_stmt *handle() const { return m_stmt; }

    // Binding. `name` carries its prefix (":ID"). False (and error() set) for an unknown name.
    int parameterIndex(const char *name) const;
    bool bind(const char *name, qint64 value);
    bool bind(const char *name, int value) { return bind(name, qint64(value)); }
    bool bind(const char *name, double value);
    bool bind(const char *name, const QString &value);
    bool bind(const char *name, const QVariant &value); // null/invalid QVariant binds NULL
    bool bindNull(const char *name);
    bool bindAt(int index, const QVariant &value);
    bool clearBindings();

    // Steps to the next row: true when a row is there; false at the end or on an error.
    bool next();
    // Runs to completion (action statements): true when the statement finished.
    bool exec();
    // Back to before the first row, bindings kept.
    bool reset();
    bool atEnd() const { return m_done; }
    const DbError &error() const { return m_error; }

    int columnCount() const;
    QString columnName(int column) const;
    // Index of a result column by name, without regard to case; -1 when absent.
    int columnIndex(QStringView name) const;

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The stored bytes of a text value, valid until the next step or another read of the same
    // column as text; empty for NULL. Read it before text() to see the bytes as stored.
    QByteArrayView textBytes(int column) const;
    // The value as the sqlite3 shell shows it: integers and reals in SQLite's own rendering,
    // text as stored, "" for NULL.
    QString displayText(int column) const;
    QVariant value(int column) const;     // null QVariant for NULL
    QDateTime dateTime(int column) const; // see DateTimeValue.h; invalid for NULL

    bool isNull(QStringView name) const { return isNull(columnIndex(name)); }
    qint64 int64(QStringView name) const { return int64(columnIndex(name)); }
    double real(QStringView name) const { return real(columnIndex(name)); }
    QString text(QStringView name) const { return text(columnIndex(name)); }
    QVariant value(QStringView name) const { return value(columnIndex(name)); }
    QDateTime dateTime(QStringView name) const { return dateTime(columnIndex(name)); }

    // Reads the remaining rows into memory, for the few callers that want them all.
    QList<QVariantList> fetchAll();

private:
    friend class Connection;
    Statement(Connection *connection, sqlite3_stmt *stmt);
    void finalize();
    bool stepFailed(int rc);
    bool checkColumn(int column) const;

    Connection *m_connection = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    DbError m_error;
    bool m_done = false;
    mutable QStringList m_names; // column names, read on the first lookup by name
};

} // namespace korvane::db
