// DbCatalogue: the browser's catalogue source on the catalogue data layer.
//
// A DbCatalogueSource reads one open db::Database, which must outlive it; the database
// errors it meets are thrown as CatalogueError.
#pragma once

#include "core/catalogue/CatalogueSource.h"

namespace korvane::db {
class Database;
}

namespace korvane {

class DbCatalogueSource final : public CatalogueSource {
public:
    explicit DbCatalogueSource(db::Database &database) : m_db(database) {}
    std::vector<VolumeRow> volumes(const QString &query) override;
    std::vector<EntryRow> entries(const QString &query, const QString &param, qint32 value) override;
    std::vector<std::vector<EntryRow>> subFolders(const std::vector<qint32> &parents) override;
    EntryList listing(const QString &query, const QString &param, qint32 value) override;
    // A load reads this source's database: it must not outlive the source.
    std::unique_ptr<ListingLoad> startListing(const QString &query, const QString &param, qint32 value, size_t headRows,
                                              const std::function<void()> &whileReading = {}) override;
    bool orderAs(const QString &query, EntryList &rows) override;
    std::optional<EntryLink> entry(qint32 ficId) override;
    QString driveLetter(qint32 volId) override;

private:
    db::Database &m_db;
};

} // namespace korvane
