// The name index: its build from the table, its checks, and its companion file read and
// written as untrusted input (see NameIndex.h for the layout and what is refused).
#include "core/search/NameIndex.h"
#include "core/search/SearchTeam.h"

#include "core/common/Processors.h"
#include "core/common/Progress.h"
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/db/Statement.h"
#include "core/db/TextCollation.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <new>
#include <numeric>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#if defined(__x86_64__) && __has_include(<xxh_x86dispatch.h>)
// The system library's entry that picks the widest vector unit of the processor at run time;
// the inlined code is built for the target's baseline. Both give the same hash.
extern "C" XXH64_hash_t XXH3_64bits_withSeed_dispatch(const void *input, size_t len, XXH64_hash_t seed);
#define KORVANE_XXH3_DISPATCH 1
#endif

namespace korvane::search {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'N', 'A', 'M', 'E', 'S', '\x1A'};
// 2: checksum in the header; 3: checked page by page; 4: grams; 5: names held once, sampled offsets;
// 6: gram blocks of 2048 entries, 15-bit gram hashes; 7: folders' FicIDs beside their entries
constexpr quint32 kVersion = 7;
constexpr unsigned char kEndMark = 0xFF;
// Pages of 8 KiB: a binary search over a million names touches a few dozen of them, and the
// page table of three million names is under 200 KB.
constexpr unsigned kPageShift = 13;

// Where a folded name and a name record start is kept for every 16th entry.
constexpr unsigned kSampleShift = 4;
constexpr quint32 kSampleMask = (1u << kSampleShift) - 1;
quint64 sampleCount(quint64 entries) { return ((entries + kSampleMask) >> kSampleShift) + 1; }

// A name record's first byte: the stored name is the folded one, with ASCII letters raised
// as it says, or (kVerbatim and above, a varint of 4 + the length) the stored bytes follow.
enum Record : unsigned char { kSame, kAllRaised, kFirstRaised, kMaskRaised, kVerbatim };

enum Section { Volumes, FicIds, Runs, Flags, FoldSamples, Names, NameSamples, Folded, Folders, Grams, SectionCount };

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
static_assert(sizeof(Header) == 256 && offsetof(Header, checksum) == 248, "the file layout NameIndex.h gives");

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
#ifdef KORVANE_XXH3_DISPATCH
    return XXH3_64bits_withSeed_dispatch(page, size_t(length), number);
#else
    return XXH3_64bits_withSeed(page, size_t(length), number);
#endif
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

// A varint of up to five bytes, low seven bits first, read without passing `end`.
quint32 readVarint(const unsigned char *&p, const unsigned char *end)
{
    quint32 v = 0;
    for (unsigned shift = 0; p < end && shift < 35; shift += 7) {
        const unsigned char b = *p++;
        v |= quint32(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    return v;
}

void appendVarint(std::string &out, quint32 v)
{
    while (v >= 0x80) {
        out += char(0x80 | (v & 0x7F));
        v >>= 7;
    }
    out += char(v);
}

// The record at p, its bytes up to `end` at most: where the next one starts.
const unsigned char *skipRecord(const unsigned char *p, const unsigned char *end)
{
    if (p >= end)
        return end;
    if (*p < kMaskRaised)
        return p + 1;
    const bool mask = *p == kMaskRaised;
    if (mask)
        ++p;
    quint32 length = readVarint(p, end);
    if (!mask)
        length -= kVerbatim;
    return quint64(end - p) < length ? end : p + length;
}

bool lowerAscii(char c) { return c >= 'a' && c <= 'z'; }

// The record that gives `stored` back from its folded form; false when it holds the bytes.
bool appendRecord(std::string &out, std::string_view stored, std::string_view folded)
{
    if (stored == folded) {
        out += char(kSame);
        return true;
    }
    if (stored.size() == folded.size()) {
        std::string mask((folded.size() + 7) / 8, '\0');
        bool raisedOnly = true, all = true;
        size_t raised = 0, last = 0;
        for (size_t k = 0; k < folded.size() && raisedOnly; ++k) {
            if (stored[k] == folded[k]) {
                all = all && !lowerAscii(folded[k]);
                continue;
            }
            raisedOnly = lowerAscii(folded[k]) && stored[k] == folded[k] - 32;
            mask[k / 8] = char(static_cast<unsigned char>(mask[k / 8]) | (1u << (k % 8)));
            ++raised;
            last = k;
        }
        if (raisedOnly) {
            if (all)
                out += char(kAllRaised);
            else if (raised == 1 && last == 0)
                out += char(kFirstRaised);
            else {
                out += char(kMaskRaised);
                mask.resize(last / 8 + 1);
                appendVarint(out, quint32(mask.size()));
                out += mask;
            }
            return true;
        }
    }
    appendVarint(out, quint32(stored.size()) + kVerbatim);
    out.append(stored);
    return false;
}

// Folds `text` onto the end of `out`; ASCII runs are copied a byte at a time.
void appendFolded(std::string &out, std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const auto *ascii = p;
        while (ascii < end && *ascii < 0x80)
            ++ascii;
        if (ascii > p) {
            const size_t at = out.size();
            out.resize(at + size_t(ascii - p));
            for (char *to = out.data() + at; p < ascii; ++p, ++to)
                *to = char(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
            continue;
        }
        appendUtf8(out, db::foldedChar(db::decodeUtf8(p, end)));
    }
}

// Where each index's walks stopped last, per thread: a walk over entries in order costs a
// step per entry, not a walk from the sample each time.
struct Resume {
    quint64 owner = 0;
    quint32 entry = 0, at = 0;
};
// Two places each: a walk in order keeps its place while the walk up a folder's path,
// between two of its steps, reads elsewhere.
struct Resumes {
    Resume slot[2];
    unsigned last = 0;
    // The place to go on from for entry i of sample block `from` (>> kSampleShift), if any.
    const Resume *from(quint64 owner, quint32 i, quint32 first) const
    {
        const Resume *best = nullptr;
        for (const Resume &r : slot) {
            if (r.owner == owner && r.entry <= i && r.entry > first && (r.entry >> kSampleShift) == (i >> kSampleShift)
                && (!best || r.entry > best->entry))
                best = &r;
        }
        return best;
    }
    void keep(const Resume *used, const Resume &now)
    {
        const unsigned k = used ? unsigned(used - slot) : 1 - last;
        slot[k] = now;
        last = k;
    }
};
thread_local Resumes foldResume, recordResume, runResume;

// Where a walk to entry i sets out: the sample of its block (at `sampleAt`, kept to `to`), or
// where this thread's last walk in that block stopped, if that lies between the two.
struct WalkStart {
    quint32 from, at;
    const Resume *resumed;
};
WalkStart walkStart(const Resumes &resumes, quint64 owner, quint32 i, quint32 sampleAt, quint32 to)
{
    const quint32 first = i >> kSampleShift << kSampleShift;
    const quint32 at = std::min(sampleAt, to);
    const Resume *r = resumes.from(owner, i, first);
    if (r && r->at >= at && r->at <= to)
        return {r->entry, r->at, r};
    return {first, at, nullptr};
}

std::atomic<quint64> nextIndexId{1};

struct Row {
    qint32 volId, parentId, ficId;
    quint8 flags;  // as in the index
    quint8 part;   // which reader read it
    quint16 block; // which block of its reader's rows, and so of folded names, holds its name
    // Where its name is in the reader's names; once folded, where its folded name, end mark
    // included, is in the block's folded names, its record right after it.
    quint32 nameAt, nameLength;
};

// Entries are folded a chunk at a time: a whole number of sample blocks and of bytes of the
// gram rows (eight blocks of entries).
constexpr size_t kChunk = size_t(8) << NameIndex::kGramBlockShift;
static_assert(kChunk % (1u << kSampleShift) == 0);

struct Chunk {
    std::string folded, records;
    std::vector<quint32> folders; // entries that are folders or parents
};

unsigned buildThreads(unsigned asked)
{
    if (asked)
        return asked;
    return std::clamp(usableProcessors(), 1u, 8u);
}

// Runs job(k) for every k < count on up to `threads` threads, the caller's one of them. An
// exception thrown by a job is thrown again here once every thread has stopped.
// The build's parallel parts, each on threads of its own.
void parallelFor(unsigned threads, size_t count, const std::function<void(size_t)> &job)
{
    SearchTeam team;
    team.forEach(threads, count, job);
}

bool rowBefore(const Row &a, const Row &b)
{
    if (a.volId != b.volId)
        return a.volId < b.volId;
    if (a.parentId != b.parentId)
        return a.parentId < b.parentId;
    return a.ficId < b.ficId;
}

// The rows in index order: parts sorted on their own threads, then merged in pairs. The
// keys are unique (FicID is), so the order is the same however the rows were cut.
void sortRows(std::vector<Row> &rows, unsigned threads)
{
    size_t parts = 1;
    while (parts < threads && rows.size() / (parts * 2) >= kChunk)
        parts *= 2;
    std::vector<size_t> cut(parts + 1);
    for (size_t k = 0; k <= parts; ++k)
        cut[k] = rows.size() * k / parts;
    parallelFor(threads, parts,
                [&](size_t k) { std::sort(rows.begin() + cut[k], rows.begin() + cut[k + 1], rowBefore); });
    for (size_t width = 1; width < parts; width *= 2) {
        parallelFor(threads, parts / (width * 2), [&](size_t k) {
            const size_t a = k * width * 2;
            std::inplace_merge(rows.begin() + cut[a], rows.begin() + cut[a + width], rows.begin() + cut[a + width * 2],
                               rowBefore);
        });
    }
}

// The rows in index order by two stable counting passes, by parent and then by volume, when
// they come in FicID order with every parent among the table's numbers, as a catalogue's do:
// linear in the rows where a comparison sort is not. False, the rows untouched, otherwise.
bool countRowsInOrder(std::vector<Row> &rows, qint64 maxFicId)
{
    if (rows.size() < 2 || maxFicId <= 0 || maxFicId >= std::numeric_limits<qint32>::max())
        return false;
    std::vector<quint32> at(size_t(maxFicId) + 2);   // by parent, then where its rows start
    std::vector<std::pair<qint32, quint32>> volumes; // VolID, rows; then where they start
    std::unordered_map<qint32, size_t> slot;
    size_t last = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        if ((i > 0 && r.ficId <= rows[i - 1].ficId) || r.parentId < 0 || r.parentId > maxFicId)
            return false;
        ++at[size_t(r.parentId) + 1];
        if (volumes.empty() || volumes[last].first != r.volId) {
            last = slot.try_emplace(r.volId, volumes.size()).first->second;
            if (last == volumes.size())
                volumes.push_back({r.volId, 0});
        }
        ++volumes[last].second;
    }
    std::partial_sum(at.begin(), at.end(), at.begin());
    std::vector<Row> byParent(rows.size());
    for (const Row &r : rows)
        byParent[at[size_t(r.parentId)]++] = r;
    std::vector<quint32>().swap(at);
    std::sort(volumes.begin(), volumes.end());
    quint32 start = 0;
    for (auto &[volId, count] : volumes) {
        slot[volId] = start;
        start += std::exchange(count, 0);
    }
    // A parent's rows, and mostly the next parent's, are of one volume: looked up on a change.
    qint32 volId = byParent[0].volId;
    size_t *to = &slot[volId];
    for (const Row &r : byParent) {
        if (r.volId != volId)
            to = &slot[volId = r.volId];
        rows[(*to)++] = r;
    }
    return true;
}

// Jobs run on threads of their own while the caller goes on; a caller waits for those it
// gave in. Without threads, a job is run at once. An exception a job throws is thrown again
// by rethrow().
class Pool {
public:
    explicit Pool(unsigned threads)
    {
        for (unsigned k = 0; k < threads; ++k) {
            try {
                m_threads.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                break; // fewer threads: the jobs are shared among those there are
            }
        }
    }
    ~Pool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    // `pending` counts the caller's jobs not yet done; read it only through wait().
    void submit(std::function<void()> job, int &pending)
    {
        if (m_threads.empty()) {
            guarded(job);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            ++pending;
            m_jobs.push_back({std::move(job), &pending});
        }
        m_wake.notify_one();
    }
    void wait(int &pending)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return pending == 0; });
    }
    void rethrow()
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            std::rethrow_exception(std::exchange(m_failed, nullptr));
    }

private:
    struct Job {
        std::function<void()> run;
        int *pending;
    };
    void guarded(const std::function<void()> &job)
    {
        try {
            job();
        } catch (...) {
            std::lock_guard lock(m_mutex);
            if (!m_failed)
                m_failed = std::current_exception();
        }
    }
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_closing || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            guarded(job.run);
            lock.lock();
            --*job.pending;
            m_done.notify_all();
        }
    }
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Job> m_jobs;
    std::exception_ptr m_failed;
    bool m_closing = false;
};

// The rows one reader read, their names end to end, and for each block of kChunk of them
// their folded names with the records (folded on the pool's threads while the reader reads on).
struct Part {
    std::vector<Row> rows;
    std::string names;
    std::deque<std::string> blocks;
    int pending = 0;
};

// Folds the names of rows [begin, end) of `part` into its block begin / kChunk.
void foldBlock(Part &part, size_t begin, size_t end)
{
    std::string &out = part.blocks[begin / kChunk];
    size_t bytes = 0;
    for (size_t i = begin; i < end; ++i)
        bytes += part.rows[i].nameLength;
    out.reserve(bytes + bytes / 8 + 2 * (end - begin));
    std::string record;
    for (size_t i = begin; i < end; ++i) {
        Row &r = part.rows[i];
        const std::string_view name(part.names.data() + r.nameAt, r.nameLength);
        const size_t at = out.size();
        appendFolded(out, name);
        record.clear();
        if (appendRecord(record, name, std::string_view(out).substr(at)))
            r.flags |= NameIndex::kCaseOnly;
        out += char(kEndMark);
        r.nameAt = quint32(at);
        r.nameLength = quint32(out.size() - at);
        out += record;
    }
}
// Stepping the engine is most of a read and each connection steps on its own, so a reader
// for every build thread: more readers shorten the read even while the pool folds beside them.
constexpr unsigned kMaxReaders = 8;

enum class Read { Done, Failed, TooMany, Stopped };

// Reads the rows of FicIDs [from, to) onto `part`. `stopped` is asked every few thousand rows;
// `first` is asked at the first row, and may refuse the read (Failed).
template <class Stopped, class First>
Read readRows(db::Connection &c, qint64 from, qint64 to, qint64 maxFicId, quint8 number, Part &part, Pool &pool,
              const Stopped &stopped, const First &first, db::DbError *error)
{
    db::Statement st = c.prepare(QStringLiteral("SELECT VolID, FicIDParent, FicID, FicDirectory, FicShortName "
                                                "FROM Fichiers WHERE VolID IS NOT NULL AND FicShortName IS NOT NULL "
                                                "AND FicID >= :from AND FicID < :to"),
                                 error);
    if (!st.isValid() || !st.bind(":from", from) || !st.bind(":to", to))
        return Read::Failed;
    // Room for as many rows as the range has FicIDs (not touched, so not in memory, until
    // used): the vectors never move while they grow.
    const qint64 ids = std::clamp<qint64>(std::min(to, maxFicId + 1) - std::max<qint64>(from, 1), 0, qint64(1) << 24);
    part.rows.reserve(size_t(ids));
    part.names.reserve(size_t(ids) * 32);
    sqlite3_stmt *h = st.handle();
    bool firstRow = true;
    while (st.next()) {
        if (std::exchange(firstRow, false) && !first())
            return Read::Failed;
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(h, 4));
        const int bytes = sqlite3_column_bytes(h, 4);
        if (part.names.size() + size_t(bytes) > 0xFFFFFFF0u || part.rows.size() >= 0x7FFFFFF0u)
            return Read::TooMany;
        // The blocks being folded read the rows and names: they must not move under them.
        if (part.rows.size() == part.rows.capacity() || part.names.size() + size_t(bytes) > part.names.capacity())
            pool.wait(part.pending);
        const size_t i = part.rows.size();
        part.rows.push_back({qint32(sqlite3_column_int(h, 0)), qint32(sqlite3_column_int(h, 1)),
                             qint32(sqlite3_column_int(h, 2)),
                             quint8(sqlite3_column_int(h, 3) != 0 ? NameIndex::kDirectory : 0), number,
                             quint16(i / kChunk), quint32(part.names.size()), quint32(bytes)});
        part.names.append(text ? text : "", size_t(bytes));
        if ((i + 1) % kChunk == 0) {
            part.blocks.emplace_back();
            pool.submit([&part, i] { foldBlock(part, i + 1 - kChunk, i + 1); }, part.pending);
        }
        if ((part.rows.size() & 0x3FFF) == 0 && stopped())
            return Read::Stopped;
    }
    if (st.error()) {
        if (error)
            *error = st.error();
        return Read::Failed;
    }
    if (const size_t rest = part.rows.size() % kChunk) {
        part.blocks.emplace_back();
        pool.submit([&part, rest] { foldBlock(part, part.rows.size() - rest, part.rows.size()); }, part.pending);
    }
    return Read::Done;
}

} // namespace

std::string foldUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendFolded(out, text);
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

NameIndex::NameIndex() : m_id(nextIndexId.fetch_add(1, std::memory_order_relaxed)) {}

NameIndex::~NameIndex()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

constexpr quint64 kHugePage = quint64(2) << 20;

// Asks for huge pages in the 2 MiB pages wholly within bytes [from, to) of a block aligned
// to them and `size` long (rounded up to them).
void adviseHuge(char *block, quint64 size, quint64 from, quint64 to)
{
    const quint64 rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    from = (std::min(from, rounded) + kHugePage - 1) / kHugePage * kHugePage;
    to = std::min(to, rounded) / kHugePage * kHugePage;
    if (from < to)
        ::madvise(block + from, size_t(to - from), MADV_HUGEPAGE);
}

} // namespace

// A search that reads many names spends most of its time taking fresh memory for the pages
// it reads, a fault for every 4 KiB; in huge pages a 2 MiB run takes one (a scan of 1M names
// went a quarter faster). A search that needs a few names would instead fill megabytes for
// each page it reads: the pages of a companion are taken so only once a search says it
// reads most of the folded names (expectScan).
NameIndex::Block NameIndex::allocateBlock(quint64 bytes, bool huge)
{
    if (bytes == 0 || bytes > quint64(std::numeric_limits<size_t>::max()) - kHugePage)
        return {};
    if (bytes < 2 * kHugePage)
        return Block(static_cast<quint64 *>(std::aligned_alloc(8, size_t((bytes + 7) / 8 * 8))));
    const quint64 rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    char *block = static_cast<char *>(std::aligned_alloc(size_t(kHugePage), size_t(rounded)));
    if (block && huge)
        adviseHuge(block, bytes, 0, bytes);
    return Block(reinterpret_cast<quint64 *>(block));
}

void NameIndex::expectScan() const
{
    if (!m_lazy || m_total < 2 * kHugePage || m_scanExpected.exchange(true))
        return;
    const quint64 folded = quint64(m_folded - m_base);
    adviseHuge(const_cast<char *>(m_base), m_total, folded, folded + m_foldedLength);
}

void NameIndex::FreeBlock::operator()(quint64 *block) const { std::free(block); }

QString NameIndex::companionPath(const QString &cataloguePath) { return cataloguePath + QStringLiteral("-names"); }

const CatalogueStamp &NameIndex::stamp() const { return reinterpret_cast<const Header *>(m_base)->stamp; }

// The words of the sample tables are kept inside their section and in order, whatever the
// file says, and a walk from a sample never passes the next one: a bad file can answer
// otherwise, never reach outside.
quint32 NameIndex::foldedOffset(quint32 i) const
{
    if (i >= m_count)
        return m_foldedLength;
    const quint32 k = i >> kSampleShift;
    need(m_foldSamples + k, 2 * sizeof(quint32));
    const quint32 to = std::min(m_foldSamples[k + 1], m_foldedLength);
    auto [from, at, r] = walkStart(foldResume, m_id, i, m_foldSamples[k], to);
    if (from < i) {
        need(m_folded + at, to - at);
        for (; from < i && at < to; ++from) {
            const void *mark = std::memchr(m_folded + at, kEndMark, to - at);
            at = mark ? quint32(static_cast<const char *>(mark) - m_folded) + 1 : to;
        }
    }
    foldResume.keep(r, {m_id, i, at});
    return at;
}

std::string_view NameIndex::folded(quint32 i) const
{
    const quint32 at = foldedOffset(i);
    if (i >= m_count)
        return {};
    const quint32 k = i >> kSampleShift;
    const quint32 to = std::max(at, std::min(m_foldSamples[k + 1], m_foldedLength));
    need(m_folded + at, to - at);
    const void *mark = std::memchr(m_folded + at, kEndMark, to - at);
    const quint32 end = mark ? quint32(static_cast<const char *>(mark) - m_folded) : to;
    return {m_folded + at, end - at};
}

std::string_view NameIndex::foldedRun(quint32 begin, quint32 end) const
{
    const quint32 to = foldedOffset(end);
    const quint32 from = std::min(foldedOffset(begin), to);
    return {m_folded + from, to - from};
}

quint32 NameIndex::recordOffset(quint32 i) const
{
    const quint32 k = i >> kSampleShift;
    need(m_nameSamples + k, 2 * sizeof(quint32));
    const quint32 to = std::min(m_nameSamples[k + 1], m_recordsLength);
    auto [from, at, r] = walkStart(recordResume, m_id, i, m_nameSamples[k], to);
    if (from < i) {
        need(m_records + at, to - at);
        const unsigned char *p = m_records + at;
        for (; from < i; ++from)
            p = skipRecord(p, m_records + to);
        at = quint32(p - m_records);
    }
    recordResume.keep(r, {m_id, i, at});
    return at;
}

std::string_view NameIndex::name(quint32 i, std::string &buffer) const
{
    if (i >= m_count)
        return {};
    const std::string_view f = folded(i);
    const quint32 at = recordOffset(i);
    const quint32 to = std::max(at, std::min(m_nameSamples[(i >> kSampleShift) + 1], m_recordsLength));
    return storedName(f, at, to, buffer);
}

std::string_view NameIndex::storedName(std::string_view f, quint32 at, quint32 to, std::string &buffer) const
{
    need(m_records + at, to - at);
    const unsigned char *p = m_records + at, *end = m_records + to;
    if (p >= end || *p == kSame)
        return f;
    auto raised = [&](auto &&raise) {
        buffer.assign(f);
        for (size_t k = 0; k < buffer.size(); ++k) {
            if (lowerAscii(buffer[k]) && raise(k))
                buffer[k] = char(buffer[k] - 32);
        }
        return std::string_view(buffer);
    };
    switch (*p) {
    case kAllRaised: return raised([](size_t) { return true; });
    case kFirstRaised: return raised([](size_t k) { return k == 0; });
    case kMaskRaised: {
        ++p;
        const quint32 length = readVarint(p, end);
        const quint64 bytes = std::min<quint64>(length, quint64(end - p));
        return raised([&](size_t k) { return k / 8 < bytes && (p[k / 8] >> (k % 8)) & 1; });
    }
    default: {
        const quint32 length = readVarint(p, end) - kVerbatim;
        const quint64 bytes = std::min<quint64>(length, quint64(end - p));
        return {reinterpret_cast<const char *>(p), size_t(bytes)};
    }
    }
}

void NameIndex::namesOf(std::span<const quint32> entries, std::string &names, std::vector<quint32> &ends,
                        std::vector<qint32> &parents) const
{
    // One walk: from the sample of an entry's block, or from the entry before it when that
    // is in the same block; the runs of parents followed forward.
    std::string buffer;
    quint32 next = 0, block = 0, foldAt = 0, foldTo = 0, recAt = 0, recTo = 0;
    bool placed = false;
    quint32 run = 0;
    bool runKnown = false;
    for (const quint32 e : entries) {
        if (e >= m_count) {
            ends.push_back(quint32(names.size()));
            parents.push_back(0);
            continue;
        }
        const quint32 k = e >> kSampleShift;
        if (!placed || next > e || block != k) {
            need(m_foldSamples + k, 2 * sizeof(quint32));
            need(m_nameSamples + k, 2 * sizeof(quint32));
            foldTo = std::min(m_foldSamples[k + 1], m_foldedLength);
            foldAt = std::min(m_foldSamples[k], foldTo);
            recTo = std::min(m_nameSamples[k + 1], m_recordsLength);
            recAt = std::min(m_nameSamples[k], recTo);
            need(m_folded + foldAt, foldTo - foldAt);
            need(m_records + recAt, recTo - recAt);
            next = k << kSampleShift;
            block = k;
            placed = true;
        }
        for (; next < e; ++next) {
            const void *mark = std::memchr(m_folded + foldAt, kEndMark, foldTo - foldAt);
            foldAt = mark ? quint32(static_cast<const char *>(mark) - m_folded) + 1 : foldTo;
            recAt = quint32(skipRecord(m_records + recAt, m_records + recTo) - m_records);
        }
        const void *mark = std::memchr(m_folded + foldAt, kEndMark, foldTo - foldAt);
        const quint32 foldEnd = mark ? quint32(static_cast<const char *>(mark) - m_folded) : foldTo;
        names.append(storedName({m_folded + foldAt, foldEnd - foldAt}, recAt, recTo, buffer));
        ends.push_back(quint32(names.size()));
        foldAt = std::min(foldEnd + 1, foldTo);
        recAt = quint32(skipRecord(m_records + recAt, m_records + recTo) - m_records);
        next = e + 1;

        if (m_runCount == 0) {
            parents.push_back(0);
            continue;
        }
        auto beginOf = [this](quint32 r) {
            need(m_runs + r, sizeof(Run));
            return m_runs[r].begin;
        };
        if (!runKnown || beginOf(run) > e) {
            run = runOf(e);
            runKnown = true;
        } else {
            while (run + 1 < m_runCount && beginOf(run + 1) <= e) {
                // Far ahead: searched for, not walked.
                if (run + 16 < m_runCount && beginOf(run + 16) <= e) {
                    run = runOf(e);
                    break;
                }
                ++run;
            }
        }
        need(m_runs + run, sizeof(Run));
        parents.push_back(m_runs[run].parent);
    }
}

QString NameIndex::nameText(quint32 i) const
{
    thread_local std::string buffer;
    const std::string_view n = name(i, buffer);
    return QString::fromUtf8(n.data(), qsizetype(n.size()));
}

quint32 NameIndex::runOf(quint32 i) const
{
    auto beginOf = [this](quint32 k) {
        need(m_runs + k, sizeof(Run));
        return m_runs[k].begin;
    };
    // The run found last, or the one before it, if it begins at or before i.
    const Resume *r = nullptr;
    for (const Resume &slot : runResume.slot) {
        if (slot.owner == m_id && slot.at < m_runCount && slot.entry <= i && (!r || slot.at > r->at)
            && beginOf(slot.at) <= i)
            r = &slot;
    }
    quint32 lo = 0, hi = m_runCount; // the last run that begins at or before i lies in [lo, hi)
    if (r) {
        // Walks go forward: the runs after the last one found, by steps that double.
        lo = r->at;
        quint64 step = 1;
        while (lo + step < m_runCount && beginOf(quint32(lo + step)) <= i) {
            lo = quint32(lo + step);
            step *= 2;
        }
        hi = quint32(std::min<quint64>(m_runCount, lo + step));
    }
    while (hi - lo > 1) {
        const quint32 mid = lo + (hi - lo) / 2;
        if (beginOf(mid) <= i)
            lo = mid;
        else
            hi = mid;
    }
    runResume.keep(r, {m_id, i, lo});
    return lo;
}

qint32 NameIndex::parentId(quint32 i) const
{
    if (m_runCount == 0)
        return 0;
    const quint32 k = runOf(i);
    need(m_runs + k, sizeof(Run));
    return m_runs[k].parent;
}

const NameIndex::Volume *NameIndex::volume(qint32 volId) const
{
    const Volume *end = m_volumes + m_volumeCount;
    const Volume *v = std::lower_bound(m_volumes, end, volId, [](const Volume &a, qint32 id) { return a.volId < id; });
    return v != end && v->volId == volId ? v : nullptr;
}

quint32 NameIndex::findFolder(qint32 ficId) const
{
    // The entries of the FicID order are bounded before they are followed.
    auto idAt = [this](quint32 k, quint32 *entry) {
        need(m_folders + k, sizeof(FolderRef));
        *entry = m_folders[k].entry;
        return m_folders[k].ficId;
    };
    const quint32 n = m_folderCount;
    if (n == 0)
        return npos;
    // FicIDs are mostly dense, so a guess from the values at the ends of the range lands on
    // or near the entry, and each probe costs up to a page of a paged companion. Every
    // other probe halves the range, so a skewed or damaged order costs at most twice the
    // probes of a binary search, and any probe inside the range keeps its answer.
    quint32 lo = 0, hi = n, e = 0;
    qint64 loId = idAt(0, &e), hiId = idAt(n - 1, &e);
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
    return lo < n && idAt(lo, &e) == ficId && e < m_count ? e : npos;
}

quint32 NameIndex::find(qint32 ficId) const
{
    const quint32 e = findFolder(ficId);
    if (e != npos)
        return e;
    need(m_ficIds, size_t(m_count) * sizeof(qint32));
    const qint32 *at = std::find(m_ficIds, m_ficIds + m_count, ficId);
    return at != m_ficIds + m_count ? quint32(at - m_ficIds) : npos;
}

void NameIndex::prefetch(quint32 begin, quint32 end) const
{
    if (!m_lazy || begin >= end || end > m_count)
        return;
    need(m_ficIds + begin, (end - begin) * sizeof(qint32));
    need(m_flags + begin, end - begin);
    const quint32 first = begin >> kSampleShift,
                  last = std::min<quint32>((end + kSampleMask) >> kSampleShift, quint32(sampleCount(m_count) - 1));
    need(m_foldSamples + first, (last - first + 1) * sizeof(quint32));
    need(m_nameSamples + first, (last - first + 1) * sizeof(quint32));
    auto span = [](const quint32 *samples, quint32 a, quint32 b, quint32 length) {
        const quint32 to = std::min(samples[b], length);
        return std::pair(std::min(samples[a], to), to);
    };
    const auto [foldFrom, foldTo] = span(m_foldSamples, first, last, m_foldedLength);
    need(m_folded + foldFrom, foldTo - foldFrom);
    const auto [recFrom, recTo] = span(m_nameSamples, first, last, m_recordsLength);
    need(m_records + recFrom, recTo - recFrom);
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
    // Pages no thread reads yet are claimed under the lock and read outside it, so threads
    // that need other pages read theirs at the same time; a page another thread claimed is
    // waited for. No thread waits while it holds a claim it has not read.
    auto claimed = [this](quint64 k) { return (m_claimed[k / 64] >> (k % 64)) & 1; };
    std::unique_lock lock(m_fetching);
    char *base = const_cast<char *>(m_base);
    const quint64 pageSize = quint64(1) << m_pageShift;
    while (p <= last) {
        if (present(p)) {
            ++p;
            continue;
        }
        if (claimed(p)) {
            m_fetched.wait(lock, [&] { return present(p); });
            continue;
        }
        // One read for each run of missing pages.
        quint64 q = p;
        while (q < last && !present(q + 1) && !claimed(q + 1))
            ++q;
        for (quint64 k = p; k <= q; ++k)
            m_claimed[k / 64] |= quint64(1) << (k % 64);
        lock.unlock();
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
        }
        lock.lock();
        for (quint64 k = p; k <= q; ++k)
            m_present[k / 64].fetch_or(quint64(1) << (k % 64), std::memory_order_release);
        m_fetched.notify_all();
        p = q + 1;
    }
}

std::shared_ptr<const NameIndex> NameIndex::build(db::Connection &connection, const CatalogueStamp &stamp,
                                                  Progress *progress, db::DbError *error, unsigned threads,
                                                  const db::SideReadStamp *beside)
{
    db::clear(error);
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
    // The table is read by FicID ranges, each on a read-only connection of its own beside
    // this one, when the file lets them share it: under this connection's write lock (the
    // window's) they cannot, and this connection reads every range itself. So can a range
    // whose reader fails, or finds another state of the file than the stamp's.
    const unsigned workers = buildThreads(threads);
    unsigned readers = 1;
    if (!connection.inTransaction() && stamp.maxFicId > 0) {
        readers = unsigned(std::clamp<qint64>(stamp.maxFicId / qint64(kChunk), 1, std::min(workers, kMaxReaders)));
    }
    std::vector<qint64> bound(readers + 1);
    bound[0] = std::numeric_limits<qint64>::min();
    for (unsigned k = 1; k < readers; ++k)
        bound[k] = 1 + stamp.maxFicId * qint64(k) / qint64(readers);
    bound[readers] = std::numeric_limits<qint64>::max();
    std::vector<Part> parts(readers);
    std::vector<Read> outcome(readers, Read::Failed);
    std::atomic<bool> stop{false};
    const QString path = connection.path();
    auto sameFile = [&](db::Connection &c) {
        struct stat now {};
        sqlite3_file *file = nullptr;
        unsigned char header[44] = {};
        if (::stat(QFile::encodeName(path).constData(), &now) != 0 || quint64(now.st_dev) != stamp.device
            || quint64(now.st_ino) != stamp.inode
            || sqlite3_file_control(c.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
            || !file->pMethods || file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK)
            return false;
        auto be32 = [&](int at) {
            return quint32(header[at]) << 24 | quint32(header[at + 1]) << 16 | quint32(header[at + 2]) << 8
                   | header[at + 3];
        };
        return be32(24) == stamp.changeCounter && be32(40) == stamp.schemaCookie;
    };
    // The names are folded a block at a time on the other threads while the rows are read.
    Pool pool(workers - 1);
    std::vector<std::thread> readerThreads;
    for (unsigned k = 1; k < readers; ++k) {
        auto read = [&, k] {
            db::Connection c;
            const bool opened = beside && beside->valid() ? c.openSideReader(*beside)
                                                          : c.open(path, db::Connection::Mode::ReadOnly);
            if (!opened || !c.exec(QStringLiteral("PRAGMA cache_size = -2048")))
                return;
            outcome[k] = readRows(
                c, bound[k], bound[k + 1], stamp.maxFicId, quint8(k), parts[k], pool,
                [&] { return stop.load(std::memory_order_relaxed); }, [&] { return sameFile(c); }, nullptr);
            // An empty range is not known to be of this state of the file: read again below.
            if (outcome[k] != Read::Done || parts[k].rows.empty()) {
                outcome[k] = Read::Failed;
                pool.wait(parts[k].pending);
                parts[k] = Part{};
            }
        };
        try {
            readerThreads.emplace_back(read);
        } catch (const std::system_error &) {
            break; // this connection reads the range
        }
    }
    // Nothing that a yield could run may write the file while side readers read it.
    bool readersOut = beside && beside->valid() && !readerThreads.empty();
    auto mainStopped = [&] {
        if (!progress || readersOut)
            return false;
        progress->yield();
        return progress->cancelled();
    };
    Read read = Read::Done;
    for (unsigned k = 0; k < readers && read == Read::Done; ++k) {
        if (k == 1) {
            for (std::thread &t : readerThreads)
                t.join();
            readerThreads.clear();
            readersOut = false;
        }
        if (k == 0 || outcome[k] != Read::Done) {
            pool.wait(parts[k].pending);
            parts[k] = Part{};
            read = outcome[k] = readRows(
                connection, bound[k], bound[k + 1], stamp.maxFicId, quint8(k), parts[k], pool, mainStopped,
                [] { return true; }, error);
        }
    }
    if (read != Read::Done) {
        stop.store(true, std::memory_order_relaxed);
        for (std::thread &t : readerThreads)
            t.join();
    }
    if (read == Read::Stopped)
        return db::fail(error, db::DbError::Cancelled, QStringLiteral("cancelled")), nullptr;
    if (read == Read::TooMany)
        return db::fail(error, db::DbError::Io, QStringLiteral("too many names to index")), nullptr;
    if (read == Read::Failed)
        return nullptr;
    for (Part &p : parts) {
        pool.wait(p.pending);
        std::string().swap(p.names); // folded now
    }
    pool.rethrow();
    std::vector<Row> rows = std::move(parts[0].rows);
    {
        size_t total = rows.size();
        for (const Part &p : parts)
            total += p.rows.size();
        if (total >= 0x7FFFFFF0u)
            return db::fail(error, db::DbError::Io, QStringLiteral("too many names to index")), nullptr;
        rows.reserve(total);
        for (unsigned k = 1; k < readers; ++k) {
            rows.insert(rows.end(), parts[k].rows.begin(), parts[k].rows.end());
            std::vector<Row>().swap(parts[k].rows);
        }
    }
    if (!countRowsInOrder(rows, stamp.maxFicId))
        sortRows(rows, workers);

    const auto n = quint32(rows.size());
    std::vector<NameIndex::Volume> volumes;
    std::vector<Run> runs;
    for (quint32 i = 0; i < n; ++i) {
        const bool newVolume = volumes.empty() || volumes.back().volId != rows[i].volId;
        if (newVolume)
            volumes.push_back({rows[i].volId, i, i});
        volumes.back().end = i + 1;
        if (newVolume || runs.back().parent != rows[i].parentId)
            runs.push_back({i, rows[i].parentId});
    }
    // Each name folded once, with the record that gives the stored name back from it, and
    // the three-byte runs of the folded names, a chunk of entries at a time: a chunk is
    // whole blocks of sampled entries and whole bytes of the gram rows, so chunks share
    // nothing they write and the result is the same on any number of threads.
    const quint64 rowBytes = NameIndex::gramRowBytes(n);
    std::vector<unsigned char> grams(size_t(rowBytes) << NameIndex::kGramBits);
    std::vector<quint32> foldSamples(size_t(sampleCount(n))), nameSamples(size_t(sampleCount(n)));
    std::vector<unsigned char> flags(n);
    // The entries a folder's path walks through: the folders, and any entry named as a parent.
    std::vector<qint32> parents;
    parents.reserve(runs.size());
    for (const Run &r : runs)
        parents.push_back(r.parent);
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    std::vector<Chunk> chunks((size_t(n) + kChunk - 1) / kChunk);
    parallelFor(workers, chunks.size(), [&](size_t c) {
        Chunk &chunk = chunks[c];
        const auto begin = quint32(c * kChunk), end = quint32(std::min<size_t>(n, (c + 1) * kChunk));
        size_t bytes = 0;
        for (quint32 i = begin; i < end; ++i)
            bytes += rows[i].nameLength;
        chunk.folded.reserve(bytes);
        chunk.records.reserve((end - begin) + (end - begin) / 4);
        // The folded names and records in index order.
        for (quint32 i = begin; i < end; ++i) {
            const Row &r = rows[i];
            const std::string &block = parts[r.part].blocks[r.block];
            if ((i & kSampleMask) == 0) {
                foldSamples[i >> kSampleShift] = quint32(chunk.folded.size());
                nameSamples[i >> kSampleShift] = quint32(chunk.records.size());
            }
            chunk.folded.append(block, r.nameAt, r.nameLength);
            const auto *record = reinterpret_cast<const unsigned char *>(block.data()) + r.nameAt + r.nameLength;
            const auto *recordEnd = skipRecord(record,
                                               reinterpret_cast<const unsigned char *>(block.data()) + block.size());
            chunk.records.append(reinterpret_cast<const char *>(record), size_t(recordEnd - record));
            flags[i] = r.flags;
            if ((r.flags & kDirectory) || std::binary_search(parents.begin(), parents.end(), r.ficId))
                chunk.folders.push_back(i);
        }
        // Which blocks of entries hold each hashed three-byte run of a folded name, one row of
        // bits per hash: a search for a literal reads one row per run of it. A block's runs
        // are gathered in a bitmap that stays in cache, then spread over the rows.
        std::vector<quint64> seen(size_t(1) << (NameIndex::kGramBits - 6));
        auto spread = [&](quint32 block) {
            for (size_t w = 0; w < seen.size(); ++w) {
                for (quint64 bits = std::exchange(seen[w], 0); bits; bits &= bits - 1) {
                    const size_t row = w * 64 + size_t(__builtin_ctzll(bits));
                    grams[row * rowBytes + block / 8] |= (1u << (block % 8));
                }
            }
        };
        const std::string &folded = chunk.folded;
        quint32 e = begin;
        for (size_t from = 0; from < folded.size(); ++e) {
            if (e > begin && (e & ((1u << NameIndex::kGramBlockShift) - 1)) == 0)
                spread((e - 1) >> NameIndex::kGramBlockShift);
            const size_t mark = folded.find(char(kEndMark), from);
            for (size_t k = from; k + 3 <= mark; ++k) {
                const quint32 row = NameIndex::gramHash(folded.data() + k);
                seen[row / 64] |= quint64(1) << (row % 64);
            }
            from = mark + 1;
        }
        if (e > begin)
            spread((e - 1) >> NameIndex::kGramBlockShift);
    });
    // Where each chunk's names go in the whole.
    quint64 foldedLength = 0, recordsLength = 0;
    std::vector<quint64> foldedAt(chunks.size()), recordsAt(chunks.size());
    for (size_t c = 0; c < chunks.size(); ++c) {
        foldedAt[c] = foldedLength;
        recordsAt[c] = recordsLength;
        foldedLength += chunks[c].folded.size();
        recordsLength += chunks[c].records.size();
    }
    if (foldedLength > 0xFFFFFFF0u || recordsLength > 0xFFFFFFF0u)
        return db::fail(error, db::DbError::Io, QStringLiteral("too many names to index")), nullptr;
    for (quint32 i = 0; i < n; i += 1u << kSampleShift) {
        foldSamples[i >> kSampleShift] += quint32(foldedAt[i / kChunk]);
        nameSamples[i >> kSampleShift] += quint32(recordsAt[i / kChunk]);
    }
    foldSamples.back() = quint32(foldedLength);
    nameSamples.back() = quint32(recordsLength);
    std::vector<Part>().swap(parts); // the folded names and the records hold them now
    if (progress) {
        progress->yield();
        if (progress->cancelled())
            return db::fail(error, db::DbError::Cancelled, QStringLiteral("cancelled")), nullptr;
    }

    std::vector<quint32> folders;
    {
        size_t count = 0;
        for (const Chunk &c : chunks)
            count += c.folders.size();
        folders.reserve(count);
        for (Chunk &c : chunks) {
            folders.insert(folders.end(), c.folders.begin(), c.folders.end());
            std::vector<quint32>().swap(c.folders);
        }
    }
    std::vector<qint32>().swap(parents);
    std::sort(folders.begin(), folders.end(), [&](quint32 a, quint32 b) { return rows[a].ficId < rows[b].ficId; });

    Header hd{};
    std::memcpy(hd.magic, kMagic, sizeof kMagic);
    hd.version = kVersion;
    hd.entries = n;
    hd.volumes = quint32(volumes.size());
    hd.stamp = stamp;
    const quint64 lengths[SectionCount] = {volumes.size() * sizeof(NameIndex::Volume),
                                           n * 4ull,
                                           runs.size() * sizeof(Run),
                                           n,
                                           foldSamples.size() * 4ull,
                                           recordsLength,
                                           nameSamples.size() * 4ull,
                                           foldedLength,
                                           folders.size() * sizeof(FolderRef),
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
    index->m_block = allocateBlock(at, true); // written whole at once
    if (!index->m_block)
        throw std::bad_alloc(); // as the build's other allocations do
    std::memset(index->m_block.get(), 0, size_t(at));
    char *base = reinterpret_cast<char *>(index->m_block.get());
    std::memcpy(base, &hd, sizeof hd);
    auto put = [&](Section s, const void *data) {
        if (hd.length[s])
            std::memcpy(base + hd.offset[s], data, hd.length[s]);
    };
    put(Volumes, volumes.data());
    put(Runs, runs.data());
    put(FoldSamples, foldSamples.data());
    put(NameSamples, nameSamples.data());
    put(Flags, flags.data());
    std::vector<FolderRef> folderRefs(folders.size());
    for (size_t k = 0; k < folders.size(); ++k)
        folderRefs[k] = {rows[folders[k]].ficId, folders[k]};
    put(Folders, folderRefs.data());
    put(Grams, grams.data());
    auto *fic = reinterpret_cast<qint32 *>(base + hd.offset[FicIds]);
    parallelFor(workers, chunks.size(), [&](size_t c) {
        const auto begin = quint32(c * kChunk), end = quint32(std::min<size_t>(n, (c + 1) * kChunk));
        for (quint32 i = begin; i < end; ++i)
            fic[i] = rows[i].ficId;
        Chunk &chunk = chunks[c];
        std::memcpy(base + hd.offset[Folded] + foldedAt[c], chunk.folded.data(), chunk.folded.size());
        std::memcpy(base + hd.offset[Names] + recordsAt[c], chunk.records.data(), chunk.records.size());
        chunk = Chunk{};
    });
    const quint64 start = hd.offset[0];
    auto *sums = reinterpret_cast<quint64 *>(base + sizeof(Header));
    constexpr quint64 kPagesPerJob = 64;
    parallelFor(workers, size_t((pageCount + kPagesPerJob - 1) / kPagesPerJob), [&](size_t job) {
        const quint64 last = std::min(pageCount, (job + 1) * kPagesPerJob);
        for (quint64 p = job * kPagesPerJob; p < last; ++p) {
            const quint64 from = start + (p << kPageShift);
            sums[p] = pageChecksum(base + from, std::min(quint64(1) << kPageShift, at - from), p);
        }
    });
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
                                          hd.length[Runs] - hd.length[Runs] % sizeof(Run),
                                          n,
                                          sampleCount(n) * 4,
                                          hd.length[Names],
                                          sampleCount(n) * 4,
                                          hd.length[Folded],
                                          hd.length[Folders] - hd.length[Folders] % sizeof(FolderRef),
                                          gramRowBytes(n) << kGramBits};
    for (int s = 0; s < SectionCount; ++s) {
        if (hd.length[s] != expect[s] || hd.offset[s] % 8 != 0 || hd.offset[s] < dataStart || hd.offset[s] > hd.total
            || hd.length[s] > hd.total - hd.offset[s])
            return false;
    }
    // Offsets into the names are 32-bit; there are never more runs or folders than entries.
    if (hd.length[Names] > 0xFFFFFFFFu || hd.length[Folded] > 0xFFFFFFFFu || hd.length[Runs] / sizeof(Run) > n
        || hd.length[Folders] / sizeof(FolderRef) > n || (n > 0 && hd.length[Runs] == 0))
        return false;
    m_base = base;
    m_total = hd.total;
    m_dataStart = dataStart;
    m_pageCount = pageCount;
    m_pageShift = hd.pageShift;
    m_pageSums = reinterpret_cast<const quint64 *>(base + sizeof(Header));
    m_count = hd.entries;
    m_volumeCount = hd.volumes;
    m_runCount = quint32(hd.length[Runs] / sizeof(Run));
    m_folderCount = quint32(hd.length[Folders] / sizeof(FolderRef));
    m_volumes = reinterpret_cast<const Volume *>(base + hd.offset[Volumes]);
    m_ficIds = reinterpret_cast<const qint32 *>(base + hd.offset[FicIds]);
    m_runs = reinterpret_cast<const Run *>(base + hd.offset[Runs]);
    m_flags = reinterpret_cast<const unsigned char *>(base + hd.offset[Flags]);
    m_foldSamples = reinterpret_cast<const quint32 *>(base + hd.offset[FoldSamples]);
    m_records = reinterpret_cast<const unsigned char *>(base + hd.offset[Names]);
    m_recordsLength = quint32(hd.length[Names]);
    m_nameSamples = reinterpret_cast<const quint32 *>(base + hd.offset[NameSamples]);
    m_folded = base + hd.offset[Folded];
    m_foldedLength = quint32(hd.length[Folded]);
    m_folders = reinterpret_cast<const FolderRef *>(base + hd.offset[Folders]);
    m_grams = reinterpret_cast<const unsigned char *>(base + hd.offset[Grams]);
    if (check == Check::Paged) {
        m_lazy = true;
        m_present.reset(new std::atomic<quint64>[size_t((pageCount + 63) / 64)]());
        m_claimed.reset(new quint64[size_t((pageCount + 63) / 64)]());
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
    // A built index is what the build made: the walks below would only repeat it.
    if (check == Check::Built)
        return true;
    // Read whole: every sample, name record, run and folder is checked against the others.
    const quint64 samples = sampleCount(n);
    if (m_foldSamples[0] != 0 || m_nameSamples[0] != 0 || m_foldSamples[samples - 1] != hd.length[Folded]
        || m_nameSamples[samples - 1] != hd.length[Names])
        return false;
    for (quint64 k = 0; k + 1 < samples; ++k) {
        const quint32 fa = m_foldSamples[k], fb = m_foldSamples[k + 1], ra = m_nameSamples[k],
                      rb = m_nameSamples[k + 1];
        if (fa > fb || fb > hd.length[Folded] || ra > rb || rb > hd.length[Names])
            return false;
        const quint64 entries = std::min<quint64>(kSampleMask + 1, n - (k << kSampleShift));
        const auto *fold = reinterpret_cast<const unsigned char *>(m_folded);
        if (fb == fa || fold[fb - 1] != kEndMark || quint64(std::count(fold + fa, fold + fb, kEndMark)) != entries)
            return false;
        const unsigned char *p = m_records + ra;
        for (quint64 e = 0; e < entries; ++e) {
            if (p >= m_records + rb)
                return false;
            p = skipRecord(p, m_records + rb);
        }
        if (p != m_records + rb)
            return false;
    }
    for (quint32 k = 0; k < m_runCount; ++k) {
        if (m_runs[k].begin >= n || (k == 0 ? m_runs[k].begin != 0 : m_runs[k].begin <= m_runs[k - 1].begin))
            return false;
    }
    for (quint32 k = 0; k < m_folderCount; ++k) {
        if (m_folders[k].entry >= n)
            return false;
    }
    // The FicID order the search for a folder assumes is not checked: a file that breaks
    // it was written on purpose by the user, and only makes a path stop short; every step
    // stays inside the index.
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
                   NameIndex::Block &block)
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
    if (!(block = NameIndex::allocateBlock(hd.total, false)))
        return false;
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
    // Not synced: the companion is a cache, and one torn by a crash fails its checks and is
    // built again.
    bool ok = ::fstat(fd.fd, &mine) == 0 && writeFully(fd.fd, m_base, size);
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
