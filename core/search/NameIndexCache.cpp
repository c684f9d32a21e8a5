// The name index of the open catalogue, kept fresh: see NameIndexCache.h.
#include "core/search/NameIndexCache.h"

#include "core/common/Texts.h"
#include "core/db/Database.h"
#include "core/search/NameIndex.h"

#include <QDir>
#include <sqlite3.h>

namespace korvane::search {

namespace {

// Only the states that replaceable() rejects have a text; indexFor asks for one only after that
// test, so the empty default is not reached from there.
QString refusal(NameIndex::Companion state)
{
    switch (state) {
    case NameIndex::Companion::Link: return LoadText(text::NameIndexIsLink);
    case NameIndex::Companion::Special: return LoadText(text::NameIndexNotRegular);
    case NameIndex::Companion::Foreign: return LoadText(text::NameIndexForeign);
    default: return {};
    }
}

} // namespace

// What the held index was built under. The two pointers are only compared, never followed.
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
    m_lastWarning.clear();
}

std::shared_ptr<const NameIndex> NameIndexCache::indexFor(db::Database &database, Progress *progress,
                                                          db::DbError *error)
{
    db::clear(error);
    m_lastSource = Source::None;
    m_lastWarning.clear();
    bool journaled = false;
    const auto stamp = readStamp(database, &journaled, error);
    if (!stamp)
        return nullptr;
    db::Connection &c = database.connection();
    sqlite3 *handle = c.handle();
    // Taken before any row is read, like the stamp: rows changed through this connection while a
    // build yields to progress make the next call's count differ, so that index is not reused.
    const qint64 changes = sqlite3_total_changes64(handle);
    // Built through the connection itself, since side readers would not see its uncommitted rows.
    // Returning here leaves the held entry as it was.
    if (c.inTransaction()) {
        auto index = NameIndex::build(c, *stamp, progress, error);
        m_lastSource = index ? Source::Built : Source::None;
        return index;
    }
    Entry &e = *m_entry;
    // A page of the companion failed its check: the file is built again, not read again.
    const bool damaged = e.index && e.index->damaged();
    if (e.index && !damaged && e.database == &database && e.handle == handle && e.changes == changes
        && e.index->stamp() == *stamp) {
        m_lastSource = Source::Held;
        return e.index;
    }
    // Emptied before the build, so a cancelled or failed one leaves nothing held and the next call
    // starts afresh.
    e = Entry{};
    const QString companion = NameIndex::companionPath(database.path());
    std::shared_ptr<const NameIndex> index;
    // After one changed row the count is 1: a companion may still be read, but none is written.
    bool writable = m_useCompanion && journaled && changes == 0;
    auto refuse = [&](NameIndex::Companion state) {
        writable = false;
        m_lastWarning = LoadText(text::NameIndexIgnored).arg(QDir::toNativeSeparators(companion), refusal(state));
        qWarning("%s", qPrintable(m_lastWarning));
    };
    // open checks only the header and page table of a large file, so it could accept again the one
    // whose page just failed.
    if (m_useCompanion && journaled && !damaged) {
        NameIndex::Companion state = NameIndex::Companion::Missing;
        index = NameIndex::open(companion, *stamp, &state, m_wholeBelow);
        if (index)
            m_lastSource = Source::Companion;
        else if (!NameIndex::replaceable(state))
            refuse(state);
    }
    if (!index) {
        // Read on side readers: the window holds the file under its write lock.
        const db::SideReadStamp beside = database.sideReadStamp();
        index = NameIndex::build(c, *stamp, progress, error, 0, &beside);
        if (!index)
            return nullptr;
        m_lastSource = Source::Built;
        // A cache: failing to write it costs only time, unless what is there is not ours.
        NameIndex::Companion state = NameIndex::Companion::Missing;
        // A refusal above has cleared writable, so no second warning is given. A failed write that
        // leaves the state replaceable passes silently, and the built index is still returned.
        if (writable && !index->save(companion, &state) && !NameIndex::replaceable(state))
            refuse(state);
    }
    e = Entry{&database, handle, changes, index};
    return index;
}

} // namespace korvane::search
