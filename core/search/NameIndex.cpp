#include "core/search/NameIndex.h"

#include "core/common/Progress.h"
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/db/Statement.h"
#include "core/db/TextCollation.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace korvane::search {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'N', 'A', 'M', 'E', 'S', '\x1A'};
constexpr quint32 kVersion = 1;
constexpr unsigned char kEndMark = 0xFF;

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
    SectionCount
};

struct Header {
    char magic[8];
    quint32 version;
    quint32 entries;
    quint32 volumes;
    quint32 reserved;
    CatalogueStamp stamp;
    quint64 total;
    quint64 offset[SectionCount];
    quint64 length[SectionCount];
};
static_assert(std::is_trivially_copyable_v<Header>);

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

NameIndex::~NameIndex() = default;

QString NameIndex::companionPath(const QString &cataloguePath) { return cataloguePath + QStringLiteral("-names"); }

const CatalogueStamp &NameIndex::stamp() const { return reinterpret_cast<const Header *>(m_base)->stamp; }

QString NameIndex::nameText(quint32 i) const
{
    const std::string_view n = name(i);
    return QString::fromUtf8(n.data(), qsizetype(n.size()));
}

const NameIndex::Volume *NameIndex::volume(qint32 volId) const
{
    const Volume *end = m_volumes + m_volumeCount;
    const Volume *v = std::lower_bound(m_volumes, end, volId, [](const Volume &a, qint32 id) { return a.volId < id; });
    return v != end && v->volId == volId ? v : nullptr;
}

quint32 NameIndex::find(qint32 ficId) const
{
    const quint32 *end = m_byFicId + m_count;
    const quint32 *p = std::lower_bound(m_byFicId, end, ficId,
                                        [this](quint32 e, qint32 id) { return m_ficIds[e] < id; });
    return p != end && m_ficIds[*p] == ficId ? *p : npos;
}

std::span<const quint32> NameIndex::withFoldedPrefix(std::string_view prefix) const
{
    const quint32 *end = m_byName + m_count;
    const quint32 *lo = std::lower_bound(m_byName, end, prefix,
                                         [this](quint32 e, std::string_view p) { return folded(e) < p; });
    const quint32 *hi = std::upper_bound(
        lo, end, prefix, [this](std::string_view p, quint32 e) { return p < folded(e).substr(0, p.size()); });
    return {lo, size_t(hi - lo)};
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
    std::sort(byName.begin(), byName.end(), [&](quint32 a, quint32 b) { return foldedOf(a) < foldedOf(b); });
    std::sort(byFicId.begin(), byFicId.end(), [&](quint32 a, quint32 b) { return rows[a].ficId < rows[b].ficId; });

    Header hd{};
    std::memcpy(hd.magic, kMagic, sizeof kMagic);
    hd.version = kVersion;
    hd.entries = n;
    hd.volumes = quint32(volumes.size());
    hd.stamp = stamp;
    const quint64 lengths[SectionCount] = {volumes.size() * sizeof(NameIndex::Volume),
                                           n * 4ull,
                                           n * 4ull,
                                           n,
                                           (n + 1) * 4ull,
                                           sortedNames.size(),
                                           (n + 1) * 4ull,
                                           folded.size(),
                                           n * 4ull,
                                           n * 4ull};
    quint64 at = aligned(sizeof(Header));
    for (int s = 0; s < SectionCount; ++s) {
        hd.offset[s] = at;
        hd.length[s] = lengths[s];
        at = aligned(at + lengths[s]);
    }
    hd.total = at;

    std::shared_ptr<NameIndex> index(new NameIndex);
    index->m_block.assign(size_t(at / 8), 0);
    char *base = reinterpret_cast<char *>(index->m_block.data());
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
    if (!index->bind(base, qint64(at), nullptr))
        return db::fail(error, db::DbError::Io, QStringLiteral("name index inconsistent")), nullptr;
    return index;
}

// Checks everything an access could trip over, so a damaged file is refused, never read
// out of bounds.
bool NameIndex::bind(const char *base, qint64 size, const CatalogueStamp *expected)
{
    if (size < qint64(sizeof(Header)))
        return false;
    Header hd;
    std::memcpy(&hd, base, sizeof hd);
    if (std::memcmp(hd.magic, kMagic, sizeof kMagic) != 0 || hd.version != kVersion || hd.total != quint64(size))
        return false;
    if (expected && !(hd.stamp == *expected))
        return false;
    const quint64 n = hd.entries;
    const quint64 expect[SectionCount] = {
        hd.volumes * sizeof(Volume), n * 4, n * 4, n, (n + 1) * 4, hd.length[Names], (n + 1) * 4,
        hd.length[Folded],           n * 4, n * 4};
    for (int s = 0; s < SectionCount; ++s) {
        if (hd.length[s] != expect[s] || hd.offset[s] % 8 != 0 || hd.offset[s] < sizeof(Header)
            || hd.offset[s] > hd.total || hd.length[s] > hd.total - hd.offset[s])
            return false;
    }
    m_base = base;
    m_count = hd.entries;
    m_volumeCount = hd.volumes;
    m_volumes = reinterpret_cast<const Volume *>(base + hd.offset[Volumes]);
    m_ficIds = reinterpret_cast<const qint32 *>(base + hd.offset[FicIds]);
    m_parents = reinterpret_cast<const qint32 *>(base + hd.offset[Parents]);
    m_flags = reinterpret_cast<const unsigned char *>(base + hd.offset[Flags]);
    m_nameOffsets = reinterpret_cast<const quint32 *>(base + hd.offset[NameOffsets]);
    m_names = base + hd.offset[Names];
    m_foldOffsets = reinterpret_cast<const quint32 *>(base + hd.offset[FoldOffsets]);
    m_folded = base + hd.offset[Folded];
    m_byName = reinterpret_cast<const quint32 *>(base + hd.offset[ByName]);
    m_byFicId = reinterpret_cast<const quint32 *>(base + hd.offset[ByFicId]);

    quint32 next = 0;
    for (quint32 v = 0; v < m_volumeCount; ++v) {
        const Volume &vol = m_volumes[v];
        if (vol.begin != next || vol.end <= vol.begin || vol.end > n || (v > 0 && m_volumes[v - 1].volId >= vol.volId))
            return false;
        next = vol.end;
    }
    if (next != n || m_nameOffsets[0] != 0 || m_foldOffsets[0] != 0 || m_nameOffsets[n] != hd.length[Names]
        || m_foldOffsets[n] != hd.length[Folded])
        return false;
    const auto *fold = reinterpret_cast<const unsigned char *>(m_folded);
    for (quint64 i = 0; i < n; ++i) {
        if (m_nameOffsets[i] > m_nameOffsets[i + 1] || m_foldOffsets[i] >= m_foldOffsets[i + 1]
            || fold[m_foldOffsets[i + 1] - 1] != kEndMark || m_byName[i] >= n || m_byFicId[i] >= n)
            return false;
    }
    return true;
}

std::shared_ptr<const NameIndex> NameIndex::load(const QString &file, const CatalogueStamp &expected)
{
    auto f = std::make_unique<QFile>(file);
    if (!f->open(QIODevice::ReadOnly) || f->size() < qint64(sizeof(Header)))
        return nullptr;
    Header hd;
    if (f->read(reinterpret_cast<char *>(&hd), sizeof hd) != qint64(sizeof hd) || !(hd.stamp == expected))
        return nullptr; // stale: not worth mapping
    const qint64 size = f->size();
    const uchar *map = f->map(0, size);
    if (!map)
        return nullptr;
    std::shared_ptr<NameIndex> index(new NameIndex);
    if (!index->bind(reinterpret_cast<const char *>(map), size, &expected))
        return nullptr;
    index->m_file = std::move(f);
    return index;
}

bool NameIndex::save(const QString &file) const
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const qint64 size = qint64(reinterpret_cast<const Header *>(m_base)->total);
    if (out.write(m_base, size) != size)
        return false;
    return out.commit();
}

} // namespace korvane::search
