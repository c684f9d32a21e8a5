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
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <utility>

namespace korvane::search {

namespace {

constexpr int kHashBytes = 16;
constexpr quint32 kNoHash = 0xFFFFFFFFu;
constexpr int kChunkBits = 16;

// A file as the questions need it, in 32 bytes: its name lies in the Rows' arena and its
// checksum, when it has one, among the Rows' hashes, so a million rows cost no allocation
// each and only hashed files carry a hash.
struct Row {
    qint64 size;
    qint32 ficId, volId, parentId;
    quint32 hashAt; // in Rows::hashes, or kNoHash
    quint32 nameAt, nameLen;
};
static_assert(sizeof(Row) == 32);

using Hash = std::array<unsigned char, kHashBytes>;

// The files read, in chunks that never move (no copy of them all as they grow), with the
// catalogue of each told by where its rows begin.
class Rows {
public:
    size_t size() const { return m_count; }
    const Row &operator[](size_t k) const { return m_chunks[k >> kChunkBits][k & kChunkMask]; }
    qint64 hashed() const { return qint64(m_hashes.size()); }

    void beginCatalogue() { m_starts.push_back(m_count); }
    // False when the names no longer fit the 32-bit offsets.
    bool add(Row r, const char *name, const Hash *hash)
    {
        if (m_names.size() + r.nameLen > 0xFFFFFFFFu)
            return false;
        r.nameAt = quint32(m_names.size());
        m_names.append(name ? name : "", r.nameLen);
        r.hashAt = kNoHash;
        if (hash) {
            r.hashAt = quint32(m_hashes.size());
            m_hashes.push_back(*hash);
        }
        if ((m_count & kChunkMask) == 0)
            m_chunks.push_back(std::make_unique_for_overwrite<Row[]>(size_t(1) << kChunkBits));
        m_chunks.back()[m_count & kChunkMask] = r;
        ++m_count;
        return true;
    }

    std::string_view name(const Row &r) const { return {m_names.data() + r.nameAt, r.nameLen}; }
    bool hashed(const Row &r) const { return r.hashAt != kNoHash; }
    const Hash &hash(const Row &r) const { return m_hashes[r.hashAt]; }
    int catalogueOf(size_t k) const
    {
        return int(std::upper_bound(m_starts.begin(), m_starts.end(), k) - m_starts.begin()) - 1;
    }
    // `name`: the row's name as a text, made by the caller so that copies can share it.
    CopyFile copy(size_t k, const QString &name) const
    {
        const Row &r = (*this)[k];
        return {catalogueOf(k), r.volId, r.ficId, r.parentId, r.size, name, hashed(r)};
    }
    QString text(const Row &r) const
    {
        const std::string_view n = name(r);
        return QString::fromUtf8(n.data(), qsizetype(n.size()));
    }

private:
    static constexpr size_t kChunkMask = (size_t(1) << kChunkBits) - 1;
    std::vector<std::unique_ptr<Row[]>> m_chunks;
    size_t m_count = 0;
    std::string m_names;
    std::vector<Hash> m_hashes;
    std::vector<size_t> m_starts;
};

// A hash of the folded code points, as foldUtf8 folds them, without building the text;
// equal folded names hash alike, and the rare others that do are told apart by sameFolded.
quint64 foldedHash(std::string_view text)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ text.size();
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        char32_t c;
        if (*p < 0x80 && (*p < 'A' || *p > 'Z'))
            c = *p++;
        else
            c = db::foldedChar(db::decodeUtf8(p, end));
        h = (h ^ c) * 0x100000001B3ull;
        h ^= h >> 31;
    }
    return h;
}

// True when foldUtf8 gives the same text for both, without building either.
bool sameFolded(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    const auto *p = reinterpret_cast<const unsigned char *>(a.data());
    const auto *pe = p + a.size();
    const auto *q = reinterpret_cast<const unsigned char *>(b.data());
    const auto *qe = q + b.size();
    const auto next = [](const unsigned char *&at, const unsigned char *end) -> char32_t {
        if (*at < 0x80 && (*at < 'A' || *at > 'Z'))
            return *at++;
        return db::foldedChar(db::decodeUtf8(at, end));
    };
    while (p < pe && q < qe) {
        if (next(p, pe) != next(q, qe))
            return false;
    }
    return p == pe && q == qe;
}

// The checksums of a catalogue by FicID, read once in FicID order, so that the files read
// in that order find theirs by walking along rather than by a lookup each.
class ChecksumList {
public:
    bool read(db::Database &database, db::DbError *error)
    {
        db::Statement has = database.connection().prepare(
            QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'Checksums'"), error);
        if (!has.isValid() || !has.next())
            return false;
        if (has.int64(0) == 0)
            return true;
        has = db::Statement();
        db::Statement st = database.connection().prepare(
            QStringLiteral("SELECT FicID, Hash FROM Checksums ORDER BY FicID"), error);
        if (!st.isValid())
            return false;
        sqlite3_stmt *h = st.handle();
        while (st.next()) {
            // Only a hash of the agreed length is one; anything else counts as none.
            if (sqlite3_column_type(h, 1) != SQLITE_BLOB || sqlite3_column_bytes(h, 1) != kHashBytes)
                continue;
            Entry e;
            e.ficId = sqlite3_column_int64(h, 0);
            std::memcpy(e.hash.data(), sqlite3_column_blob(h, 1), kHashBytes);
            m_entries.push_back(e);
        }
        if (st.error()) {
            if (error)
                *error = st.error();
            return false;
        }
        return true;
    }

    const Hash *find(qint64 ficId)
    {
        if (m_entries.empty())
            return nullptr;
        if (m_at > 0 && m_entries[m_at - 1].ficId >= ficId)
            m_at = 0; // read out of order: start again
        const auto from = m_entries.begin() + qsizetype(m_at);
        const auto it = from != m_entries.end() && from->ficId >= ficId
                            ? from
                            : std::lower_bound(from, m_entries.end(), ficId,
                                               [](const Entry &e, qint64 id) { return e.ficId < id; });
        m_at = size_t(it - m_entries.begin());
        return it != m_entries.end() && it->ficId == ficId ? &it->hash : nullptr;
    }

private:
    struct Entry {
        qint64 ficId;
        Hash hash;
    };
    std::vector<Entry> m_entries;
    size_t m_at = 0;
};

// One pass over a table needs no page cache: it would only fill it with pages read once,
// to the memory high-water mark of the process. While it lives, the connection's cache is
// small; after, it is what it was (the pages it held are gone either way, crowded out by
// the pass).
class PassingCache {
public:
    explicit PassingCache(db::Connection &c) : m_connection(c)
    {
        db::Statement st = c.prepare(QStringLiteral("PRAGMA cache_size"));
        if (st.isValid() && st.next()) {
            m_was = st.int64(0);
            st = db::Statement();
            m_set = c.exec(QStringLiteral("PRAGMA cache_size = -2048"));
        }
    }
    ~PassingCache()
    {
        if (m_set)
            m_connection.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_was));
    }
    PassingCache(const PassingCache &) = delete;
    PassingCache &operator=(const PassingCache &) = delete;

private:
    db::Connection &m_connection;
    qint64 m_was = 0;
    bool m_set = false;
};

using FileWanted = std::function<bool(qint32 volId, qint64 size)>;

// A test of the question's own, named in its statement while this lives, so that the
// engine hands over only the rows it accepts: the others cost no text copy and no row.
class WantedInStatement {
public:
    static constexpr const char *Name = "korvane_copies_wanted";

    WantedInStatement(db::Connection &c, const FileWanted &wanted) : m_handle(c.handle())
    {
        // Direct only: no view or trigger can call it.
        m_made = sqlite3_create_function_v2(m_handle, Name, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                            const_cast<FileWanted *>(&wanted), call, nullptr, nullptr, nullptr)
                 == SQLITE_OK;
    }
    ~WantedInStatement()
    {
        if (m_made)
            sqlite3_create_function_v2(m_handle, Name, 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    WantedInStatement(const WantedInStatement &) = delete;
    WantedInStatement &operator=(const WantedInStatement &) = delete;
    bool made() const { return m_made; }

private:
    static void call(sqlite3_context *context, int, sqlite3_value **argv)
    {
        const auto &wanted = *static_cast<const FileWanted *>(sqlite3_user_data(context));
        sqlite3_result_int(
            context, wanted(qint32(sqlite3_value_int64(argv[0])), db::FicSizeBytes(sqlite3_value_int64(argv[1]))));
    }

    sqlite3 *m_handle;
    bool m_made = false;
};

// The files of catalogue `database` of at least `minSize` (on `volume` only, when given)
// that `wanted` accepts, added to `into`; `places` false leaves FicIDParent out (0), and
// `inStatement` has the engine ask `wanted` (worth it when it turns most files away).
// False on a read error or a cancel.
bool readFiles(db::Database &database, qint64 minSize, std::optional<qint32> volume, bool places,
               const FileWanted &wanted, Rows &into, Progress *progress, db::DbError *error, bool inStatement = false)
{
    ChecksumList checksums;
    db::DbError e;
    if (!checksums.read(database, &e)) {
        if (error)
            *error = e;
        return false;
    }
    into.beginCatalogue();
    const PassingCache passing(database.connection());
    // A negative stored size is an older file's leftover whose real size may be large.
    // "+f.FicDirectory" keeps the engine from the index on it: one pass over the table is
    // many times faster than a lookup per file. One volume is read through its index.
    QStringList where;
    if (volume)
        where << QStringLiteral("f.VolID = :vol");
    if (minSize > 0)
        where << QStringLiteral("(f.FicSize >= :min OR f.FicSize < 0)");
    where << QStringLiteral("+f.FicDirectory = 0");
    std::optional<WantedInStatement> asked;
    if (inStatement) {
        asked.emplace(database.connection(), wanted);
        if (!asked->made())
            return db::fail(error, db::DbError::Engine, QStringLiteral("cannot compare in the engine"));
        where << QStringLiteral("%1(f.VolID, f.FicSize)").arg(QLatin1String(WantedInStatement::Name));
    }
    const QString sql = QStringLiteral(
                            "SELECT f.FicID, f.VolID, %1, f.FicSize, f.FicShortName FROM Fichiers f WHERE %2")
                            .arg(places ? QStringLiteral("f.FicIDParent") : QStringLiteral("0"),
                                 where.join(QStringLiteral(" AND ")));
    db::Statement st = database.connection().prepare(sql, error);
    if (!st.isValid() || (minSize > 0 && !st.bind(":min", minSize)) || (volume && !st.bind(":vol", qint64(*volume)))) {
        if (error && !*error)
            *error = st.error();
        return false;
    }
    sqlite3_stmt *h = st.handle();
    qint64 n = 0;
    Row r{};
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
        if (!into.add(r, name, checksums.find(r.ficId)))
            return db::fail(error, db::DbError::Io, QStringLiteral("too many names to compare"));
    }
    if (st.error()) {
        if (error)
            *error = st.error();
        return false;
    }
    return true;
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

// A file of a duplicates question as it is sorted: by size, then by the hash of its folded
// name, with what the grouping asks of it beside, so that runs of one size and name are
// found without reaching into the rows.
struct Key {
    qint64 size;
    quint64 nameHash;
    quint32 row;
    bool hashed;
};

// Sorts by size, keeping the order of equal sizes: a radix sort, 11 bits a pass, passing
// over the digits that are the same in every key.
void sortBySize(std::vector<Key> &keys)
{
    constexpr int kBits = 11, kBuckets = 1 << kBits;
    const auto digit = [](const Key &k, int shift) {
        // The sign bit turned, so that negative sizes (never asked for, but possible) come first.
        return size_t(((quint64(k.size) ^ (quint64(1) << 63)) >> shift) & (kBuckets - 1));
    };
    std::vector<Key> other(keys.size());
    std::vector<size_t> count(kBuckets);
    for (int shift = 0; shift < 64; shift += kBits) {
        std::fill(count.begin(), count.end(), 0);
        for (const Key &k : keys)
            ++count[digit(k, shift)];
        if (std::find(count.begin(), count.end(), keys.size()) != count.end())
            continue; // one digit for all
        size_t at = 0;
        for (size_t &c : count)
            at += std::exchange(c, at);
        for (const Key &k : keys)
            other[count[digit(k, shift)]++] = k;
        keys.swap(other);
    }
}

// Keys of one size and one name hash, `from..to`: the classes of equal folded names, each
// moved to the front of what is left and handed to `each(from, to)`. Equal hashes nearly
// always mean equal names; the rare others are parted here.
template <typename Each> void eachNameClass(const Rows &rows, std::vector<Key> &keys, size_t from, size_t to, Each each)
{
    while (from < to) {
        const std::string_view first = rows.name(rows[keys[from].row]);
        size_t end = from + 1;
        for (size_t q = from + 1; q < to; ++q) {
            if (sameFolded(rows.name(rows[keys[q].row]), first))
                std::swap(keys[q], keys[end++]);
        }
        each(from, end);
        from = end;
    }
}

} // namespace

std::optional<Duplicates> findDuplicates(const std::vector<db::Database *> &catalogues, qint64 minSize,
                                         const VolumeChoice &volumes, Progress *progress, db::DbError *error)
{
    db::clear(error);
    const QSet<qint32> chosen(volumes.begin(), volumes.end());
    Rows rows;
    for (db::Database *database : catalogues) {
        const bool ok = readFiles(
            *database, minSize, std::nullopt, true,
            [&](qint32 vol, qint64) { return chosen.isEmpty() || chosen.contains(vol); }, rows, progress, error);
        if (!ok)
            return std::nullopt;
    }
    Duplicates out;
    out.grouping = groupingOf(rows.hashed(), qint64(rows.size()));

    // Only files that share their size with another can be copies, and a group never holds
    // two sizes: each run of one size is grouped on its own, and within it only files whose
    // folded names hash alike can match by name.
    std::vector<Key> keys(rows.size());
    for (quint32 k = 0; k < rows.size(); ++k) {
        const Row &r = rows[k];
        keys[k] = {r.size, foldedHash(rows.name(r)), k, rows.hashed(r)};
    }
    sortBySize(keys);

    std::vector<quint32> parent, hashedAt, group;
    std::vector<std::pair<quint32, quint32>> byRoot;
    std::vector<std::tuple<int, qint32, qint32, qint32, quint32>> ordered; // copy order, then the row
    // `group`: the row numbers of one group.
    const auto addGroup = [&] {
        ordered.clear();
        for (quint32 k : group) {
            const Row &r = rows[k];
            ordered.push_back({rows.catalogueOf(k), r.volId, r.parentId, r.ficId, k});
        }
        std::sort(ordered.begin(), ordered.end());
        DuplicateGroup g;
        g.size = rows[group.front()].size;
        g.copies.reserve(group.size());
        // Copies mostly bear the same name: they share its text.
        std::string_view madeFrom;
        QString made;
        for (const auto &o : ordered) {
            const quint32 k = std::get<4>(o);
            const std::string_view name = rows.name(rows[k]);
            if (g.copies.empty() || name != madeFrom) {
                madeFrom = name;
                made = rows.text(rows[k]);
            }
            g.copies.push_back(rows.copy(k, made));
        }
        out.reclaimable += g.extraSpace();
        out.groups.push_back(std::move(g));
    };
    const auto byNameHash = [](const Key &a, const Key &b) { return a.nameHash < b.nameHash; };
    for (size_t i = 0; i < keys.size();) {
        size_t j = i + 1;
        while (j < keys.size() && keys[j].size == keys[i].size)
            ++j;
        const size_t runAt = i, runEnd = j;
        i = j;
        if (runEnd - runAt < 2)
            continue;
        std::sort(keys.begin() + qsizetype(runAt), keys.begin() + qsizetype(runEnd), byNameHash);
        const bool anyHashed = std::any_of(keys.begin() + qsizetype(runAt), keys.begin() + qsizetype(runEnd),
                                           [](const Key &k) { return k.hashed; });
        // Each class of one folded name in the run, `each(from, to)`.
        const auto eachClass = [&](auto each) {
            for (size_t a = runAt; a < runEnd;) {
                size_t b = a + 1;
                while (b < runEnd && keys[b].nameHash == keys[a].nameHash)
                    ++b;
                if (b - a > 1)
                    eachNameClass(rows, keys, a, b, each);
                a = b;
            }
        };
        if (!anyHashed) {
            // Names alone decide: each class of two or more is a group.
            eachClass([&](size_t from, size_t to) {
                if (to - from < 2)
                    return;
                group.clear();
                for (size_t q = from; q < to; ++q)
                    group.push_back(keys[q].row);
                addGroup();
            });
            continue;
        }
        // Files join through any match (two equal checksums, or the same folded name where
        // one of the two has no checksum), so a group is a connected set: union-find over
        // the run, by place in it.
        parent.resize(runEnd - runAt);
        for (quint32 k = 0; k < parent.size(); ++k)
            parent[k] = k;
        const auto root = [&](quint32 k) {
            while (parent[k] != k)
                k = parent[k] = parent[parent[k]];
            return k;
        };
        const auto join = [&](size_t a, size_t b) { parent[root(quint32(a - runAt))] = root(quint32(b - runAt)); };
        eachClass([&](size_t from, size_t to) {
            // A file without a checksum joins every file of its name.
            for (size_t q = from; q < to; ++q) {
                if (!keys[q].hashed) {
                    for (size_t x = from; x < to; ++x)
                        join(x, q);
                    break;
                }
            }
        });
        hashedAt.clear();
        for (size_t q = runAt; q < runEnd; ++q) {
            if (keys[q].hashed)
                hashedAt.push_back(quint32(q));
        }
        const auto hashOf = [&](quint32 q) -> const Hash & { return rows.hash(rows[keys[q].row]); };
        std::sort(hashedAt.begin(), hashedAt.end(), [&](quint32 a, quint32 b) { return hashOf(a) < hashOf(b); });
        for (size_t k = 1; k < hashedAt.size(); ++k) {
            if (hashOf(hashedAt[k]) == hashOf(hashedAt[k - 1]))
                join(hashedAt[k], hashedAt[k - 1]);
        }
        byRoot.clear();
        for (size_t q = runAt; q < runEnd; ++q)
            byRoot.emplace_back(root(quint32(q - runAt)), keys[q].row);
        std::sort(byRoot.begin(), byRoot.end());
        for (size_t a = 0; a < byRoot.size();) {
            size_t b = a + 1;
            while (b < byRoot.size() && byRoot[b].first == byRoot[a].first)
                ++b;
            if (b - a > 1) {
                group.clear();
                for (size_t q = a; q < b; ++q)
                    group.push_back(byRoot[q].second);
                addGroup();
            }
            a = b;
        }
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
            *catalogues[0], minSize, volId, true, [&](qint32 vol, qint64) { return vol == volId; }, targets, progress,
            error))
        return std::nullopt;
    std::vector<qint64> sizes;
    for (size_t k = 0; k < targets.size(); ++k)
        sizes.push_back(targets[k].size);
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());

    // What the other volumes hold, of the sizes that matter only; where is no question.
    Rows held;
    for (int cat = 0; cat < int(catalogues.size()); ++cat) {
        const auto wanted = [&](qint32 vol, qint64 size) {
            if (cat == 0 && vol == volId)
                return false;
            return (others.isEmpty() || others.contains(vol)) && std::binary_search(sizes.begin(), sizes.end(), size);
        };
        if (!readFiles(*catalogues[size_t(cat)], minSize, std::nullopt, false, wanted, held, progress, error, true))
            return std::nullopt;
    }
    struct Key {
        qint64 size;
        quint64 nameHash;
        quint32 row;
        bool operator<(const Key &o) const { return std::tie(size, nameHash) < std::tie(o.size, o.nameHash); }
    };
    std::vector<Key> byName;
    byName.reserve(held.size());
    std::vector<std::pair<qint64, Hash>> byHash;
    for (quint32 k = 0; k < held.size(); ++k) {
        const Row &r = held[k];
        byName.push_back({r.size, foldedHash(held.name(r)), k});
        if (held.hashed(r))
            byHash.emplace_back(r.size, held.hash(r));
    }
    std::sort(byName.begin(), byName.end());
    std::sort(byHash.begin(), byHash.end());

    SingleCopies out;
    out.grouping = groupingOf(targets.hashed() + held.hashed(), qint64(targets.size() + held.size()));
    for (size_t k = 0; k < targets.size(); ++k) {
        const Row &r = targets[k];
        const bool hashed = targets.hashed(r);
        bool copied = hashed && std::binary_search(byHash.begin(), byHash.end(), std::pair(r.size, targets.hash(r)));
        if (!copied) {
            // The same folded name: any file when this one has no checksum, else one without.
            const std::string_view name = targets.name(r);
            const auto [from, to] = std::equal_range(byName.begin(), byName.end(), Key{r.size, foldedHash(name), 0});
            for (auto it = from; it != to && !copied; ++it) {
                const Row &c = held[it->row];
                copied = !(hashed && held.hashed(c)) && sameFolded(held.name(c), name);
            }
        }
        if (copied)
            continue;
        out.totalSize += r.size;
        out.files.push_back(targets.copy(k, targets.text(r)));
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
    if (!m_folder.isValid())
        m_folder = m_database.connection().prepare(
            QStringLiteral("SELECT FicShortName, FicIDParent FROM Fichiers WHERE FicID = :id"));
    db::Statement &st = m_folder;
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
    st.reset(); // no read left open between calls
    QString path = above;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += u'\\' + it->second.toLower();
        if (!loop)
            m_folders.insert(it->first, path);
    }
    return path;
}

} // namespace korvane::search
