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
// After a commit the file holds exactly the indexes it had; a rollback restores them with
// everything else. If they cannot be dropped (another statement is still reading), the
// inserter quietly maintains them instead. Deletes of the same transaction made while the
// indexes are gone scan the whole table: that pays only when they take a large part of it.
#pragma once

#include "core/db/DbError.h"
#include "core/db/FileRecord.h"
#include "core/db/Statement.h"

namespace korvane::db {

class Transaction;

class FileInserter {
public:
    enum class Indexes { Maintain, RebuildOnCommit };

    explicit FileInserter(Transaction &tx, Indexes indexes = Indexes::Maintain, DbError *error = nullptr);

    bool isValid() const { return m_insert.isValid(); }
    bool rebuildsIndexes() const { return m_rebuilding; }

    // Writes one row (record.FicID is ignored) and returns its new FicID, or 0 on failure
    // (a text over 128 characters, a VolID without a Volumes row...). A failed row is not
    // written; the transaction stays usable.
    qint32 insert(const FileRecord &record, DbError *error = nullptr);
    // The same from the fields, the date already as its stored text: 19 characters (see
    // DateTimeValue.h), or nullptr for none. The disk scan's path, with no QDateTime per row.
    qint32 insert(const QString &name, bool directory, qint32 attribute, qint32 parent, qint32 volume, qint64 size,
                  const char *date, DbError *error = nullptr);
    qint64 inserted() const { return m_count; }

private:
    Transaction &m_tx;
    Statement m_insert;
    int m_name = 0, m_directory = 0, m_attribute = 0, m_parent = 0, m_volume = 0, m_size = 0, m_date = 0;
    bool m_rebuilding = false;
    qint64 m_count = 0;
};

} // namespace korvane::db
