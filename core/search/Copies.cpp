// Copies of files across volumes and catalogues: see Copies.h.
#include "core/search/Copies.h"

#include "core/common/Progress.h"
#include "core/db/Database.h"
#include "core/db/FileRecord.h"
#include "core/db/TextCollation.h"
#include "core/search/NameIndex.h"
#include "core/search/ScopeVolume.h"

#include <QSet>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>
#include <string>

namespace korvane::search {

namespace {

constexpr int kHashBytes = 16;

// A file as the questions need it; its name lies in the Rows' arena, so that a million
// rows cost no allocation each.
struct Row {
    int catalogue;
    qint32 volId, ficId, parentId;
    qint64 size;
    quint64 nameHash; // of the folded name: equal folded names have equal hashes
    quint32 nameLen;
    std::size_t nameAt;
    bool hashed;
    unsigned char hash[kHashBytes];
};

struct Rows {
    std::vector<Row> rows;
    std::string names;
    qint64 hashed = 0;

    std::string_view name(const Row &r) const { return {names.data() + r.nameAt, r.nameLen}; }
    std::string folded(const Row &r) const { return foldUtf8(name(r)); }
    CopyFile copy(const Row &r) const
    {
        const std::string_view n = name(r);
        return {r.catalogue, r.volId, r.ficId, r.parentId, r.size, QString::fromUtf8(n.data(), qsizetype(n.size())),
                r.hashed};
    }
};

// FNV-1a over the folded code points, as foldUtf8 folds them, without building the text.
quint64 foldedHash(const char *text, std::size_t n)
{
    quint64 h = 1469598103934665603ull;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *end = p + n;
    while (p < end) {
        char32_t c;
        if (*p < 0x80 && (*p < 'A' || *p > 'Z'))
            c = *p++;
        else
            c = db::foldedChar(db::decodeUtf8(p, end));
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (c >> shift) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    return h;
}

bool hasChecksums(db::Database &database, db::DbError *error)
{
    db::Statement st = database.connection().prepare(
        QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'Checksums'"), error);
    return st.isValid() && st.next() && st.int64(0) > 0;
}

// The files of catalogue `cat` of at least `minSize` (on `volume` only, when given) that
// `wanted` accepts, added to `into`. False on a read error or a cancel.
template <typename Wanted>
bool readFiles(db::Database &database, int cat, qint64 minSize, std::optional<qint32> volume, Wanted wanted, Rows &into,
               Progress *progress, db::DbError *error)
{
    db::DbError e;
    const bool checksums = hasChecksums(database, &e);
    if (e) {
        if (error)
            *error = e;
        return false;
    }
    // A negative stored size is an older file's leftover whose real size may be large.
    // "+f.FicDirectory" keeps the engine from the index on it: one pass over the table is
    // many times faster than a lookup per file. One volume is read through its index.
    const QString where = volume ? QStringLiteral("f.VolID = :vol AND +f.FicDirectory = 0")
                                 : QStringLiteral("+f.FicDirectory = 0");
    const QString sql = QStringLiteral("SELECT f.FicID, f.VolID, f.FicIDParent, f.FicSize, f.FicShortName, %1 "
                                       "FROM Fichiers f %2 WHERE %3 AND (f.FicSize >= :min OR f.FicSize < 0)")
                            .arg(checksums ? QStringLiteral("c.Hash") : QStringLiteral("NULL"),
                                 checksums ? QStringLiteral("LEFT JOIN Checksums c ON c.FicID = f.FicID") : QString(),
                                 where);
    db::Statement st = database.connection().prepare(sql, error);
    if (!st.isValid() || !st.bind(":min", minSize) || (volume && !st.bind(":vol", qint64(*volume)))) {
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
        r.nameLen = quint32(sqlite3_column_bytes(h, 4));
        r.nameAt = into.names.size();
        into.names.append(name ? name : "", r.nameLen);
        r.nameHash = foldedHash(into.names.data() + r.nameAt, r.nameLen);
        r.hashed = sqlite3_column_type(h, 5) == SQLITE_BLOB && sqlite3_column_bytes(h, 5) == kHashBytes;
        if (r.hashed)
            std::memcpy(r.hash, sqlite3_column_blob(h, 5), kHashBytes);
        into.hashed += r.hashed;
        into.rows.push_back(r);
    }
    if (st.error()) {
        if (error)
            *error = st.error();
        return false;
    }
    return true;
}

bool byHash(const Row &a, const Row &b)
{
    return a.size != b.size ? a.size < b.size : std::memcmp(a.hash, b.hash, kHashBytes) < 0;
}
bool sameHash(const Row &a, const Row &b) { return a.size == b.size && !std::memcmp(a.hash, b.hash, kHashBytes); }
bool byName(const Row &a, const Row &b) { return a.size != b.size ? a.size < b.size : a.nameHash < b.nameHash; }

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
    Rows all;
    for (int cat = 0; cat < int(catalogues.size()); ++cat) {
        const bool ok = readFiles(
            *catalogues[size_t(cat)], cat, minSize, std::nullopt,
            [&](qint32 vol, qint64) { return chosen.isEmpty() || chosen.contains(vol); }, all, progress, error);
        if (!ok)
            return std::nullopt;
    }
    std::vector<Row> &rows = all.rows;
    Duplicates out;
    out.grouping = groupingOf(all.hashed, qint64(rows.size()));

    // Files join a group through any match (two equal checksums, or the same folded name
    // where one of the two has no checksum), so a group is a connected set. Only files that
    // share their size with another can be copies; names are folded only where their
    // hashes meet.
    // Sorted through small keys: the rows themselves stay where they were read.
    struct Key {
        qint64 size;
        quint64 nameHash;
        quint32 row;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (quint32 k = 0; k < rows.size(); ++k)
        keys.push_back({rows[k].size, rows[k].nameHash, k});
    std::sort(keys.begin(), keys.end(),
              [](const Key &x, const Key &y) { return x.size != y.size ? x.size < y.size : x.nameHash < y.nameHash; });
    const auto at = [&](size_t k) -> const Row & { return rows[keys[k].row]; };
    std::vector<quint32> parent(rows.size());
    for (quint32 k = 0; k < parent.size(); ++k)
        parent[k] = k;
    const auto root = [&](quint32 k) {
        while (parent[k] != k)
            k = parent[k] = parent[parent[k]];
        return k;
    };
    const auto join = [&](quint32 a, quint32 b) { parent[root(a)] = root(b); };
    std::vector<quint32> hashedInRun, candidates;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j < rows.size() && at(j).size == at(i).size)
            ++j;
        if (j - i > 1) {
            hashedInRun.clear();
            for (size_t k = i; k < j; ++k)
                candidates.push_back(quint32(k));
            for (size_t k = i; k < j;) {
                size_t m = k;
                while (m < j && at(m).nameHash == at(k).nameHash)
                    ++m;
                if (m - k > 1) {
                    // Equal hashes: the folded names decide; a file without a checksum
                    // joins every file of its name.
                    std::vector<std::pair<std::string, quint32>> named;
                    for (size_t q = k; q < m; ++q)
                        named.emplace_back(all.folded(at(q)), quint32(q));
                    std::sort(named.begin(), named.end());
                    for (size_t q = 0; q < named.size();) {
                        size_t e = q;
                        std::optional<quint32> plain;
                        while (e < named.size() && named[e].first == named[q].first) {
                            if (!at(named[e].second).hashed && !plain)
                                plain = named[e].second;
                            ++e;
                        }
                        if (plain) {
                            for (size_t x = q; x < e; ++x)
                                join(named[x].second, *plain);
                        }
                        q = e;
                    }
                }
                k = m;
            }
            for (size_t k = i; k < j; ++k) {
                if (at(k).hashed)
                    hashedInRun.push_back(quint32(k));
            }
            std::sort(hashedInRun.begin(), hashedInRun.end(),
                      [&](quint32 a, quint32 b) { return byHash(at(a), at(b)); });
            for (size_t k = 1; k < hashedInRun.size(); ++k) {
                if (sameHash(at(hashedInRun[k]), at(hashedInRun[k - 1])))
                    join(hashedInRun[k], hashedInRun[k - 1]);
            }
        }
        i = j;
    }
    std::vector<std::pair<quint32, quint32>> members; // (group's root, row) of rows that share their size
    for (quint32 k : candidates)
        members.emplace_back(root(k), k);
    std::sort(members.begin(), members.end());
    for (size_t i = 0; i < members.size();) {
        size_t j = i;
        while (j < members.size() && members[j].first == members[i].first)
            ++j;
        if (j - i > 1) {
            DuplicateGroup g;
            g.size = at(members[i].second).size;
            for (size_t k = i; k < j; ++k)
                g.copies.push_back(all.copy(at(members[k].second)));
            std::sort(g.copies.begin(), g.copies.end(), copyOrder);
            out.reclaimable += g.extraSpace();
            out.groups.push_back(std::move(g));
        }
        i = j;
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
    Rows targets;
    if (!readFiles(
            *catalogues[0], 0, minSize, volId, [&](qint32 vol, qint64) { return vol == volId; }, targets, progress,
            error))
        return std::nullopt;
    std::vector<qint64> sizes;
    for (const Row &r : targets.rows)
        sizes.push_back(r.size);
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());

    // What the other volumes hold, of the sizes that matter only.
    Rows held;
    for (int cat = 0; cat < int(catalogues.size()); ++cat) {
        const auto wanted = [&](qint32 vol, qint64 size) {
            if (cat == 0 && vol == volId)
                return false;
            return (others.isEmpty() || others.contains(vol)) && std::binary_search(sizes.begin(), sizes.end(), size);
        };
        if (!readFiles(*catalogues[size_t(cat)], cat, minSize, std::nullopt, wanted, held, progress, error))
            return std::nullopt;
    }
    std::vector<Row> &copies = held.rows;
    std::sort(copies.begin(), copies.end(), byName);
    std::vector<Row> hashedCopies;
    for (const Row &r : copies) {
        if (r.hashed)
            hashedCopies.push_back(r);
    }
    std::sort(hashedCopies.begin(), hashedCopies.end(), byHash);

    SingleCopies out;
    out.grouping = groupingOf(targets.hashed + held.hashed, qint64(targets.rows.size() + copies.size()));
    for (const Row &r : targets.rows) {
        bool copied = r.hashed && std::binary_search(hashedCopies.begin(), hashedCopies.end(), r, byHash);
        if (!copied) {
            // The same folded name: any file when this one has no checksum, else one without.
            const auto [from, to] = std::equal_range(copies.begin(), copies.end(), r, byName);
            std::string folded;
            for (auto it = from; it != to && !copied; ++it) {
                if (r.hashed && it->hashed)
                    continue;
                if (folded.empty())
                    folded = targets.folded(r);
                copied = held.folded(*it) == folded;
            }
        }
        if (copied)
            continue;
        out.totalSize += r.size;
        out.files.push_back(targets.copy(r));
    }
    std::sort(out.files.begin(), out.files.end(), [](const CopyFile &a, const CopyFile &b) {
        if (a.size != b.size)
            return a.size > b.size;
        const int byText = a.name.compare(b.name, Qt::CaseInsensitive);
        return byText != 0 ? byText < 0 : a.ficId < b.ficId;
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
