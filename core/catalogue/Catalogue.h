// Catalogue: the catalogue file the program has open, the file commands on it, and the
// changes made to its volumes, told to whoever follows them.
//
// At most one file is open; the Catalogue owns its db::Database from the open to the close
// (or to its own end). open/create/compact/close are the browser's file commands
// (CatalogueFiles): the sources open hands out read the open database and are valid until
// the next open or close, which the browser window respects by replacing its source at once.
// The version message of a file too recent is shown there, through the prompt, before the
// window's own open-failure message; openFile and closeFile are the same without any
// message, for the callers that report on their own (korvane-cli, tests).
//
// Volumes are recorded, renamed and deleted through this object only: each method writes
// the database and, once the write has succeeded, emits what changed, so the browser's
// tree and list and the property sheets follow the file as QDirStat's models follow their
// tree. Reads may go to database() directly. Main thread only.
#pragma once

#include "core/catalogue/CatalogueSource.h"
#include "core/db/DbError.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace korvane::db {
class Database;
}

namespace korvane {

class UserPrompt;

class Catalogue final : public QObject, public CatalogueFiles {
    Q_OBJECT
public:
    // `prompt` (borrowed; it outlives the catalogue) shows the version message.
    explicit Catalogue(UserPrompt &prompt, QObject *parent = nullptr);
    ~Catalogue() override;

    // The window that owns the version message box (may be null).
    void setMessageParent(QObject *parent) { m_parent = parent; }

    std::unique_ptr<CatalogueSource> open(const QString &path) override;
    bool create(const QString &path) override;
    bool compact() override;
    void close() override;
    QString lastFailureReason() const override;

    // The file routines on the open file (Database.h), without messages. A file opened with
    // only its renumbering failed is open, and openFile answers false with Renumbering.
    bool openFile(const QString &path, db::DbError *error = nullptr);
    // The same for a caller that only reads the file (db::OpenDatabaseFileToRead): other
    // readers may share it while it is open; database() then refuses writes (ReadOnly).
    bool openFileToRead(const QString &path, db::DbError *error = nullptr);
    bool closeFile(db::DbError *error = nullptr);
    bool createFile(const QString &path, db::DbError *error = nullptr);

    // The open catalogue, or nullptr.
    db::Database *database() const { return m_db.get(); }

    // Runs `record`, which writes volume `volId` into the open database (replacing any volume
    // of that number) and answers whether it did; then emits volumeAdded or volumeReplaced
    // with the description and type as stored. False when nothing is open or `record` failed.
    bool recordVolume(qint32 volId, const std::function<bool(db::Database &)> &record);
    // The writes below refuse (ReadOnly) a file this user cannot write, before touching it.
    // Sets a volume's description; NotFound when there is no such volume.
    bool renameVolume(qint32 volId, const QString &description, db::DbError *error = nullptr);
    // Deletes a volume with all its files (a volume that is not there is no failure).
    bool deleteVolume(qint32 volId, db::DbError *error = nullptr);

signals:
    void opened(const QString &path);
    void closed();
    void volumeAdded(qint32 volId, const QString &description, int type);
    void volumeReplaced(qint32 volId, const QString &description, int type);
    void volumeRenamed(qint32 volId, const QString &description);
    void volumeDeleted(qint32 volId);

private:
    bool noFile(db::DbError *error) const;
    bool openWith(bool toRead, const QString &path, db::DbError *error);

    UserPrompt &m_prompt;
    QPointer<QObject> m_parent;
    std::unique_ptr<db::Database> m_db;
    db::DbError m_lastError; // of the last open, create or compact
};

} // namespace korvane
