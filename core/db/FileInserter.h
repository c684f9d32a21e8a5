// FileInserter: the fast path that writes Fichiers rows, for the disk scan.
//
// Lives inside a Transaction and must not outlive it. Typical use, recording one disk:
//     Transaction tx(db.connection(), &err);
//     DeleteVolumeRows(db, volId, &err);           // a disk recorded again replaces its rows
//     InsertVolumeRow(db, volume, &err);           // the volume before its files (relation)
//     FileInserter files(tx, FileInserter::Indexes::RebuildOnCommit, &err);
//     qint32 id = files.insert(record, &err);      // for each entry; id is the new FicID
//     tx.commit(&err);                             // or let tx go: everything rolls back
//
// Indexes::Maintain updates the four secondary indexes of Fichiers row by row.
// Indexes::RebuildOnCommit drops them inside the transaction and builds them again just
// before it commits (a commit hook), which is much faster for a large load into a small
// file but re-sorts the whole table: use it when the load is large next to the file.
// The builds set their own page cache and sort threads and give the connection back its own.
// After a commit the file holds exactly the indexes it had; a rollback restores them with
// everything else. If they cannot be dropped (another statement is still reading), the
// inserter quietly maintains them instead. Deletes of the same transaction made while the
// indexes are gone scan the whole table: that pays only when they take a large part of it.
//
// Queued rows are checked here against the table's CHECKs, which the engine is told to skip
// for them (it would evaluate seven per row, the GLOB on the date among them): from the first
// queue() to flush() the connection compiles statements without CHECKs, so between the two
// only this inserter may write. insert() and flush() turn them back on.
//
// On a connection whose foreign keys are off (ForeignKeysOff, for a whole recording) the
// inserter enforces the rows' reference to Volumes itself: a row whose VolID has no Volumes
// row fails as the engine would fail it, and commit fails if a volume the rows name went
// meanwhile. Its statements then cannot fail halfway for a constraint, so the engine keeps no
// statement journal for them (with the indexes kept, a batch would copy there every index
// page it touches). A batch that fails in the engine all the same (a full disk) may leave part
// of itself: the caller rolls back, as it does for any failed batch.
#pragma once

#include "core/db/DbError.h"
#include "core/db/FileRecord.h"
#include "core/db/Statement.h"

#include <QString>
#include <memory>
#include <vector>

namespace korvane::db {

class Connection;
class Transaction;

// Turns the connection's foreign keys off while it lives, when no transaction is open (the
// engine ignores the switch inside one) and they were on; gives them back when it goes.
// Declare it before the transaction it is for, so that it outlives it.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(Connection &connection);
    ~ForeignKeysOff();
    ForeignKeysOff(const ForeignKeysOff &) = delete;
    ForeignKeysOff &operator=(const ForeignKeysOff &) = delete;
    // True when this guard turned them off: no cascade, no reference check by the engine.
    bool isOff() const { return m_off; }

private:
    Connection &m_connection;
    bool m_off = false;
};

class FileInserter {
public:
    enum class Indexes { Maintain, RebuildOnCommit };

    explicit FileInserter(Transaction &tx, Indexes indexes = Indexes::Maintain, DbError *error = nullptr);
    ~FileInserter();
    FileInserter(const FileInserter &) = delete;
    FileInserter &operator=(const FileInserter &) = delete;

    bool isValid() const { return m_insert.isValid(); }
    bool rebuildsIndexes() const { return m_rebuilding; }
    // The engine enforces no foreign key on this connection: the inserter checks VolID itself.
    bool checksReferences() const { return m_ownReferences; }

    // Writes one row (record.FicID is ignored) and returns its new FicID, or 0 on failure
    // (a text over 128 characters, a VolID without a Volumes row...). A failed row is not
    // written; the transaction stays usable.
    qint32 insert(const FileRecord &record, DbError *error = nullptr);
    // The same from the fields, the date already as its stored text: 19 characters (see
    // DateTimeValue.h), or nullptr for none. The disk scan's path, with no QDateTime per row.
    qint32 insert(const QString &name, bool directory, qint32 attribute, qint32 parent, qint32 volume, qint64 size,
                  const char *date, DbError *error = nullptr);
    qint64 inserted() const { return m_count; }

    // The same, written later: rows are queued and go kQueued at a time in one statement, so
    // the engine's cost per statement is paid once per batch. Returns the FicID the row will
    // have (the next after the largest in the table, as insert() gives), or 0 when an
    // earlier batch failed. flush() writes what is queued; call it before the transaction
    // commits and before anything else writes in the transaction. A row the table's CHECKs
    // refuse fails its batch as the engine would: none of the batch is written.
    qint32 queue(const QString &name, bool directory, qint32 attribute, qint32 parent, qint32 volume, qint64 size,
                 const char *date, DbError *error = nullptr);
    bool flush(DbError *error = nullptr);
    static constexpr int kQueued = 64;

private:
    struct Queued {
        QString name;
        bool directory;
        qint32 attribute, parent, volume;
        qint64 size;
        bool hasDate;
        char date[19];
    };
    bool write(Statement &st, std::size_t from, std::size_t count, DbError *error);
    bool writeQueued(DbError *error);
    const char *refusedColumn(qint64 id, const QString &name, const char *date);
    bool setChecks(bool on, DbError *error);
    bool volumeExists(qint32 volume, DbError *error);

    Transaction &m_tx;
    Statement m_insert;
    Statement m_batch, m_one; // with FicID given, for a whole batch and for the rest
    std::vector<Queued> m_queue;
    qint64 m_nextId = 0;
    bool m_broken = false;
    bool m_unchecked = false;        // the engine skips CHECKs: this inserter checks its rows itself
    const char *m_refused = nullptr; // the column whose CHECK a queued row of the batch fails
    int m_name = 0, m_directory = 0, m_attribute = 0, m_parent = 0, m_volume = 0, m_size = 0, m_date = 0;
    bool m_rebuilding = false;
    bool m_ownReferences = false;
    bool m_orphan = false; // a queued row of the batch names no volume
    Statement m_volumeLookup;
    std::shared_ptr<std::vector<qint32>> m_volumes; // the volumes rows were written for
    qint64 m_count = 0;
    // A batch's ASCII names as bytes, which a UTF-8 file stores as they are: bound as UTF-16,
    // the engine would convert each one in memory of its own.
    std::vector<char> m_ascii;
};

} // namespace korvane::db
