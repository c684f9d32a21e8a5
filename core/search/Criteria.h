// Criteria: what a search asks of an entry besides its name: a size range, a range of
// modification days and a kind (files, folders or both).
//
// Sizes are bytes; the units of parseSize are powers of 1024 (1 KB = 1024 B), as the
// browser's sizes are. Days are whole local days, both ends included: "after 2020-01-01"
// takes an entry modified on 1 January 2020 or later. An entry whose date is missing or
// unreadable (NULL, the scan's no-date value) meets no date bound. Folders have size 0, so
// a lower size bound leaves them out.
//
// FileFacts holds the size and day of every entry of one catalogue, read in one pass, so
// that a search can test many entries without a query each; CriteriaFilter tests index
// entries against criteria with it. The search itself stays ScopedSearch's (the cap, the
// order, the folder texts).
#pragma once

#include "core/db/DbError.h"
#include "core/search/NameSearch.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace korvane {
class Progress;
}

namespace korvane::db {
class Database;
}

namespace korvane::search {

enum class EntryKind { Both, Files, Folders };

struct Criteria {
    std::optional<qint64> minSize, maxSize; // bytes, both included
    QDate after, before;                    // days, both included; null: no bound
    EntryKind kind = EntryKind::Both;

    bool needsFacts() const { return minSize || maxSize || after.isValid() || before.isValid(); }
    bool isEmpty() const { return !needsFacts() && kind == EntryKind::Both; }
    bool acceptsKind(bool directory) const
    {
        return kind == EntryKind::Both || (kind == EntryKind::Folders) == directory;
    }
    // `day` as yyyymmdd, 0 when unknown.
    bool acceptsFacts(qint64 size, qint32 day) const;
};

// "1500", "10 KB", "1.5MB", "2 gb", "3TB", "7 B": bytes, or nullopt for anything else
// (a negative number, an unknown unit, a size beyond 64 bits).
std::optional<qint64> parseSize(QStringView text);
// The units parseSize knows, smallest first ("B", "KB", "MB", "GB", "TB"), and their factors.
inline constexpr const char *SizeUnits[] = {"B", "KB", "MB", "GB", "TB"};
qint64 sizeUnitFactor(int unit);

class FileFacts {
public:
    // Sizes and days of every entry of `database`; nullopt (and *error) when the table
    // cannot be read or `progress` was cancelled.
    static std::optional<FileFacts> read(db::Database &database, Progress *progress = nullptr,
                                         db::DbError *error = nullptr);
    struct Fact {
        qint32 ficId;
        qint32 day; // yyyymmdd, 0 when unknown
        qint64 size;
    };
    // nullptr when the catalogue had no such entry when it was read.
    const Fact *find(qint32 ficId) const;
    std::size_t size() const { return m_facts.size(); }

private:
    std::vector<Fact> m_facts; // by FicID
    // Where each FicID from the first on has its fact (position + 1, 0 for none), when the
    // FicIDs are dense enough for it (deleted volumes leave gaps): a look-up per match with
    // none of a binary search's cache misses over the whole table. Empty otherwise.
    std::vector<quint32> m_slots;
    qint32 m_firstId = 0;
};

class CriteriaFilter final : public EntryFilter {
public:
    // `facts` may be null when the criteria need none (kind only); it must outlive the filter.
    CriteriaFilter(Criteria criteria, const FileFacts *facts) : m_criteria(std::move(criteria)), m_facts(facts) {}
    bool accepts(const NameIndex &index, quint32 entry) const override;

private:
    Criteria m_criteria;
    const FileFacts *m_facts;
};

} // namespace korvane::search
