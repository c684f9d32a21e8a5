// Transaction: rolls back unless committed.
//
//     Transaction tx(db.connection(), &err);
//     if (!tx.isActive()) return false;
//     ... statements ...
//     return tx.commit(&err);   // leaving the scope without commit() rolls back
//
// On a connection that is already inside a transaction it becomes a savepoint of it, so
// routines that need atomicity can open one whatever their caller did. Commit hooks run
// just before the commit (in the order added); a hook that fails makes commit() fail and
// roll everything back, so a hook can restore what must hold in the committed file (the
// bulk insert rebuilds its indexes that way). A failed commit always leaves the
// transaction rolled back. Must not outlive its connection.
#pragma once

#include "core/db/DbError.h"

#include <QString>
#include <functional>
#include <vector>

namespace korvane::db {

class Connection;

class Transaction {
public:
    explicit Transaction(Connection &connection, DbError *error = nullptr);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool isActive() const { return m_active; }
    bool isNested() const { return !m_savepoint.isEmpty(); }
    Connection &connection() const { return m_connection; }

    void onCommit(std::function<bool(DbError *)> hook) { m_hooks.push_back(std::move(hook)); }
    bool commit(DbError *error = nullptr);
    bool rollback(DbError *error = nullptr);

private:
    Connection &m_connection;
    QString m_savepoint; // empty for a top-level transaction
    bool m_active = false;
    std::vector<std::function<bool(DbError *)>> m_hooks;
};

} // namespace korvane::db
