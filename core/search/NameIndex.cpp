// The name index: its build from the table, its checks, and its companion file read and
// written as untrusted input (see NameIndex.h for the layout and what is refused).
#include "core/search/NameIndex.h"

#include "core/common/Progress.h"
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/db/Statement.h"
#include "core/db/TextCollation.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <numeric>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace korvane::search {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'N', 'A', 'M', 'E', 'S', '\x1A'};
constexpr quint32 kVersion = 4; // 2: checksum in the header; 3: checked page by page; 4: grams
constexpr unsigned char kEndMark = 0xFF;
// Pages of 8 KiB: a binary search over a million names touches a few dozen of them, and the
// page table of three million names is under 200 KB.
constexpr unsigned kPageShift = 13;

enum Section {
    Volumes,
    FicIds,
    Parents,
    Flags,
    NameOffsets,
    Names,
    FoldOffsets,
    Folded,
    ByName,
    ByFicId,
    Grams,
    SectionCount
};

struct Header {
    char magic[8];
    quint32 version;
    quint32 entries;
    quint32 volumes;
    quint32 pageShift; // pages of 1 << pageShift bytes
    CatalogueStamp stamp;
    quint64 total;
    quint64 offset[SectionCount];
    quint64 length[SectionCount];
    quint64 checksum; // see checksumOf
};
static_assert(std::is_trivially_copyable_v<Header>);
static_assert(sizeof(Header) == 272 && offsetof(Header, checksum) == 264, "the file layout NameIndex.h gives");

// XXH3-64 of the header up to its checksum, then of the page table (and the few bytes that
// align the first section after it).
quint64 headerChecksum(const char *base, quint64 dataStart)
{
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, base, offsetof(Header, checksum));
    XXH3_64bits_update(&state, base + sizeof(Header), size_t(dataStart - sizeof(Header)));
    return XXH3_64bits_digest(&state);
}

// Seeded with the page's number, so pages moved around do not pass.
quint64 pageChecksum(const char *page, quint64 length, quint64 number)
{
    return XXH3_64bits_withSeed(page, size_t(length), number);
}

// Where the pages start and how many there are, from the header alone; false when the
// header cannot describe a file of `size` bytes.
bool pageLayout(const Header &hd, quint64 size, quint64 *dataStart, quint64 *pageCount)
{
    if (hd.pageShift < 12 || hd.pageShift > 20 || hd.total != size || hd.total % 8 != 0)
        return false;
    const quint64 start = hd.offset[0];
    if (start < sizeof(Header) || start % 8 != 0 || start >= hd.total)
        return false;
    const quint64 pages = ((hd.total - start) + (quint64(1) << hd.pageShift) - 1) >> hd.pageShift;
    if ((start - sizeof(Header)) / 8 < pages)
        return false; // no room for the table before the first section
    *dataStart = start;
    *pageCount = pages;
    return true;
}

// Loaded stands for "a regular file of the user's", fit to be read or replaced.
NameIndex::Companion classify(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return NameIndex::Companion::Link;
    if (!S_ISREG(st.st_mode))
        return NameIndex::Companion::Special;
    if (st.st_uid != ::geteuid())
        return NameIndex::Companion::Foreign;
    return NameIndex::Companion::Loaded;
}

bool readFully(int fd, char *to, quint64 size, quint64 at)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, to, size_t(std::min<quint64>(size, 1u << 30)), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        at += quint64(got);
        size -= quint64(got);
    }
    return true;
}

bool writeFully(int fd, const char *from, quint64 size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, from, size_t(std::min<quint64>(size, 1u << 30)));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        from += put;
        size -= quint64(put);
    }
    return true;
}

// Closes a descriptor on every path out.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

quint64 aligned(quint64 n) { return (n + 7) & ~quint64(7); }

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

struct Row {
    qint32 volId, parentId, ficId;
    bool directory;
    quint32 nameAt, nameLength;
};

} // namespace

std::string foldUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        if (*p < 0x80 && (*p < 'A' || *p > 'Z')) {
            out += char(*p++); // the common case: nothing to fold
            continue;
        }
        appendUtf8(out, db::foldedChar(db::decodeUtf8(p, end)));
    }
    return out;
}

std::optional<CatalogueStamp> readStamp(db::Database &database, bool *journaled, db::DbError *error)
{
    db::clear(error);
    sqlite3 *h = database.connection().handle();
    if (!h)
        return db::fail(error, db::DbError::Engine, QStringLiteral("no catalogue is open")), std::nullopt;
    struct stat st {};
    if (::stat(QFile::encodeName(database.path()).constData(), &st) != 0)
        return db::fail(error, db::DbError::Io, QStringLiteral("cannot read %1").arg(database.path())), std::nullopt;
    // The engine's own file handle: opening the file again and closing it would release
    // the process's locks on it.
    sqlite3_file *file = nullptr;
    unsigned char header[100] = {};
    if (sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods
        || file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK)
        return db::fail(error, db::DbError::Io, QStringLiteral("cannot read the header of %1").arg(database.path())),
               std::nullopt;
    auto be32 = [&](int at) {
        return quint32(header[at]) << 24 | quint32(header[at + 1]) << 16 | quint32(header[at + 2]) << 8
               | header[at + 3];
    };
    CatalogueStamp s;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changeCounter = be32(24);
    s.schemaCookie = be32(40);
    db::Statement max = database.connection().prepare(QStringLiteral("SELECT max(FicID) FROM Fichiers"), error);
    if (!max.isValid() || !max.next()) {
        if (error && !*error)
            *error = max.error();
        return std::nullopt;
    }
    s.maxFicId = max.int64(0);
    if (journaled)
        *journaled = header[18] == 1 && header[19] == 1;
    return s;
}

NameIndex::~NameIndex()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString NameIndex::companionPath(const QString &cataloguePath) { return cataloguePath + QStringLiteral("-names"); }

const CatalogueStamp &NameIndex::stamp() const { return reinterpret_cast<const Header *>(m_base)->stamp; }

// The words of an offset table are kept inside their section and in order, whatever the
// file says: a bad file can answer otherwise, never reach outside.
std::string_view NameIndex::name(quint32 i) const
{
    need(m_nameOffsets + i, 2 * sizeof(quint32));
    const quint32 end = std::min(m_nameOffsets[i + 1], m_namesLength);
    const quint32 begin = std::min(m_nameOffsets[i], end);
    need(m_names + begin, end - begin);
    return {m_names + begin, end - begin};
}

QString NameIndex::nameText(quint32 i) const
{
    const std::string_view n = name(i);
    return QString::fromUtf8(n.data(), qsizetype(n.size()));
}

std::string_view NameIndex::folded(quint32 i) const
{
    need(m_foldOffsets + i, 2 * sizeof(quint32));
    const quint32 end = std::min(m_foldOffsets[i + 1], m_foldedLength);
    const quint32 begin = std::min(m_foldOffsets[i], end);
    const quint32 length = end > begin ? end - begin - 1 : 0; // without the end mark
    need(m_folded + begin, length);
    return {m_folded + begin, length};
}

quint32 NameIndex::foldedOffset(quint32 i) const
{
    need(m_foldOffsets + i, sizeof(quint32));
    return std::min(m_foldOffsets[i], m_foldedLength);
}

std::string_view NameIndex::foldedRun(quint32 begin, quint32 end) const
{
    const quint32 to = foldedOffset(end);
    const quint32 from = std::min(foldedOffset(begin), to);
    return {m_folded + from, to - from};
}

const NameIndex::Volume *NameIndex::volume(qint32 volId) const
{
    const Volume *end = m_volumes + m_volumeCount;
    const Volume *v = std::lower_bound(m_volumes, end, volId, [](const Volume &a, qint32 id) { return a.volId < id; });
    return v != end && v->volId == volId ? v : nullptr;
}

quint32 NameIndex::find(qint32 ficId) const
{
    // The entries of the FicID order are bounded before they are followed.
    auto idAt = [this](quint32 k, quint32 *entry) {
        need(m_byFicId + k, sizeof(quint32));
        *entry = m_byFicId[k];
        return *entry < m_count ? this->ficId(*entry) : std::numeric_limits<qint32>::max();
    };
    if (m_count == 0)
        return npos;
    // FicIDs are mostly dense, so a guess from the values at the ends of the range lands on
    // or near the entry, and each probe costs up to two pages of a paged companion. Every
    // other probe halves the range, so a skewed or damaged order costs at most twice the
    // probes of a binary search, and any probe inside the range keeps its answer.
    quint32 lo = 0, hi = m_count, e = 0;
    qint64 loId = idAt(0, &e), hiId = idAt(m_count - 1, &e);
    bool guess = true;
    while (lo < hi) {
        quint32 mid = lo + (hi - lo) / 2;
        if (guess && hiId > loId && ficId >= loId && ficId <= hiId) {
            const double at = lo + double(qint64(ficId) - loId) * double(hi - 1 - lo) / double(hiId - loId);
            mid = quint32(std::clamp<double>(at, lo, hi - 1));
        }
        guess = !guess;
        const qint64 id = idAt(mid, &e);
        if (id < ficId) {
            lo = mid + 1;
            loId = id;
        } else {
            hi = mid;
            hiId = id;
        }
    }
    return lo < m_count && idAt(lo, &e) == ficId ? e : npos;
}

std::vector<quint32> NameIndex::withFoldedPrefix(std::string_view prefix) const
{
    auto entryAt = [this](quint32 k) {
        need(m_byName + k, sizeof(quint32));
        return m_byName[k];
    };
    auto nameAt = [&](quint32 k) {
        const quint32 e = entryAt(k);
        return e < m_count ? folded(e) : std::string_view();
    };
    quint32 lo = 0, hi = m_count;
    while (lo < hi) {
        const quint32 mid = lo + (hi - lo) / 2;
        if (nameAt(mid) < prefix)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The end of the run is searched for too: walking it would read the folded name of
    // every entry in it, scattered over the whole section.
    quint32 end = m_count;
    for (quint32 from = lo; from < end;) {
        const quint32 mid = from + (end - from) / 2;
        if (nameAt(mid).substr(0, prefix.size()) == prefix)
            from = mid + 1;
        else
            end = mid;
    }
    std::vector<quint32> out;
    out.reserve(end - lo);
    need(m_byName + lo, (end - lo) * sizeof(quint32));
    out.assign(m_byName + lo, m_byName + end);
    return out;
}

void NameIndex::prefetch(quint32 begin, quint32 end) const
{
    if (!m_lazy || begin >= end || end > m_count)
        return;
    need(m_ficIds + begin, (end - begin) * sizeof(qint32));
    need(m_parents + begin, (end - begin) * sizeof(qint32));
    need(m_flags + begin, end - begin);
    need(m_nameOffsets + begin, (end - begin + 1) * sizeof(quint32));
    const quint32 to = std::min(m_nameOffsets[end], m_namesLength);
    const quint32 from = std::min(m_nameOffsets[begin], to);
    need(m_names + from, to - from);
}

bool NameIndex::blockMayHold(quint32 block, std::string_view literal) const
{
    const quint64 rowBytes = gramRowBytes(m_count);
    if (literal.size() < 3 || block >= rowBytes * 8)
        return true;
    for (size_t k = 0; k + 3 <= literal.size(); ++k) {
        const unsigned char *at = m_grams + quint64(gramHash(literal.data() + k)) * rowBytes + block / 8;
        need(at, 1);
        if (!((*at >> (block % 8)) & 1))
            return false;
    }
    return true;
}

quint64 NameIndex::pagesRead() const
{
    if (!m_lazy)
        return m_readWhole ? m_pageCount : 0;
    quint64 n = 0;
    for (quint64 w = 0; w < (m_pageCount + 63) / 64; ++w)
        n += quint64(__builtin_popcountll(m_present[w].load(std::memory_order_relaxed)));
    return n;
}

void NameIndex::fetch(quint64 at, quint64 length) const
{
    if (at >= m_total || at + length <= m_dataStart)
        return;
    length = std::min(length, m_total - at);
    if (at < m_dataStart) {
        length -= m_dataStart - at;
        at = m_dataStart;
    }
    const quint64 first = (at - m_dataStart) >> m_pageShift;
    const quint64 last = std::min((at + length - 1 - m_dataStart) >> m_pageShift, m_pageCount - 1);
    auto present = [this](quint64 p) { return (m_present[p / 64].load(std::memory_order_acquire) >> (p % 64)) & 1; };
    quint64 p = first;
    while (p <= last && present(p))
        ++p;
    if (p > last)
        return;
    std::lock_guard lock(m_fetching);
    char *base = const_cast<char *>(m_base);
    const quint64 pageSize = quint64(1) << m_pageShift;
    while (p <= last) {
        if (present(p)) {
            ++p;
            continue;
        }
        // One read for each run of missing pages.
        quint64 q = p;
        while (q < last && !present(q + 1))
            ++q;
        const quint64 from = m_dataStart + (p << m_pageShift);
        const quint64 to = std::min(m_total, m_dataStart + ((q + 1) << m_pageShift));
        const bool read = readFully(m_fd, base + from, to - from, from);
        for (quint64 k = p; k <= q; ++k) {
            char *page = base + m_dataStart + (k << m_pageShift);
            const quint64 size = std::min(pageSize, m_total - quint64(page - base));
            if (!read || pageChecksum(page, size, k) != m_pageSums[k]) {
                std::memset(page, 0, size_t(size));
                m_damaged.store(true, std::memory_order_release);
            }
            m_present[k / 64].fetch_or(quint64(1) << (k % 64), std::memory_order_release);
        }
        p = q + 1;
    }
}

std::shared_ptr<const NameIndex> NameIndex::build(db::Connection &connection, const CatalogueStamp &stamp,
                                                  Progress *progress, db::DbError *error)
{
    db::clear(error);
    db::Statement st = connection.prepare(
        QStringLiteral("SELECT VolID, FicIDParent, FicID, FicDirectory, FicShortName FROM Fichiers "
                       "WHERE VolID IS NOT NULL AND FicShortName IS NOT NULL"),
        error);
    if (!st.isValid())
        return nullptr;
    // The table is read once from end to end: its pages would only fill the connection's
    // large page cache, doubling the build's memory. A small cache for the read, the
    // connection's own setting again after it.
    struct SmallCache {
        db::Connection &c;
        qint64 was = 0;
        bool set = false;
        explicit SmallCache(db::Connection &connection) : c(connection)
        {
            db::Statement q = c.prepare(QStringLiteral("PRAGMA cache_size"));
            if (q.isValid() && q.next()) {
                was = q.int64(0);
                set = c.exec(QStringLiteral("PRAGMA cache_size = -2048"));
            }
        }
        ~SmallCache()
        {
            if (set)
                c.exec(QStringLiteral("PRAGMA cache_size = %1").arg(was));
        }
    } smallCache(connection);
    std::vector<Row> rows;
    std::string names;
    sqlite3_stmt *h = st.handle();
    while (st.next()) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(h, 4));
        const int bytes = sqlite3_column_bytes(h, 4);
        if (names.size() + size_t(bytes) > 0xFFFFFFF0u || rows.size() >= 0x7FFFFFF0u)
            return db::fail(error, db::DbError::Io, QStringLiteral("too many names to index")), nullptr;
        rows.push_back({qint32(sqlite3_column_int(h, 0)), qint32(sqlite3_column_int(h, 1)),
                        qint32(sqlite3_column_int(h, 2)), sqlite3_column_int(h, 3) != 0, quint32(names.size()),
                        quint32(bytes)});
        names.append(text ? text : "", size_t(bytes));
        if (progress && (rows.size() & 0x3FFF) == 0) {
            progress->yield();
            if (progress->cancelled())
                return db::fail(error, db::DbError::Cancelled, QStringLiteral("cancelled")), nullptr;
        }
    }
    if (st.error()) {
        if (error)
            *error = st.error();
        return nullptr;
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.volId != b.volId)
            return a.volId < b.volId;
        if (a.parentId != b.parentId)
            return a.parentId < b.parentId;
        return a.ficId < b.ficId;
    });

    const auto n = quint32(rows.size());
    std::vector<NameIndex::Volume> volumes;
    for (quint32 i = 0; i < n; ++i) {
        if (volumes.empty() || volumes.back().volId != rows[i].volId)
            volumes.push_back({rows[i].volId, i, i});
        volumes.back().end = i + 1;
    }
    std::string sortedNames, folded;
    sortedNames.reserve(names.size());
    folded.reserve(names.size() + n);
    std::vector<quint32> nameOffsets(n + 1), foldOffsets(n + 1);
    for (quint32 i = 0; i < n; ++i) {
        const std::string_view name(names.data() + rows[i].nameAt, rows[i].nameLength);
        nameOffsets[i] = quint32(sortedNames.size());
        foldOffsets[i] = quint32(folded.size());
        sortedNames.append(name);
        folded.append(foldUtf8(name));
        folded += char(kEndMark);
        if (folded.size() > 0xFFFFFFF0u)
            return db::fail(error, db::DbError::Io, QStringLiteral("too many names to index")), nullptr;
    }
    nameOffsets[n] = quint32(sortedNames.size());
    std::string().swap(names); // in entry order now: the read order is not needed again
    foldOffsets[n] = quint32(folded.size());
    if (progress) {
        progress->yield();
        if (progress->cancelled())
            return db::fail(error, db::DbError::Cancelled, QStringLiteral("cancelled")), nullptr;
    }

    std::vector<quint32> byName(n), byFicId(n);
    std::iota(byName.begin(), byName.end(), 0u);
    std::iota(byFicId.begin(), byFicId.end(), 0u);
    auto foldedOf = [&](quint32 e) {
        return std::string_view(folded.data() + foldOffsets[e], foldOffsets[e + 1] - foldOffsets[e] - 1);
    };
    // Sorted on the first eight bytes of each name, kept beside the entry: most comparisons
    // end there without reaching into the names, which lie scattered over memory. Equal
    // names keep their entry order, so the same catalogue gives the same file.
    {
        struct NameKey {
            quint64 head; // the first eight bytes, big-endian, zero after the end
            quint32 entry;
        };
        std::vector<NameKey> keys(n);
        for (quint32 e = 0; e < n; ++e) {
            const std::string_view f = foldedOf(e);
            quint64 head = 0;
            for (size_t k = 0; k < 8; ++k)
                head = (head << 8) | (k < f.size() ? quint64(static_cast<unsigned char>(f[k])) : 0u);
            keys[e] = {head, e};
        }
        std::sort(keys.begin(), keys.end(), [&](const NameKey &a, const NameKey &b) {
            if (a.head != b.head)
                return a.head < b.head;
            const std::string_view fa = foldedOf(a.entry), fb = foldedOf(b.entry);
            if (fa != fb)
                return fa < fb;
            return a.entry < b.entry;
        });
        for (quint32 i = 0; i < n; ++i)
            byName[i] = keys[i].entry;
    }
    std::sort(byFicId.begin(), byFicId.end(), [&](quint32 a, quint32 b) { return rows[a].ficId < rows[b].ficId; });

    Header hd{};
    std::memcpy(hd.magic, kMagic, sizeof kMagic);
    hd.version = kVersion;
    hd.entries = n;
    hd.volumes = quint32(volumes.size());
    hd.stamp = stamp;
    // Which blocks of entries hold each hashed three-byte run of a folded name, one row of
    // bits per hash: a search for a literal reads one row per run of it.
    const quint64 rowBytes = NameIndex::gramRowBytes(n);
    std::vector<unsigned char> grams(size_t(rowBytes) << NameIndex::kGramBits);
    for (quint32 e = 0; e < n; ++e) {
        const std::string_view f = foldedOf(e);
        const quint32 block = e >> NameIndex::kGramBlockShift;
        for (size_t k = 0; k + 3 <= f.size(); ++k) {
            const quint32 row = NameIndex::gramHash(f.data() + k);
            grams[size_t(row * rowBytes + block / 8)] |= (1u << (block % 8));
        }
    }
    const quint64 lengths[SectionCount] = {volumes.size() * sizeof(NameIndex::Volume),
                                           n * 4ull,
                                           n * 4ull,
                                           n,
                                           (n + 1) * 4ull,
                                           sortedNames.size(),
                                           (n + 1) * 4ull,
                                           folded.size(),
                                           n * 4ull,
                                           n * 4ull,
                                           grams.size()};
    // The sections' size decides the number of pages, and so the room for their table.
    quint64 sections = 0;
    for (int s = 0; s < SectionCount; ++s)
        sections = aligned(sections + lengths[s]);
    const quint64 pageCount = (sections + (quint64(1) << kPageShift) - 1) >> kPageShift;
    hd.pageShift = kPageShift;
    quint64 at = aligned(sizeof(Header) + pageCount * 8);
    for (int s = 0; s < SectionCount; ++s) {
        hd.offset[s] = at;
        hd.length[s] = lengths[s];
        at = aligned(at + lengths[s]);
    }
    hd.total = at;

    std::shared_ptr<NameIndex> index(new NameIndex);
    index->m_block.reset(new quint64[size_t(at / 8)]());
    char *base = reinterpret_cast<char *>(index->m_block.get());
    std::memcpy(base, &hd, sizeof hd);
    auto put = [&](Section s, const void *data) {
        if (hd.length[s])
            std::memcpy(base + hd.offset[s], data, hd.length[s]);
    };
    put(Volumes, volumes.data());
    auto *fic = reinterpret_cast<qint32 *>(base + hd.offset[FicIds]);
    auto *par = reinterpret_cast<qint32 *>(base + hd.offset[Parents]);
    auto *flg = reinterpret_cast<unsigned char *>(base + hd.offset[Flags]);
    for (quint32 i = 0; i < n; ++i) {
        fic[i] = rows[i].ficId;
        par[i] = rows[i].parentId;
        flg[i] = rows[i].directory ? 1 : 0;
    }
    put(NameOffsets, nameOffsets.data());
    put(Names, sortedNames.data());
    put(FoldOffsets, foldOffsets.data());
    put(Folded, folded.data());
    put(ByName, byName.data());
    put(ByFicId, byFicId.data());
    put(Grams, grams.data());
    const quint64 start = hd.offset[0];
    auto *sums = reinterpret_cast<quint64 *>(base + sizeof(Header));
    for (quint64 p = 0; p < pageCount; ++p) {
        const quint64 from = start + (p << kPageShift);
        sums[p] = pageChecksum(base + from, std::min(quint64(1) << kPageShift, at - from), p);
    }
    hd.checksum = headerChecksum(base, start);
    std::memcpy(base + offsetof(Header, checksum), &hd.checksum, sizeof hd.checksum);
    if (!index->bind(base, qint64(at), Check::Built))
        return db::fail(error, db::DbError::Io, QStringLiteral("name index inconsistent")), nullptr;
    return index;
}

// Checks everything an access could trip over, so a damaged file is refused, never read
// out of bounds.
bool NameIndex::bind(const char *base, qint64 size, Check check)
{
    if (size < qint64(sizeof(Header)))
        return false;
    Header hd;
    std::memcpy(&hd, base, sizeof hd);
    quint64 dataStart = 0, pageCount = 0;
    if (std::memcmp(hd.magic, kMagic, sizeof kMagic) != 0 || hd.version != kVersion
        || !pageLayout(hd, quint64(size), &dataStart, &pageCount))
        return false;
    const quint64 n = hd.entries;
    const quint64 expect[SectionCount] = {hd.volumes * sizeof(Volume),
                                          n * 4,
                                          n * 4,
                                          n,
                                          (n + 1) * 4,
                                          hd.length[Names],
                                          (n + 1) * 4,
                                          hd.length[Folded],
                                          n * 4,
                                          n * 4,
                                          gramRowBytes(n) << kGramBits};
    for (int s = 0; s < SectionCount; ++s) {
        if (hd.length[s] != expect[s] || hd.offset[s] % 8 != 0 || hd.offset[s] < dataStart || hd.offset[s] > hd.total
            || hd.length[s] > hd.total - hd.offset[s])
            return false;
    }
    // Offsets into the names are 32-bit.
    if (hd.length[Names] > 0xFFFFFFFFu || hd.length[Folded] > 0xFFFFFFFFu)
        return false;
    m_base = base;
    m_total = hd.total;
    m_dataStart = dataStart;
    m_pageCount = pageCount;
    m_pageShift = hd.pageShift;
    m_pageSums = reinterpret_cast<const quint64 *>(base + sizeof(Header));
    m_count = hd.entries;
    m_volumeCount = hd.volumes;
    m_volumes = reinterpret_cast<const Volume *>(base + hd.offset[Volumes]);
    m_ficIds = reinterpret_cast<const qint32 *>(base + hd.offset[FicIds]);
    m_parents = reinterpret_cast<const qint32 *>(base + hd.offset[Parents]);
    m_flags = reinterpret_cast<const unsigned char *>(base + hd.offset[Flags]);
    m_nameOffsets = reinterpret_cast<const quint32 *>(base + hd.offset[NameOffsets]);
    m_names = base + hd.offset[Names];
    m_namesLength = quint32(hd.length[Names]);
    m_foldOffsets = reinterpret_cast<const quint32 *>(base + hd.offset[FoldOffsets]);
    m_folded = base + hd.offset[Folded];
    m_foldedLength = quint32(hd.length[Folded]);
    m_byName = reinterpret_cast<const quint32 *>(base + hd.offset[ByName]);
    m_byFicId = reinterpret_cast<const quint32 *>(base + hd.offset[ByFicId]);
    m_grams = reinterpret_cast<const unsigned char *>(base + hd.offset[Grams]);
    if (check == Check::Paged) {
        m_lazy = true;
        m_present.reset(new std::atomic<quint64>[size_t((pageCount + 63) / 64)]());
    }

    // The volumes bound every walk over entries: always checked.
    need(m_volumes, size_t(hd.length[Volumes]));
    quint32 next = 0;
    for (quint32 v = 0; v < m_volumeCount; ++v) {
        const Volume &vol = m_volumes[v];
        if (vol.begin != next || vol.end <= vol.begin || vol.end > n || (v > 0 && m_volumes[v - 1].volId >= vol.volId))
            return false;
        next = vol.end;
    }
    if (next != n)
        return false;
    if (check == Check::Paged)
        return !damaged();
    if (m_nameOffsets[0] != 0 || m_foldOffsets[0] != 0 || m_nameOffsets[n] != hd.length[Names]
        || m_foldOffsets[n] != hd.length[Folded])
        return false;
    const auto *fold = reinterpret_cast<const unsigned char *>(m_folded);
    for (quint64 i = 0; i < n; ++i) {
        // Bounded before the end mark is looked at: the order alone is known only at the end.
        if (m_nameOffsets[i] > m_nameOffsets[i + 1] || m_foldOffsets[i] >= m_foldOffsets[i + 1]
            || m_foldOffsets[i + 1] > hd.length[Folded] || fold[m_foldOffsets[i + 1] - 1] != kEndMark
            || m_byName[i] >= n || m_byFicId[i] >= n)
            return false;
    }
    // The orders the binary searches assume are not checked: walking the names in name
    // order costs more than the search it serves, and the checksums already tell a damaged
    // file. A file that breaks them was written on purpose by the user, and only makes a
    // search miss entries; every step of a search stays inside the index.
    return true;
}

namespace {

// A companion opened for reading after the checks of what is at its path, with its header
// and page table read into `into` (allocated to the file's size) and checked.
struct Opened {
    Fd fd;
    Header hd{};
};

bool openCompanion(const QString &file, const CatalogueStamp &expected, NameIndex::Companion &found, Opened &out,
                   std::unique_ptr<quint64[]> &block)
{
    using Companion = NameIndex::Companion;
    const QByteArray path = QFile::encodeName(file);
    // What is there decides whether it is opened at all: opening a device or a FIFO can
    // block or act on the device.
    struct stat before {};
    if (::lstat(path.constData(), &before) != 0) {
        found = errno == ENOENT ? Companion::Missing : Companion::Damaged;
        return false;
    }
    if ((found = classify(before)) != Companion::Loaded)
        return false;
    out.fd.fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (out.fd.fd < 0 || ::fstat(out.fd.fd, &st) != 0) {
        found = errno == ELOOP ? Companion::Link : Companion::Damaged;
        return false;
    }
    // Replaced between the two looks: judged by what was opened.
    if (st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
        if ((found = classify(st)) != Companion::Loaded)
            return false;
    }
    found = Companion::Damaged;
    Header &hd = out.hd;
    if (st.st_size < qint64(sizeof(Header)) || !readFully(out.fd.fd, reinterpret_cast<char *>(&hd), sizeof hd, 0))
        return false;
    if (std::memcmp(hd.magic, kMagic, sizeof kMagic) != 0)
        return false;
    if (hd.version != kVersion || !(hd.stamp == expected)) {
        found = Companion::Stale; // not worth reading further
        return false;
    }
    quint64 dataStart = 0, pageCount = 0;
    if (!pageLayout(hd, quint64(st.st_size), &dataStart, &pageCount))
        return false;
    try {
        block.reset(new quint64[size_t(hd.total / 8)]);
    } catch (const std::bad_alloc &) {
        return false;
    }
    char *base = reinterpret_cast<char *>(block.get());
    std::memcpy(base, &hd, sizeof hd);
    (void)pageCount;
    return readFully(out.fd.fd, base + sizeof(Header), dataStart - sizeof(Header), sizeof(Header))
           && headerChecksum(base, dataStart) == hd.checksum;
}

} // namespace

std::shared_ptr<const NameIndex> NameIndex::load(const QString &file, const CatalogueStamp &expected, Companion *state)
{
    return open(file, expected, state, std::numeric_limits<qint64>::max());
}

std::shared_ptr<const NameIndex> NameIndex::open(const QString &file, const CatalogueStamp &expected, Companion *state,
                                                 qint64 wholeBelow)
{
    Companion ignored;
    Companion &found = state ? *state : ignored;
    Opened opened;
    std::shared_ptr<NameIndex> index(new NameIndex);
    if (!openCompanion(file, expected, found, opened, index->m_block))
        return nullptr;
    const Header &hd = opened.hd;
    char *base = reinterpret_cast<char *>(index->m_block.get());
    quint64 dataStart = 0, pageCount = 0;
    pageLayout(hd, hd.total, &dataStart, &pageCount); // checked by openCompanion
    if (qint64(hd.total) <= wholeBelow) {
        if (!readFully(opened.fd.fd, base + dataStart, hd.total - dataStart, dataStart))
            return nullptr;
        const auto *sums = reinterpret_cast<const quint64 *>(base + sizeof(Header));
        for (quint64 p = 0; p < pageCount; ++p) {
            const quint64 from = dataStart + (p << hd.pageShift);
            if (pageChecksum(base + from, std::min(quint64(1) << hd.pageShift, hd.total - from), p) != sums[p])
                return nullptr;
        }
        if (!index->bind(base, qint64(hd.total), Check::Whole))
            return nullptr;
        index->m_readWhole = true;
    } else {
        index->m_fd = opened.fd.release();
        if (!index->bind(base, qint64(hd.total), Check::Paged))
            return nullptr;
    }
    if (!(index->stamp() == expected))
        return nullptr;
    found = Companion::Loaded;
    return index;
}

bool NameIndex::save(const QString &file, Companion *state) const
{
    Companion ignored;
    Companion &found = state ? *state : ignored;
    const QByteArray path = QFile::encodeName(file);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        found = classify(st);
        if (!replaceable(found))
            return false;
    } else if (errno != ENOENT) {
        found = Companion::Damaged;
        return false;
    } else {
        found = Companion::Missing;
    }
    // A name of our own beside it (O_EXCL: nothing planted there is followed or reused).
    QByteArray temp = path + ".new-XXXXXX";
    Fd fd{::mkostemp(temp.data(), O_CLOEXEC)};
    if (fd.fd < 0)
        return false;
    // A paged index is written only when every page of it is sound.
    need(m_base + m_dataStart, size_t(m_total - m_dataStart));
    if (damaged())
        return false;
    struct stat mine {};
    const quint64 size = m_total;
    bool ok = ::fstat(fd.fd, &mine) == 0 && writeFully(fd.fd, m_base, size) && ::fsync(fd.fd) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    // The last look: only a regular file of the user's, or nothing, is replaced.
    if (ok && ::lstat(path.constData(), &st) == 0 && !replaceable(found = classify(st)))
        ok = false;
    if (ok && ::rename(temp.constData(), path.constData()) == 0)
        return true;
    // Removed only while the name is still the file this call made.
    struct stat now {};
    if (::lstat(temp.constData(), &now) == 0 && now.st_dev == mine.st_dev && now.st_ino == mine.st_ino)
        ::unlink(temp.constData());
    return false;
}

} // namespace korvane::search
