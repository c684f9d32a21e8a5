#include "core/db/Transaction.h"

#include "core/db/Connection.h"

#include <atomic>

namespace korvane::db {

Transaction::Transaction(Connection &connection, DbError *error) : m_connection(connection)
{
    clear(error);
    if (m_connection.inTransaction()) {
        static std::atomic<int> counter{0};
        m_savepoint = QStringLiteral("korvane_sp%1").arg(++counter);
        m_active = m_connection.exec(QStringLiteral("SAVEPOINT ") + m_savepoint, error);
    } else {
        // IMMEDIATE takes the write lock now, so a busy file fails here and not at commit.
        m_active = m_connection.exec(QStringLiteral("BEGIN IMMEDIATE"), error);
    }
}

Transaction::~Transaction()
{
    if (m_active)
        rollback();
}

bool Transaction::commit(DbError *error)
{
    clear(error);
    if (!m_active)
        return fail(error, DbError::Engine, QStringLiteral("no transaction to commit"));
    for (auto &hook : m_hooks) {
        if (!hook(error)) {
            DbError ignored;
            rollback(&ignored);
            return false;
        }
    }
    const bool ok = m_connection.exec(isNested() ? QStringLiteral("RELEASE ") + m_savepoint : QStringLiteral("COMMIT"),
                                      error);
    if (!ok) {
        DbError ignored;
        rollback(&ignored);
        return false;
    }
    m_active = false;
    return true;
}

bool Transaction::rollback(DbError *error)
{
    clear(error);
    if (!m_active)
        return true;
    m_active = false;
    if (isNested())
        return m_connection.exec(
            QStringLiteral("ROLLBACK TO ") + m_savepoint + QStringLiteral("; RELEASE ") + m_savepoint, error);
    // The engine may already have rolled back on its own (a full disk, an I/O error).
    if (!m_connection.inTransaction())
        return true;
    return m_connection.exec(QStringLiteral("ROLLBACK"), error);
}

} // namespace korvane::db
