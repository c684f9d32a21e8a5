// DbCatalogue: the browser's catalogue interfaces on the catalogue data layer.
//
// DbCatalogueFiles works on appState().CurrentDatabase through the file routines; the
// sources it hands out read that database and are valid until the next open or close,
// which the browser window respects by replacing its source at once. The version message
// of a file too recent is shown here, before the window's own open-failure message.
#pragma once

#include "core/catalogue/CatalogueSource.h"

class QObject;

namespace korvane::db {
class Database;
}

namespace korvane {

class DbCatalogueSource final : public CatalogueSource {
public:
    explicit DbCatalogueSource(db::Database &database) : m_db(database) {}
    std::vector<VolumeRow> volumes(const QString &query) override;
    std::vector<EntryRow> entries(const QString &query, const QString &param, qint32 value) override;
    std::optional<EntryLink> entry(qint32 ficId) override;
    QString driveLetter(qint32 volId) override;

private:
    db::Database &m_db;
};

class DbCatalogueFiles final : public CatalogueFiles {
public:
    // `messageParent` owns the version message box (may be null).
    explicit DbCatalogueFiles(QObject *messageParent = nullptr) : m_parent(messageParent) {}
    void setMessageParent(QObject *parent) { m_parent = parent; }
    std::unique_ptr<CatalogueSource> open(const QString &path) override;
    bool create(const QString &path) override;
    bool compact() override;
    void close() override;

private:
    QObject *m_parent;
};

} // namespace korvane
