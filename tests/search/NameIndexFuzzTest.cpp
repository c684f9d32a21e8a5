// Mutants of a saved name index, from a fixed seed: byte flips, cuts, extensions, header
// fields and section words set to edge values. A mutant is refused, and the search rebuilds
// the index and its file. Every other mutant has its checksum made right again, to reach
// the structural checks behind it: such a file may be used and answer otherwise, but must
// not crash, hang or read outside itself (the sanitizer build watches that).
#include "core/search/FolderPaths.h"
#include "core/search/NameIndex.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "tests/support/CatalogueBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

#define XXH_INLINE_ALL
#include <xxhash.h>

using namespace korvane;
using namespace korvane::search;

namespace {

// The file's layout, as NameIndex.h gives it.
constexpr qsizetype kHeader = 256, kChecksumAt = 248, kSections = 10;
constexpr qsizetype kEntriesAt = 12, kVolumesAt = 16, kPageShiftAt = 20, kTotalAt = 80, kOffsetsAt = 88,
                    kLengthsAt = 168;

bool fill(test::CatalogueWriter &w)
{
    bool ok = true;
    auto add = [&](qint32 vol, qint32 parent, const char *name, bool dir = false) {
        const qint32 id = w.entry(vol, parent, QString::fromUtf8(name), dir);
        ok = ok && id != 0;
        return id;
    };
    ok = w.volume(3, QStringLiteral("Photos"), 3, QStringLiteral("E"))
         && w.volume(-5, QStringLiteral("Work"), 3, QStringLiteral("C"))
         && w.volume(8, QStringLiteral("Floppy"), 2, QStringLiteral("A"));
    const qint32 year = add(3, 0, "2023", true);
    const qint32 trip = add(3, year, "Voyage été", true);
    for (const char *n : {"IMG_0001.JPG", "img_0002.jpg", "été.jpg", "ÉTÉ2.JPG", "[draft].doc", "l'été.txt", ""})
        add(3, trip, n);
    add(3, year, "Report final.jpeg");
    add(3, 0, "ax9");
    const qint32 docs = add(-5, 0, "Docs", true);
    const qint32 deep = add(-5, docs, "Archive", true);
    for (const char *n : {"report.txt", "REPORT-2024.xlsx", "reportage.pdf", "a.b.c", "ÅB1"})
        add(-5, deep, n);
    add(-5, docs, "cab1n.jpg");
    add(8, 0, "readme.txt");
    return ok;
}

const char *const kPatterns[] = {"*", "*.jpg", "rep*", "*a*", "?x#*", "[a-c]*", "IMG*", "*été*", "a.b.c", "#*"};

// Every answer of the index: for each pattern and volume, the entries found with their
// name and folder.
std::vector<std::string> answers(const NameIndex &index)
{
    std::vector<std::string> out;
    FolderPaths paths(index, {{3, QStringLiteral("E")}, {-5, QStringLiteral("C")}, {8, QStringLiteral("A")}});
    for (const char *p : kPatterns) {
        const auto s = NameSearch::compile(QString::fromUtf8(p));
        for (qint32 vol : {3, -5, 8, 99}) {
            std::string line = std::string(p) + " @" + std::to_string(vol) + ":";
            for (quint32 e : s->inVolume(index, vol)) {
                line += ' ' + std::to_string(index.ficId(e)) + '=' + index.nameText(e).toStdString() + " in "
                        + paths.folderOf(e, vol).toStdString();
                if (index.find(index.ficId(e)) != e)
                    line += " (not found by its FicID)";
            }
            out.push_back(line);
        }
    }
    return out;
}

void put(QByteArray &bytes, qsizetype at, quint64 value, int width)
{
    if (at >= 0 && at + width <= bytes.size())
        std::memcpy(bytes.data() + at, &value, size_t(width));
}

quint64 get(const QByteArray &bytes, qsizetype at, int width)
{
    quint64 v = 0;
    if (at >= 0 && at + width <= bytes.size())
        std::memcpy(&v, bytes.constData() + at, size_t(width));
    return v;
}

// Every page's checksum (seeded with its number) made right, then the header's, over the
// page table up to the first section, as far as the header still describes the file.
void reseal(QByteArray &bytes)
{
    if (bytes.size() < kHeader)
        return;
    const quint64 shift = get(bytes, kPageShiftAt, 4), start = get(bytes, kOffsetsAt, 8);
    const auto size = quint64(bytes.size());
    quint64 covered = 0;
    if (shift >= 12 && shift <= 20 && start >= quint64(kHeader) && start <= size) {
        covered = start - kHeader;
        const quint64 pages = std::min((size - start + (1ull << shift) - 1) >> shift, covered / 8);
        for (quint64 p = 0; p < pages; ++p) {
            const quint64 from = start + (p << shift);
            put(bytes, qsizetype(kHeader + p * 8),
                XXH3_64bits_withSeed(bytes.constData() + from, size_t(std::min(1ull << shift, size - from)), p), 8);
        }
    }
    const QByteArray sealed = bytes.left(kChecksumAt) + bytes.mid(kHeader, qsizetype(covered));
    put(bytes, kChecksumAt, XXH3_64bits(sealed.constData(), size_t(sealed.size())), 8);
}

// An edge value for a field that held `was`.
quint64 edgeValue(std::mt19937_64 &rng, quint64 was, quint64 fileSize)
{
    const quint64 values[] = {
        0, 1, 2, was - 1, was + 1, was + 8, was * 2, fileSize, fileSize + 8, 0x7FFFFFFFu, 0xFFFFFFFFu, rng()};
    return values[rng() % std::size(values)];
}

QByteArray mutate(const QByteArray &sound, std::mt19937_64 &rng, int kind)
{
    QByteArray m = sound;
    const auto size = quint64(sound.size());
    switch (kind) {
    case 0: // one to four bytes changed
        for (int k = int(rng() % 4); k >= 0; --k)
            m[qsizetype(rng() % size)] ^= char(1 + rng() % 255);
        break;
    case 1: // cut short
        m.truncate(qsizetype(rng() % size));
        break;
    case 2: // extended
        for (int k = int(1 + rng() % 64); k > 0; --k)
            m.append(char(rng()));
        break;
    case 3: { // a count, the total, or a section's offset or length
        const qsizetype fields[] = {kEntriesAt, kVolumesAt, kTotalAt, kOffsetsAt, kLengthsAt};
        qsizetype at = fields[rng() % std::size(fields)];
        const int width = at < kTotalAt ? 4 : 8;
        if (at >= kOffsetsAt)
            at += qsizetype(rng() % kSections) * 8;
        put(m, at, edgeValue(rng, get(m, at, width), size), width);
        break;
    }
    default: { // a 32-bit word inside a section: volume bounds, offsets, permutations
        const int s = int(rng() % kSections);
        const quint64 offset = get(sound, kOffsetsAt + s * 8, 8), length = get(sound, kLengthsAt + s * 8, 8);
        if (length < 4)
            break;
        const qsizetype at = qsizetype(offset + (rng() % (length / 4)) * 4);
        put(m, at, edgeValue(rng, get(m, at, 4), size), 4);
        break;
    }
    }
    return m;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

TEST(NameIndexFuzz, MutantsAreRefusedOrAnswerAsTheSoundFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("f.vdb"));
    ASSERT_TRUE(test::writeCatalogue(path, fill));
    db::DbError e;
    auto database = db::Database::open(path, &e);
    ASSERT_TRUE(database) << e.message.toStdString();
    const QString companion = NameIndex::companionPath(path);

    // The sound file, written by a search, and what it answers.
    NameIndexCache cache;
    const auto built = cache.indexFor(*database);
    ASSERT_TRUE(built);
    ASSERT_EQ(cache.lastSource(), NameIndexCache::Source::Built);
    const std::vector<std::string> expected = answers(*built);
    ASSERT_EQ(built->size(), 20u);
    ASSERT_NE(expected[0].find("in e:\\2023\\voyage été"), std::string::npos) << expected[0];
    QFile f(companion);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray sound = f.readAll();
    f.close();
    const CatalogueStamp stamp = built->stamp();
    {
        const auto loaded = NameIndex::load(companion, stamp);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(answers(*loaded), expected);
        const auto paged = NameIndex::open(companion, stamp, nullptr, 0);
        ASSERT_TRUE(paged);
        ASSERT_EQ(answers(*paged), expected);
        ASSERT_FALSE(paged->damaged());
    }

    std::mt19937_64 rng(14);
    int refused = 0, sealedLoaded = 0, rebuilt = 0;
    const int mutants = 2400;
    for (int i = 0; i < mutants; ++i) {
        QByteArray m = mutate(sound, rng, i % 5);
        const bool sealed = (i / 5) % 2 == 1;
        if (sealed)
            reseal(m);
        if (m == sound)
            continue;
        SCOPED_TRACE("mutant " + std::to_string(i) + (sealed ? " (sealed)" : ""));
        ASSERT_TRUE(writeFile(companion, m));
        const auto loaded = NameIndex::load(companion, stamp);
        if (!loaded) {
            ++refused;
        } else {
            ASSERT_TRUE(sealed) << "a changed file loaded in spite of its checksum";
            ++sealedLoaded;
            answers(*loaded); // may differ; must stay inside the file
        }
        // Read page by page: a change is found in the page that holds it, or the answers
        // are those of the sound file.
        if (const auto paged = NameIndex::open(companion, stamp, nullptr, 0)) {
            const std::vector<std::string> got = answers(*paged);
            if (!sealed) {
                ASSERT_TRUE(paged->damaged() || got == expected) << "a changed page was used unchecked";
            }
        }
        // Now and then the whole way: the search rebuilds and writes the sound file again.
        if (i % 27 == 0 && !sealed) {
            cache.clear();
            const auto index = cache.indexFor(*database);
            ASSERT_TRUE(index);
            ASSERT_EQ(cache.lastSource(), NameIndexCache::Source::Built);
            ASSERT_EQ(answers(*index), expected);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), sound);
            f.close();
            ++rebuilt;
        }
    }
    std::cout << mutants << " mutants: " << refused << " refused, " << sealedLoaded << " loaded with a good checksum, "
              << rebuilt << " rebuilt by the search" << std::endl;
}

} // namespace

// An entry is found by its FicID however the FicIDs are spread, and an absent one is not.
TEST(NameIndexFind, EveryFicIdIsFoundWhateverTheirSpread)
{
    const struct {
        const char *what;
        const char *id; // the new FicID of the entry numbered x
    } layouts[] = {
        {"dense", "x"},
        {"spread evenly", "x * 1000"},
        {"skewed", "x * x * x"},
        {"one far above", "CASE WHEN x = 20 THEN 2147483000 ELSE x END"},
        {"one far below", "CASE WHEN x = 1 THEN 1 ELSE x + 2000000000 END"},
        {"two clusters", "CASE WHEN x <= 10 THEN x ELSE x + 1500000000 END"},
    };
    for (const auto &l : layouts) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("f.vdb"));
        ASSERT_TRUE(test::writeCatalogue(path, fill));
        db::DbError e;
        auto database = db::Database::open(path, &e);
        ASSERT_TRUE(database) << e.message.toStdString();
        // Moved out of the way first, so that no new FicID meets an old one.
        const QString shift = QStringLiteral("UPDATE Fichiers SET FicID = FicID + 1000000000, FicIDParent = CASE "
                                             "WHEN FicIDParent = 0 THEN 0 ELSE FicIDParent + 1000000000 END");
        QString moved = QStringLiteral("UPDATE Fichiers SET FicID = %1, FicIDParent = CASE WHEN FicIDParent = 0 "
                                       "THEN 0 ELSE %2 END")
                            .arg(QString::fromLatin1(l.id).replace(u'x', QStringLiteral("(FicID - 1000000000)")),
                                 QString::fromLatin1(l.id).replace(u'x', QStringLiteral("(FicIDParent - 1000000000)")));
        ASSERT_TRUE(database->connection().exec(shift, &e)) << l.what << ": " << e.message.toStdString();
        ASSERT_TRUE(database->connection().exec(moved, &e)) << l.what << ": " << e.message.toStdString();

        NameIndexCache cache;
        const auto index = cache.indexFor(*database);
        ASSERT_TRUE(index) << l.what;
        ASSERT_EQ(index->size(), 20u) << l.what;
        std::vector<qint32> ids;
        for (quint32 k = 0; k < index->size(); ++k) {
            EXPECT_EQ(index->find(index->ficId(k)), k) << l.what << ": FicID " << index->ficId(k);
            ids.push_back(index->ficId(k));
        }
        std::sort(ids.begin(), ids.end());
        std::vector<qint32> absent{std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), 0};
        for (qint32 id : ids)
            for (qint32 near : {id - 1, id + 1})
                if (!std::binary_search(ids.begin(), ids.end(), near))
                    absent.push_back(near);
        for (qint32 id : absent)
            EXPECT_EQ(index->find(id), NameIndex::npos) << l.what << ": FicID " << id;

        // A folder's path is walked up through the FicIDs of its parents.
        const auto s = NameSearch::compile(QStringLiteral("été.jpg"));
        ASSERT_TRUE(s);
        const auto found = s->inVolume(*index, 3);
        ASSERT_EQ(found.size(), 1u) << l.what;
        FolderPaths paths(*index, {{3, QStringLiteral("E")}});
        EXPECT_EQ(paths.folderOf(found[0], 3), QString::fromUtf8("e:\\2023\\Voyage été").toLower()) << l.what;
    }
}
