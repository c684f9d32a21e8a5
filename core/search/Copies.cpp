// Copies of files across volumes and catalogues: see Copies.h.
#include "core/search/Copies.h"

#include "core/common/Progress.h"
#include "core/db/Database.h"
#include "core/db/FileRecord.h"
#include "core/search/NameIndex.h"
#include "core/search/ScopeVolume.h"

#include <QSet>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace korvane::search {

namespace {

constexpr int kHashBytes = 16;

struct Row {
    int catalogue;
    qint32 volId, ficId, parentId;
    qint64 size;
    std::string name; // as stored (UTF-8)
    bool hashed;
    char hash[kHashBytes];
};

bool hasChecksums(db::Database &database, db::DbError *error)
{
    db::Statement st = database.connection().prepare(
        QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'Checksums'"), error);
    return st.isValid() && st.next() && st.int64(0) > 0;
}

// The files of catalogue `cat` of at least `minSize` on volumes `wanted` accepts, handed to
// `take`. False on a read error or a cancel.
template <typename Wanted, typename Take>
bool readFiles(db::Database &database, int cat, qint64 minSize, Wanted wanted, Take take, Progress *progress,
               db::DbError *error)
{
    db::DbError e;
    const bool checksums = hasChecksums(database, &e);
    if (e) {
        if (error)
            *error = e;
        return false;
    }
    // A negative stored size is an older file's leftover whose real size may be large.
    const QString sql = checksums ? QStringLiteral("SELECT f.FicID, f.VolID, f.FicIDParent, f.FicSize, "
                                                   "f.FicShortName, c.Hash FROM Fichiers f LEFT JOIN Checksums c "
                                                   "ON c.FicID = f.FicID WHERE f.FicDirectory = 0 "
                                                   "AND (f.FicSize >= :min OR f.FicSize < 0)")
                                  : QStringLiteral("SELECT FicID, VolID, FicIDParent, FicSize, FicShortName, NULL "
                                                   "FROM Fichiers WHERE FicDirectory = 0 "
                                                   "AND (FicSize >= :min OR FicSize < 0)");
    db::Statement st = database.connection().prepare(sql, error);
    if (!st.isValid() || !st.bind(":min", minSize)) {
        if (error && !*error)
            *error = st.error();
        return false;
    }
    sqlite3_stmt *h = st.handle();
    qint64 n = 0;
    Row r{};
    r.catalogue = cat;
    while (st.next()) {
        if (progress && (++n & 0xFFFF) == 0) {
            progress->yield();
            if (progress->cancelled())
                return db::fail(error, db::DbError::Cancelled, QStringLiteral("cancelled"));
        }
        r.volId = qint32(sqlite3_column_int64(h, 1));
        r.size = db::FicSizeBytes(sqlite3_column_int64(h, 3));
        if (r.size < minSize || !wanted(r.volId, r.size))
            continue;
        r.ficId = qint32(sqlite3_column_int64(h, 0));
        r.parentId = qint32(sqlite3_column_int64(h, 2));
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(h, 4));
        r.name.assign(name ? name : "", size_t(sqlite3_column_bytes(h, 4)));
        r.hashed = sqlite3_column_type(h, 5) == SQLITE_BLOB && sqlite3_column_bytes(h, 5) == kHashBytes;
        if (r.hashed)
            std::memcpy(r.hash, sqlite3_column_blob(h, 5), kHashBytes);
        take(r);
    }
    if (st.error()) {
        if (error)
            *error = st.error();
        return false;
    }
    return true;
}

// The size, then either the checksum or the folded name: rows with equal keys are copies.
std::string keyOf(const Row &r, bool byHash)
{
    std::string k(reinterpret_cast<const char *>(&r.size), sizeof r.size);
    if (byHash) {
        k += 'H';
        k.append(r.hash, kHashBytes);
    } else {
        k += 'N';
        k += foldUtf8(r.name);
    }
    return k;
}

CopyFile toCopy(const Row &r)
{
    return {r.catalogue, r.volId, r.ficId, r.parentId, r.size, QString::fromUtf8(r.name), r.hashed};
}

CopyGrouping groupingOf(qint64 hashed, qint64 total)
{
    if (total > 0 && hashed == total)
        return CopyGrouping::Checksum;
    return hashed == 0 ? CopyGrouping::NameAndSize : CopyGrouping::Mixed;
}

bool copyOrder(const CopyFile &a, const CopyFile &b)
{
    return std::tie(a.catalogue, a.volId, a.parentId, a.ficId) < std::tie(b.catalogue, b.volId, b.parentId, b.ficId);
}

} // namespace

std::optional<Duplicates> findDuplicates(const std::vector<db::Database *> &catalogues, qint64 minSize,
                                         const VolumeChoice &volumes, Progress *progress, db::DbError *error)
{
    db::clear(error);
    const QSet<qint32> chosen(volumes.begin(), volumes.end());
    std::vector<Row> rows;
    for (int cat = 0; cat < int(catalogues.size()); ++cat) {
        const bool ok = readFiles(
            *catalogues[size_t(cat)], cat, minSize,
            [&](qint32 vol, qint64) { return chosen.isEmpty() || chosen.contains(vol); },
            [&](const Row &r) { rows.push_back(r); }, progress, error);
        if (!ok)
            return std::nullopt;
    }
    Duplicates out;
    qint64 hashed = 0;
    for (const Row &r : rows)
        hashed += r.hashed;
    out.grouping = groupingOf(hashed, qint64(rows.size()));

    // Only files that share their size with another can be copies: fold just those names.
    // Within a size, files join a group through any match (a hashed file and one without a
    // checksum of the same name, or two equal checksums), so a group is a connected set.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.size < b.size; });
    std::vector<size_t> parent(rows.size());
    for (size_t k = 0; k < rows.size(); ++k)
        parent[k] = k;
    const auto root = [&](size_t k) {
        while (parent[k] != k)
            k = parent[k] = parent[parent[k]];
        return k;
    };
    const auto join = [&](size_t a, size_t b) { parent[root(a)] = root(b); };
    std::vector<size_t> members; // rows of groups of two or more, by size
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j < rows.size() && rows[j].size == rows[i].size)
            ++j;
        if (j - i > 1) {
            std::unordered_map<std::string, size_t> byHash, byName, unhashedByName;
            std::vector<std::pair<size_t, std::string>> names;
            for (size_t k = i; k < j; ++k) {
                if (rows[k].hashed) {
                    const auto [it, fresh] = byHash.emplace(keyOf(rows[k], true), k);
                    if (!fresh)
                        join(k, it->second);
                }
                names.emplace_back(k, keyOf(rows[k], false));
                if (!rows[k].hashed)
                    unhashedByName.emplace(names.back().second, k);
            }
            for (const auto &[k, name] : names) {
                if (const auto it = unhashedByName.find(name); it != unhashedByName.end())
                    join(k, it->second);
            }
            for (size_t k = i; k < j; ++k)
                members.push_back(k);
        }
        i = j;
    }
    std::unordered_map<size_t, std::vector<size_t>> byRoot;
    for (size_t k : members)
        byRoot[root(k)].push_back(k);
    for (const auto &[top, group] : byRoot) {
        if (group.size() < 2)
            continue;
        DuplicateGroup g;
        g.size = rows[top].size;
        for (size_t k : group)
            g.copies.push_back(toCopy(rows[k]));
        std::sort(g.copies.begin(), g.copies.end(), copyOrder);
        out.reclaimable += g.extraSpace();
        out.groups.push_back(std::move(g));
    }
    std::sort(out.groups.begin(), out.groups.end(), [](const DuplicateGroup &a, const DuplicateGroup &b) {
        if (a.extraSpace() != b.extraSpace())
            return a.extraSpace() > b.extraSpace();
        if (a.size != b.size)
            return a.size > b.size;
        const int byName = a.copies.front().name.compare(b.copies.front().name, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : copyOrder(a.copies.front(), b.copies.front());
    });
    return out;
}

std::optional<SingleCopies> findSingleCopies(const std::vector<db::Database *> &catalogues, qint32 volId,
                                             qint64 minSize, const VolumeChoice &against, Progress *progress,
                                             db::DbError *error)
{
    db::clear(error);
    if (catalogues.empty())
        return db::fail(error, db::DbError::InvalidArgument, QStringLiteral("no catalogue")), std::nullopt;
    const QSet<qint32> others(against.begin(), against.end());
    std::vector<Row> targets;
    if (!readFiles(
            *catalogues[0], 0, minSize, [&](qint32 vol, qint64) { return vol == volId; },
            [&](const Row &r) { targets.push_back(r); }, progress, error))
        return std::nullopt;
    std::unordered_set<qint64> sizes;
    for (const Row &r : targets)
        sizes.insert(r.size);

    // What the other volumes hold, by checksum and by name, for the sizes that matter only.
    std::unordered_set<std::string> hashes, names, unhashedNames;
    qint64 hashed = 0, seen = 0;
    for (const Row &r : targets)
        hashed += r.hashed;
    seen = qint64(targets.size());
    for (int cat = 0; cat < int(catalogues.size()); ++cat) {
        const auto wanted = [&](qint32 vol, qint64 size) {
            if (cat == 0 && vol == volId)
                return false;
            return (others.isEmpty() || others.contains(vol)) && sizes.count(size) > 0;
        };
        const auto take = [&](const Row &r) {
            ++seen;
            hashed += r.hashed;
            if (r.hashed)
                hashes.insert(keyOf(r, true));
            std::string k = keyOf(r, false);
            if (!r.hashed)
                unhashedNames.insert(k);
            names.insert(std::move(k));
        };
        if (!readFiles(*catalogues[size_t(cat)], cat, minSize, wanted, take, progress, error))
            return std::nullopt;
    }
    SingleCopies out;
    out.grouping = groupingOf(hashed, seen);
    for (const Row &r : targets) {
        const std::string byName = keyOf(r, false);
        const bool copied = r.hashed ? hashes.count(keyOf(r, true)) || unhashedNames.count(byName)
                                     : names.count(byName) > 0;
        if (copied)
            continue;
        out.totalSize += r.size;
        out.files.push_back(toCopy(r));
    }
    std::sort(out.files.begin(), out.files.end(), [](const CopyFile &a, const CopyFile &b) {
        if (a.size != b.size)
            return a.size > b.size;
        const int byName = a.name.compare(b.name, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a.ficId < b.ficId;
    });
    return out;
}

EntryPlaces::EntryPlaces(db::Database &database) : m_database(database) {}

void EntryPlaces::readVolumes()
{
    if (m_volumesRead)
        return;
    m_volumesRead = true;
    if (const auto volumes = scopeVolumes(m_database)) {
        for (const ScopeVolume &v : *volumes) {
            m_names.insert(v.volId, v.name);
            m_letters.insert(v.volId, v.letter);
        }
    }
}

QString EntryPlaces::volumeName(qint32 volId)
{
    readVolumes();
    return m_names.value(volId);
}

QString EntryPlaces::folderOf(qint32 volId, qint32 parentId)
{
    readVolumes();
    QString rel = relative(parentId);
    if (rel.isEmpty())
        rel = QStringLiteral("\\");
    return m_letters.value(volId).toLower() + u':' + rel;
}

QString EntryPlaces::relative(qint32 folderId)
{
    if (folderId == 0)
        return {};
    if (const auto it = m_folders.constFind(folderId); it != m_folders.constEnd())
        return *it;
    db::Statement st = m_database.connection().prepare(
        QStringLiteral("SELECT FicShortName, FicIDParent FROM Fichiers WHERE FicID = :id"));
    // Walk up to the root, a missing folder, a folder already known, or a loop.
    QList<QPair<qint32, QString>> chain; // innermost first
    QSet<qint32> seen;
    QString above;
    bool loop = false;
    for (qint32 id = folderId; id != 0;) {
        if (seen.contains(id)) {
            loop = true;
            break;
        }
        if (const auto it = m_folders.constFind(id); it != m_folders.constEnd()) {
            above = *it;
            break;
        }
        seen.insert(id);
        st.reset();
        st.bind(":id", qint64(id));
        if (!st.next())
            break;
        chain.append({id, st.text(0)});
        id = qint32(st.int64(1));
    }
    QString path = above;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += u'\\' + it->second.toLower();
        if (!loop)
            m_folders.insert(it->first, path);
    }
    return path;
}

} // namespace korvane::search
