// The name index read from its companion page by page: it answers every pattern class as the
// catalogue's own LIKE does over the table (the same entries in the same order, limits
// included), reads only the pages a selective pattern needs, and a damaged page found in
// the middle of a search costs a rebuilt index, never a wrong answer.
#include "core/db/Database.h"
#include "core/db/Statement.h"
#include "core/search/NameIndex.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "core/search/ScopedSearch.h"
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/SharedCatalogue.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <map>

using namespace korvane;
using namespace korvane::search;

namespace {

constexpr qint32 kVolumes[] = {4, -2, 11};

// Names over many pages: case, accents and other scripts, bracket and wildcard characters,
// shared long beginnings, digits; folders of 25 entries, two levels deep.
bool fillMany(test::CatalogueWriter &w)
{
    const char *const stems[] = {"Report",   "report",   "RÉSUMÉ",          "résumé", "été",     "ÉTÉ",
                                 "Straße",   "ΑΘΗΝΑ",    "αθηνα",           "写真",   "[draft]", "a*b?c#",
                                 "img_0001", "IMG_0001", "common-prefix-x", "l'été",  "Åb1",     "cab1n"};
    const char *const ends[] = {".jpg", ".JPG", ".txt", "", ".tar.gz", " (1).jpeg"};
    bool ok = w.volume(4, QStringLiteral("Photos"), 3, QStringLiteral("E"))
              && w.volume(-2, QStringLiteral("Work"), 3, QStringLiteral("C"))
              && w.volume(11, QStringLiteral("Old"), 2, QStringLiteral("A"));
    quint32 k = 0;
    for (qint32 vol : kVolumes) {
        for (int top = 0; top < 30 && ok; ++top) {
            const qint32 t = w.entry(vol, 0, QStringLiteral("Top%1").arg(top), true);
            ok = t != 0;
            for (int sub = 0; sub < 12 && ok; ++sub) {
                const qint32 f = w.entry(vol, t, QString::fromUtf8(stems[(top + sub) % std::size(stems)]), true);
                ok = f != 0;
                for (int i = 0; i < 25 && ok; ++i, ++k) {
                    const QString name = QString::fromUtf8(stems[k * 7 % std::size(stems)]) + QString::number(k % 97)
                                         + QString::fromUtf8(ends[k % std::size(ends)]);
                    ok = w.entry(vol, f, name, k % 13 == 0) != 0;
                }
            }
        }
    }
    const qint32 deep = ok ? w.entry(11, 0, QStringLiteral("Deep"), true) : 0;
    const qint32 deeper = deep ? w.entry(11, deep, QStringLiteral("Deeper"), true) : 0;
    return deeper && w.entry(11, deeper, QString::fromUtf8("Unique Ünïcode.txt"), false) != 0;
}

struct Collect final : ScopedSearchSink {
    std::vector<qint32> ids;
    std::vector<QString> names;
    std::vector<bool> newFolders;
    std::vector<qint32> volumes;
    bool match(const SearchMatch &m) override
    {
        volumes.push_back(m.volume.volId);
        ids.push_back(m.ficId);
        names.push_back(m.name);
        newFolders.push_back(m.newFolder);
        return true;
    }
};

class NameIndexPages : public test::SharedCatalogueTest<fillMany> {
protected:
    void SetUp() override
    {
        test::SharedCatalogueTest<fillMany>::SetUp();
        if (HasFatalFailure())
            return;
        companion = NameIndex::companionPath(path);
    }

    // The reference: the table read in result order, each name tested by the catalogue's LIKE.
    std::vector<qint32> byLike(const QString &pattern, std::size_t limit)
    {
        std::vector<qint32> out;
        for (qint32 vol : kVolumes)
            for (qint32 id : test::SharedCatalogueTest<fillMany>::byLike(vol, pattern, 0))
                if (!limit || out.size() < limit)
                    out.push_back(id);
        return out;
    }

    std::vector<qint32> byIndex(NameIndexCache &cache, const QString &pattern, std::size_t limit)
    {
        const auto search = NameSearch::compile(pattern);
        EXPECT_TRUE(search);
        QList<SearchedVolume> scope;
        for (qint32 vol : kVolumes)
            scope.append({vol, QString::number(vol)});
        Collect sink;
        db::DbError e;
        EXPECT_EQ(searchScope(*database, cache, *search, scope, limit, sink, &e), ScopedSearchOutcome::Completed)
            << e.message.toStdString();
        // Each match comes with its name as stored, and a new folder exactly where its parent
        // is not the one of the match before in its volume.
        if (rows.empty()) {
            db::Statement st = database->connection().prepare(
                QStringLiteral("SELECT FicID, FicIDParent, FicShortName FROM Fichiers"));
            while (st.next())
                rows[qint32(st.int64(0))] = {qint32(st.int64(1)), st.text(2)};
        }
        for (std::size_t k = 0; k < sink.ids.size(); ++k) {
            const auto it = rows.find(sink.ids[k]);
            if (it == rows.end()) {
                ADD_FAILURE() << "FicID " << sink.ids[k] << " is not in the table";
                break;
            }
            const bool newFolder = k == 0 || sink.volumes[k] != sink.volumes[k - 1]
                                   || it->second.first != rows[sink.ids[k - 1]].first;
            if (sink.names[k] != it->second.second || sink.newFolders[k] != newFolder) {
                ADD_FAILURE() << "match " << k << ": " << sink.names[k].toStdString() << " for "
                              << it->second.second.toStdString();
                break;
            }
        }
        return sink.ids;
    }
    std::map<qint32, std::pair<qint32, QString>> rows; // FicID -> parent, name

    // A sound companion written by a search, and the index the cache then reads from it.
    void writeCompanion()
    {
        QFile::remove(companion);
        NameIndexCache writer;
        ASSERT_TRUE(writer.indexFor(*database));
        ASSERT_EQ(writer.lastSource(), NameIndexCache::Source::Built);
        ASSERT_TRUE(QFile::exists(companion));
    }

    QString companion;
};

const char *const kPatterns[] = {
    "*",
    "*.jpg",
    "report*",
    "RÉSUMÉ*",
    "*été*",
    "*ΑΘΗ*",
    "写真*",
    "?x#*",
    "#*",
    "[a-c]*",
    "*[draft]*",
    "*b1*",
    "img_00015.jpg",
    "unique ünïcode.txt",
    "*qqzz*",
    "*.tar.gz",
    "*(1)*",
    "straße5*",
    "Top1?",
    "common-prefix-x4*",
    "*#.txt",
    "l'été*",
    "*a*b*c*",
    "Åb1*",
    "zzz",
    "?eport*",
    "??SUMÉ*",
    "?ΘΗ*",
    "?té*",
    "#?.jpg",
    "?'été*",
    "??",
    "?b1",
    "?[a]*",
    "?x*",
    "?a*b1*",
};

TEST_F(NameIndexPages, EveryPatternFindsWhatLikeFindsWhateverTheIndexIsReadFrom)
{
    writeCompanion();
    struct Mode {
        const char *what;
        bool companion;
        qint64 wholeBelow;
    };
    const Mode modes[] = {{"built in memory", false, 0},
                          {"companion read whole", true, std::numeric_limits<qint64>::max()},
                          {"companion read by pages", true, 0}};
    for (const Mode &m : modes) {
        NameIndexCache cache;
        cache.setUseCompanion(m.companion);
        cache.setReadWholeBelow(m.wholeBelow);
        for (const char *p : kPatterns) {
            const QString pattern = QString::fromUtf8(p);
            const std::vector<qint32> like = byLike(pattern, 0);
            for (std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(40), std::size_t(3000)}) {
                SCOPED_TRACE(std::string(m.what) + ", pattern " + p + ", limit " + std::to_string(limit));
                std::vector<qint32> first = like;
                if (limit && first.size() > limit)
                    first.resize(limit);
                ASSERT_EQ(byIndex(cache, pattern, limit), first);
            }
        }
    }
}

TEST_F(NameIndexPages, ASelectivePatternReadsAFewPagesOfTheCompanion)
{
    writeCompanion();
    NameIndexCache cache;
    cache.setReadWholeBelow(0);
    const QString exact = QStringLiteral("UNIQUE ünïcode.txt");
    const std::vector<qint32> found = byLike(exact, 0);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(byIndex(cache, exact, 0), found);
    ASSERT_EQ(cache.lastSource(), NameIndexCache::Source::Companion);
    const auto index = cache.indexFor(*database);
    ASSERT_TRUE(index);
    ASSERT_GT(index->pageCount(), 40u);
    // A lookup in the name order, the entries found and their folders: a small part.
    EXPECT_LT(index->pagesRead() * 3, index->pageCount()) << index->pagesRead() << " of " << index->pageCount();
    // Everything, once asked for, and the answers still the table's.
    ASSERT_EQ(byIndex(cache, QStringLiteral("*"), 0), byLike(QStringLiteral("*"), 0));
    EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Held);
    EXPECT_FALSE(index->damaged());
}

TEST_F(NameIndexPages, ABuildLeavesTheConnectionsPageCacheAsItWas)
{
    auto cacheSize = [&] {
        db::Statement q = database->connection().prepare(QStringLiteral("PRAGMA cache_size"));
        return q.isValid() && q.next() ? q.int64(0) : 0;
    };
    const qint64 before = cacheSize();
    ASSERT_LT(before, -2048); // larger than the build's own
    NameIndexCache cache;
    cache.setUseCompanion(false);
    ASSERT_TRUE(cache.indexFor(*database));
    ASSERT_EQ(cache.lastSource(), NameIndexCache::Source::Built);
    EXPECT_EQ(cacheSize(), before);
}

TEST_F(NameIndexPages, ADamagedPageFoundDuringASearchCostsARebuildNotAWrongAnswer)
{
    writeCompanion();
    QFile f(companion);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray sound = f.readAll();
    f.close();
    const std::vector<qint32> jpegs = byLike(QStringLiteral("*.jpg"), 0), all = byLike(QStringLiteral("*"), 0);
    ASSERT_GT(jpegs.size(), 100u);
    // A byte changed inside a section these searches read: the FicIDs (1), the runs of
    // parents (2), the flags (3), the samples of the folded names (4), the name records (5),
    // their samples (6), the folded names (7), the folders by FicID (8); each is found when
    // its page is read.
    for (const int section : {1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(section);
        quint64 offset = 0, length = 0;
        std::memcpy(&offset, sound.constData() + 88 + section * 8, 8);
        std::memcpy(&length, sound.constData() + 168 + section * 8, 8);
        ASSERT_GT(length, 1000u);
        QByteArray damaged = sound;
        damaged[qsizetype(offset + length / 2)] ^= 0x40;
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(damaged), damaged.size());
        f.close();
        NameIndexCache cache;
        cache.setReadWholeBelow(0);
        ASSERT_TRUE(cache.indexFor(*database));
        ASSERT_EQ(cache.lastSource(), NameIndexCache::Source::Companion); // the header and table are sound
        EXPECT_EQ(byIndex(cache, QStringLiteral("*.jpg"), 0), jpegs);
        EXPECT_EQ(byIndex(cache, QStringLiteral("*"), 0), all);
        EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Held);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), sound) << "the damaged file is replaced by a sound one";
        f.close();
        // The next session reads the new file.
        NameIndexCache next;
        next.setReadWholeBelow(0);
        EXPECT_EQ(byIndex(next, QStringLiteral("*"), 0), all);
        EXPECT_EQ(next.lastSource(), NameIndexCache::Source::Companion);
        EXPECT_FALSE(next.indexFor(*database)->damaged());
    }
}

} // namespace

// The index's memory on either side of the size from which it is aligned for huge pages,
// asking for them or not: every byte asked for is there (the sanitizer build watches the
// ends), and the block is aligned for the index's words.
TEST(NameIndexBlock, EveryByteAskedForIsThereWithOrWithoutHugePages)
{
    constexpr quint64 MiB = quint64(1) << 20;
    const struct {
        quint64 bytes;
        bool huge;
    } cases[] = {
        {1, true},           {4 * MiB - 8, true}, {4 * MiB, true},  {4 * MiB + 3, true},
        {9 * MiB + 5, true}, {9 * MiB, false},    {6 * MiB, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, huge pages " << c.huge);
        const NameIndex::Block block = NameIndex::allocateBlock(c.bytes, c.huge);
        ASSERT_TRUE(block);
        EXPECT_EQ(reinterpret_cast<quintptr>(block.get()) % 8, 0u);
        auto *bytes = reinterpret_cast<unsigned char *>(block.get());
        std::memset(bytes, 0xA5, size_t(c.bytes));
        EXPECT_EQ(bytes[0], 0xA5);
        EXPECT_EQ(bytes[c.bytes - 1], 0xA5);
    }
    EXPECT_FALSE(NameIndex::allocateBlock(0, true));
}
