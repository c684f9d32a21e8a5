// Catalogue: the catalogue file the program has open, and the file commands on it.
//
// At most one file is open; the Catalogue owns its db::Database from the open to the close
// (or to its own end). open/create/compact/close are the browser's file commands
// (CatalogueFiles): the sources open hands out read the open database and are valid until
// the next open or close, which the browser window respects by replacing its source at once.
// The version message of a file too recent is shown there, through the prompt, before the
// window's own open-failure message; openFile and closeFile are the same without any
// message, for the callers that report on their own (korvane-cli, tests). Main thread only.
#pragma once

#include "core/catalogue/CatalogueSource.h"
#include "core/db/DbError.h"

#include <QPointer>
#include <memory>

namespace korvane::db {
class Database;
}

namespace korvane {

class UserPrompt;

class Catalogue final : public CatalogueFiles {
public:
    // `prompt` (borrowed; it outlives the catalogue) shows the version message.
    explicit Catalogue(UserPrompt &prompt);
    ~Catalogue() override;
    Catalogue(const Catalogue &) = delete;
    Catalogue &operator=(const Catalogue &) = delete;

    // The window that owns the version message box (may be null).
    void setMessageParent(QObject *parent) { m_parent = parent; }

    std::unique_ptr<CatalogueSource> open(const QString &path) override;
    bool create(const QString &path) override;
    bool compact() override;
    void close() override;

    // The file routines on the open file (Database.h), without messages. A file opened with
    // only its renumbering failed is open, and openFile answers false with Renumbering.
    bool openFile(const QString &path, db::DbError *error = nullptr);
    bool closeFile(db::DbError *error = nullptr);
    bool createFile(const QString &path, db::DbError *error = nullptr);

    // The open catalogue, or nullptr.
    db::Database *database() const { return m_db.get(); }

private:
    UserPrompt &m_prompt;
    QPointer<QObject> m_parent;
    std::unique_ptr<db::Database> m_db;
};

} // namespace korvane
