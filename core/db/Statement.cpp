/*
 * Wraps one prepared SQLite statement as a movable object that binds Qt values, steps through rows
 * and reads columns back as Qt types. The object owns the handle and registers its own address
 * with the connection, so a move has to register the new address. Callers bind, then call next()
 * until it returns false, or exec(), and must reset before binding again. As next() returns false
 * both at the end and on failure, the stored error tells the two apart.
 */
#include "core/db/Statement.h"

#include "core/db/Connection.h"
#include "core/db/DateTimeValue.h"

#include <sqlite3.h>

namespace korvane::db {

Statement::Statement(Connection *connection, sqlite3_stmt *stmt) : m_connection(connection), m_stmt(stmt)
{
    m_connection->attach(this);
}

Statement::~Statement() { finalize(); }

Statement::Statement(Statement &&other) noexcept { *this = std::move(other); }

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this == &other)
        return *this;
    finalize();
    m_connection = other.m_connection;
    m_stmt = other.m_stmt;
    // finalize() has just put its own error in m_error if a statement was held here; this copy
    // replaces it with the state of the moved one.
    m_error = other.m_error;
    m_done = other.m_done;
    m_names = std::move(other.m_names);
    if (m_connection && m_stmt) {
        m_connection->detach(&other);
        m_connection->attach(this);
    }
    // With both pointers null, the destructor of other neither finalizes the handle that now
    // belongs here nor detaches again.
    other.m_connection = nullptr;
    other.m_stmt = nullptr;
    return *this;
}

void Statement::finalize()
{
    // A second call finds both pointers null and changes nothing but m_done. The error set here
    // survives a later next(), which fills m_error only when it is empty.
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        m_error = DbError{DbError::Engine, QStringLiteral("the catalogue was closed"), SQLITE_MISUSE};
    }
    if (m_connection) {
        m_connection->detach(this);
        m_connection = nullptr;
    }
    m_done = true;
}

bool Statement::stepFailed(int rc)
{
    m_done = true;
    sqlite3 *db = sqlite3_db_handle(m_stmt);
    // The message is copied before the reset below, since the engine's text may change with later
    // calls on the connection.
    m_error = DbError{Connection::codeFor(rc), QString::fromUtf8(sqlite3_errmsg(db)), rc};
    // A failed statement must be reset before the connection can commit or roll back cleanly.
    sqlite3_reset(m_stmt);
    return false;
}

int Statement::parameterIndex(const char *name) const
{
    return m_stmt ? sqlite3_bind_parameter_index(m_stmt, name) : 0;
}

namespace {
// Success does not clear an earlier error: once a bind has failed, m_error stays set until
// reset(), and exec() reports it.
bool bound(Statement &st, int rc, DbError &err, sqlite3_stmt *stmt)
{
    (void)st;
    if (rc == SQLITE_OK)
        return true;
    err = DbError{Connection::codeFor(rc), QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt))), rc};
    return false;
}
} // namespace

bool Statement::bindAt(int index, const QVariant &v)
{
    if (!m_stmt || index <= 0) {
        m_error = DbError{DbError::InvalidArgument, QStringLiteral("no such parameter"), SQLITE_RANGE};
        return false;
    }
    int rc;
    // In Qt 6, isNull() no longer looks inside the contained value, so a null QString goes on to
    // the default case and is stored as empty text, not NULL.
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
            // True must be -1, as the CHECK on FicDirectory refuses 1.
            rc = sqlite3_bind_int64(m_stmt, index, v.toBool() ? -1 : 0); // the format's booleans
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong()); break;
        case QMetaType::ULongLong:
        case QMetaType::ULong: {
            // SQLite integers are signed, so 9223372036854775807 is bound as an integer, while
            // 9223372036854775808 becomes a double and may lose low digits above that.
            const quint64 u = v.toULongLong();
            rc = u > quint64(std::numeric_limits<qint64>::max()) ? sqlite3_bind_double(m_stmt, index, double(u))
                                                                 : sqlite3_bind_int64(m_stmt, index, qint64(u));
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: rc = sqlite3_bind_double(m_stmt, index, v.toDouble()); break;
        case QMetaType::QDateTime: {
            const QString s = toStoredDateTime(v.toDateTime());
            // The length is in bytes, two for each UTF-16 unit, so 19 characters give 38.
            // SQLITE_TRANSIENT makes SQLite copy the text, as s is gone before the statement is
            // stepped.
            rc = s.isNull() ? sqlite3_bind_null(m_stmt, index)
                            : sqlite3_bind_text16(m_stmt, index, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(m_stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // A null QString is "" here: the program's texts are never NULL.
            const QString s = v.toString();
            // The literal supplies a non-null pointer, since a null one would bind NULL.
            rc = s.isEmpty() ? sqlite3_bind_text(m_stmt, index, "", 0, SQLITE_STATIC)
                             : sqlite3_bind_text16(m_stmt, index, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    return bound(*this, rc, m_error, m_stmt);
}

bool Statement::bind(const char *name, const QVariant &value)
{
    const int i = parameterIndex(name);
    if (i <= 0) {
        m_error = DbError{DbError::InvalidArgument, QStringLiteral("no parameter %1").arg(QString::fromUtf8(name)),
                          SQLITE_RANGE};
        return false;
    }
    return bindAt(i, value);
}

bool Statement::bind(const char *name, qint64 value) { return bind(name, QVariant::fromValue(value)); }
bool Statement::bind(const char *name, double value) { return bind(name, QVariant(value)); }
bool Statement::bind(const char *name, const QString &value) { return bind(name, QVariant(value)); }
bool Statement::bindNull(const char *name) { return bind(name, QVariant()); }

// Separate from reset(), which keeps the bound values.
bool Statement::clearBindings() { return m_stmt && sqlite3_clear_bindings(m_stmt) == SQLITE_OK; }

bool Statement::next()
{
    if (!m_stmt) {
        if (!m_error)
            m_error = DbError{DbError::Engine, QStringLiteral("statement not prepared"), SQLITE_MISUSE};
        return false;
    }
    // SQLite would start a finished statement afresh on another step, so without this test an
    // extra call could run an INSERT twice.
    if (m_done)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        m_done = true;
        return false;
    }
    return stepFailed(rc);
}

// Rows are read and dropped. On a statement already finished nothing runs and the result is still
// true unless an error is stored, so call reset() before running it again.
bool Statement::exec()
{
    while (next()) {
    }
    return m_stmt && !m_error;
}

bool Statement::reset()
{
    if (!m_stmt)
        return false;
    m_done = false;
    m_error = {};
    // sqlite3_reset repeats the error of a failed last step, but stepFailed() has already reset
    // after such a step.
    return sqlite3_reset(m_stmt) == SQLITE_OK;
}

int Statement::columnCount() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

QString Statement::columnName(int column) const
{
    if (!m_stmt || column < 0 || column >= columnCount())
        return {};
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int Statement::columnIndex(QStringView name) const
{
    // The names are read once and kept across reset(). With duplicate names the leftmost match
    // wins, and an exact match beats an earlier one that differs in case.
    if (m_names.isEmpty()) {
        const int n = columnCount();
        for (int i = 0; i < n; ++i)
            m_names << QString::fromUtf8(sqlite3_column_name(m_stmt, i));
    }
    // Readers ask by the stored spelling nearly always: try that before the case-blind match.
    for (int i = 0; i < m_names.size(); ++i) {
        if (name == m_names.at(i))
            return i;
    }
    for (int i = 0; i < m_names.size(); ++i) {
        if (name.compare(m_names.at(i), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// sqlite3_data_count is 0 unless the statement stands on a row, so reads before next() or after
// the end give the empty defaults.
bool Statement::checkColumn(int column) const { return m_stmt && column >= 0 && column < sqlite3_data_count(m_stmt); }

bool Statement::isNull(int column) const
{
    return !checkColumn(column) || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Statement::int64(int column) const { return checkColumn(column) ? sqlite3_column_int64(m_stmt, column) : 0; }

double Statement::real(int column) const { return checkColumn(column) ? sqlite3_column_double(m_stmt, column) : 0.0; }

// The view points into SQLite's memory, so it must be used before the next step, reset or
// finalize, and before text() converts the same column to UTF-16.
QByteArrayView Statement::textBytes(int column) const
{
    if (!checkColumn(column) || sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return {};
    const auto *u = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return u ? QByteArrayView(u, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}

QString Statement::text(int column) const
{
    if (!checkColumn(column))
        return {};
    const int type = sqlite3_column_type(m_stmt, column);
    if (type == SQLITE_NULL)
        return {};
    // Most names and every date are ASCII, which needs no conversion by the engine (its
    // UTF-16 copy costs an allocation and a pass per value). Other text goes through the
    // engine's conversion, so that bytes which are not UTF-8 read as they always have.
    if (type == SQLITE_TEXT) {
        const auto *u = sqlite3_column_text(m_stmt, column);
        const int n = sqlite3_column_bytes(m_stmt, column);
        if (!u)
            return QStringLiteral("");
        // "Photos" passes the scan with i equal to n at 6 and is copied directly; "Été" stops at
        // its first byte, 0xC3, and takes the UTF-16 path, where 6 bytes make 3 characters.
        int i = 0;
        while (i < n && u[i] < 0x80)
            ++i;
        if (i == n)
            return QString::fromLatin1(reinterpret_cast<const char *>(u), n);
    }
    const auto *p = static_cast<const char16_t *>(sqlite3_column_text16(m_stmt, column));
    const int bytes = sqlite3_column_bytes16(m_stmt, column);
    return p ? QString(reinterpret_cast<const QChar *>(p), bytes / 2) : QStringLiteral("");
}

QString Statement::displayText(int column) const
{
    if (!checkColumn(column) || sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return QStringLiteral("");
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column));
}

// The stored type decides, not the declared one: a bool bound as true comes back as the integer
// -1, and a date as its text.
QVariant Statement::value(int column) const
{
    if (!checkColumn(column))
        return {};
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER: return QVariant::fromValue<qint64>(sqlite3_column_int64(m_stmt, column));
    case SQLITE_FLOAT: return sqlite3_column_double(m_stmt, column);
    case SQLITE_TEXT: return text(column);
    case SQLITE_BLOB: {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(p, sqlite3_column_bytes(m_stmt, column));
    }
    default: return {};
    }
}

QDateTime Statement::dateTime(int column) const
{
    if (isNull(column))
        return {};
    return fromStoredDateTime(text(column));
}

// Starts at the current position, so rows already stepped over are missing. A failure midway
// returns the rows read so far, and only the stored error shows that the list is incomplete.
QList<QVariantList> Statement::fetchAll()
{
    QList<QVariantList> rows;
    const int n = columnCount();
    while (next()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << value(i);
        rows << row;
    }
    return rows;
}

} // namespace korvane::db
