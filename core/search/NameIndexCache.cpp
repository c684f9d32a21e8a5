#include "core/search/NameIndexCache.h"

#include "core/db/Database.h"
#include "core/search/NameIndex.h"

#include <sqlite3.h>

namespace korvane::search {

struct NameIndexCache::Entry {
    const db::Database *database = nullptr;
    sqlite3 *handle = nullptr;
    qint64 changes = -1;
    std::shared_ptr<const NameIndex> index;
};

NameIndexCache::NameIndexCache() : m_entry(std::make_unique<Entry>()) {}
NameIndexCache::~NameIndexCache() = default;

void NameIndexCache::clear()
{
    *m_entry = Entry{};
    m_lastSource = Source::None;
}

std::shared_ptr<const NameIndex> NameIndexCache::indexFor(db::Database &database, Progress *progress,
                                                          db::DbError *error)
{
    db::clear(error);
    m_lastSource = Source::None;
    bool journaled = false;
    const auto stamp = readStamp(database, &journaled, error);
    if (!stamp)
        return nullptr;
    db::Connection &c = database.connection();
    sqlite3 *handle = c.handle();
    const qint64 changes = sqlite3_total_changes64(handle);
    if (c.inTransaction()) {
        auto index = NameIndex::build(c, *stamp, progress, error);
        m_lastSource = index ? Source::Built : Source::None;
        return index;
    }
    Entry &e = *m_entry;
    if (e.index && e.database == &database && e.handle == handle && e.changes == changes
        && e.index->stamp() == *stamp) {
        m_lastSource = Source::Held;
        return e.index;
    }
    e = Entry{};
    const QString companion = NameIndex::companionPath(database.path());
    std::shared_ptr<const NameIndex> index;
    if (m_useCompanion && journaled) {
        index = NameIndex::load(companion, *stamp);
        if (index)
            m_lastSource = Source::Companion;
    }
    if (!index) {
        index = NameIndex::build(c, *stamp, progress, error);
        if (!index)
            return nullptr;
        m_lastSource = Source::Built;
        if (m_useCompanion && journaled && changes == 0)
            index->save(companion); // a cache: failing to write it costs only time
    }
    e = Entry{&database, handle, changes, index};
    return index;
}

} // namespace korvane::search
