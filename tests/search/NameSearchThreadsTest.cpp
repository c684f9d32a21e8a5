// A pattern looked up on several threads answers as on one: the same entries in the same
// order, a limit met where one thread would meet it (inside a slice while later slices hold
// matches too), names at the edges of the slices found, the same whether the index was
// built or is read page by page from its companion, and a search asked to stop ends with
// no answer and leaves the index as sound as before.
#include "core/db/Database.h"
#include "core/db/Statement.h"
#include "core/search/NameIndex.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "core/search/ScopedSearch.h"
#include "core/search/SearchTeam.h"
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/SharedCatalogue.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sched.h>
#include <vector>

using namespace korvane;
using namespace korvane::search;

namespace {

// Volume 1 holds kEntries names under one parent, so entry i is its i-th name and the
// slices of the search start at multiples of kBlock, the gram blocks at halves of it or
// less (edges in the middle of the second slice). Volume 2 has a few names of its own.
constexpr quint32 kBlock = 1u << NameSearch::kSliceShift;
static_assert(NameIndex::kGramBlockShift < NameSearch::kSliceShift, "gram blocks inside the slices");
constexpr quint32 kEntries = 5 * kBlock + 123;
constexpr quint32 kEdges[] = {
    0,          kBlock - 1,     kBlock,     3 * kBlock / 2 - 1, 3 * kBlock / 2, 2 * kBlock - 1,
    2 * kBlock, 3 * kBlock - 1, 4 * kBlock, kEntries - 1};

QString nameOf(quint32 i)
{
    for (quint32 e : kEdges) {
        if (i == e)
            return QStringLiteral("Edge%1.TXT").arg(i);
    }
    if (i < 40)
        return QStringLiteral("Zq%1").arg(i);
    if (i % 997 == 5)
        return QStringLiteral("xAB1y%1").arg(i);
    if (i % 50 == 7)
        return QStringLiteral("a%1").arg(i);
    if (i % 3 == 0)
        return QString::fromUtf8(i % 2 ? "ÉTÉ%1.JPG" : "été%1.jpg").arg(i);
    return (i % 5 ? QStringLiteral("file%1.bin") : QStringLiteral("FILE%1.Bin")).arg(i);
}

bool fill(test::CatalogueWriter &w)
{
    bool ok = w.volume(1, QStringLiteral("Big"), 3, QStringLiteral("E"))
              && w.volume(2, QStringLiteral("Small"), 3, QStringLiteral("F"));
    for (quint32 i = 0; i < kEntries && ok; ++i)
        ok = w.entry(1, 0, nameOf(i), false) != 0;
    for (const char *n : {"edge-small", "a1", "été.jpg"})
        ok = ok && w.entry(2, 0, QString::fromUtf8(n), false) != 0;
    return ok;
}

class NameSearchThreads : public test::SharedCatalogueTest<fill> {
protected:
    void SetUp() override
    {
        test::SharedCatalogueTest<fill>::SetUp();
        if (HasFatalFailure())
            return;
        db::DbError e;
        built = cache.indexFor(*database, nullptr, &e);
        ASSERT_TRUE(built) << e.message.toStdString();
        companion = dir->filePath(QStringLiteral("t.vdb-threads"));
        ASSERT_TRUE(built->save(companion));
    }

    // A fresh index read page by page from the companion: no page read yet.
    std::shared_ptr<const NameIndex> paged() const
    {
        NameIndex::Companion state{};
        auto index = NameIndex::open(companion, built->stamp(), &state, 0);
        EXPECT_EQ(state, NameIndex::Companion::Loaded);
        return index;
    }

    static std::vector<qint32> ficIds(const NameIndex &index, const std::vector<quint32> &entries)
    {
        std::vector<qint32> out;
        for (quint32 e : entries)
            out.push_back(index.ficId(e));
        return out;
    }

    NameIndexCache cache;
    std::shared_ptr<const NameIndex> built;
    QString companion;
};

TEST_F(NameSearchThreads, AnyNumberOfThreadsFindsWhatLikeFindsInItsOrderAtEveryLimit)
{
    using S = NameSearch::Strategy;
    const struct {
        const char *pattern;
        S strategy;
    } cases[] = {
        {"edge*", S::Prefix},     // only at the slices' edges
        {"ed*", S::Prefix},       // compared in place
        {"zq*", S::Prefix},       // all in the first slice
        {"*dge#*", S::Substring}, // edges again, through the gram filter
        {"*ab1*", S::Substring},  // one name in a thousand
        {"*.jpg", S::Substring},  // a third of the names, in every slice
        {"?dge#*", S::Placed},    // the literal after one character
        {"?t#*", S::Placed},      // non-ASCII before the literal goes to the matcher
        {"?#*", S::Scan},         // one name in fifty
        {"[ez]*", S::Scan},       // edges, the first slice and every third name
        {"é*", S::Prefix},
    };
    const std::size_t limits[] = {0, 1, 3, 5, 41, 1500, 9000};
    const unsigned threads[] = {1, 2, 3, 4, 8};
    for (const auto &c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        const auto s = NameSearch::compile(pattern);
        ASSERT_TRUE(s) << c.pattern;
        EXPECT_EQ(s->strategy(), c.strategy) << c.pattern;
        for (std::size_t limit : limits) {
            const std::vector<qint32> expected = byLike(1, pattern, limit);
            for (unsigned t : threads) {
                SCOPED_TRACE(::testing::Message() << c.pattern << " limit " << limit << " threads " << t);
                const auto onBuilt = s->inVolume(*built, 1, limit, t, {});
                ASSERT_TRUE(onBuilt);
                EXPECT_EQ(ficIds(*built, *onBuilt), expected);
                const auto index = paged();
                const auto onPages = s->inVolume(*index, 1, limit, t, {});
                ASSERT_TRUE(onPages);
                EXPECT_EQ(ficIds(*index, *onPages), expected);
                EXPECT_FALSE(index->damaged());
                EXPECT_EQ(ficIds(*built, *s->inVolume(*built, 2, limit, t, {})), byLike(2, pattern, limit));
            }
        }
    }
    // The names at the edges, one by one as the limit grows.
    const auto edges = NameSearch::compile(QStringLiteral("edge*"));
    for (std::size_t limit = 1; limit <= std::size(kEdges); ++limit) {
        const auto found = edges->inVolume(*built, 1, limit, 4, {});
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), limit);
        EXPECT_EQ(found->back(), kEdges[limit - 1]) << limit;
    }
}

// A filter is asked on the slices' threads and the limit counts only what it accepts: the
// answer is the one-thread answer filtered, on the search's own threads or on a team's kept
// from one search to the next, on a built or a paged index.
TEST_F(NameSearchThreads, AFilterAndItsLimitGiveTheOneThreadAnswerFiltered)
{
    struct OneInThree final : EntryFilter {
        bool accepts(const NameIndex &index, quint32 entry) const override { return index.ficId(entry) % 3 == 1; }
    } filter;
    SearchTeam team;
    for (const char *pattern : {"*", "*.jpg", "?#*", "edge*", "?t#*", "é*"}) {
        const auto s = NameSearch::compile(QString::fromUtf8(pattern));
        ASSERT_TRUE(s) << pattern;
        for (qint32 volume : {1, 2}) {
            const auto all = s->inVolume(*built, volume, 0, 1, {});
            ASSERT_TRUE(all);
            std::vector<qint32> kept;
            for (quint32 e : *all) {
                if (filter.accepts(*built, e))
                    kept.push_back(built->ficId(e));
            }
            for (std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(2000)}) {
                std::vector<qint32> expected = kept;
                if (limit && expected.size() > limit)
                    expected.resize(limit);
                for (unsigned t : {1u, 3u, 8u}) {
                    SCOPED_TRACE(::testing::Message()
                                 << pattern << " volume " << volume << " limit " << limit << " threads " << t);
                    const auto own = s->inVolume(*built, volume, limit, t, {}, &filter);
                    ASSERT_TRUE(own);
                    EXPECT_EQ(ficIds(*built, *own), expected);
                    const auto teamed = s->inVolume(*built, volume, limit, t, {}, &filter, &team);
                    ASSERT_TRUE(teamed);
                    EXPECT_EQ(ficIds(*built, *teamed), expected);
                }
            }
            const auto index = paged();
            const auto onPages = s->inVolume(*index, volume, 0, 4, {}, &filter, &team);
            ASSERT_TRUE(onPages);
            EXPECT_EQ(ficIds(*index, *onPages), kept) << pattern;
            EXPECT_FALSE(index->damaged());
        }
    }
}

TEST_F(NameSearchThreads, AStopBetweenSlicesEndsTheSearchWithoutAnAnswer)
{
    for (const char *pattern : {"?#*", "*.jpg", "?t#*", "*"}) {
        const auto s = NameSearch::compile(QString::fromUtf8(pattern));
        const std::vector<qint32> all = byLike(1, QString::fromUtf8(pattern), 0);
        for (unsigned t : {1u, 4u}) {
            SCOPED_TRACE(::testing::Message() << pattern << " threads " << t);
            const auto index = paged();
            // One thread asks after each slice; on several, the calling thread asks after each
            // slice it took, so only its first question is sure to come.
            for (int stopAt : t == 1 ? std::vector<int>{1, 2, 3} : std::vector<int>{1}) {
                int asked = 0;
                EXPECT_FALSE(s->inVolume(*index, 1, 0, t, [&] { return ++asked != stopAt; }));
                EXPECT_EQ(asked, stopAt);
            }
            // Asked and let go on, the search answers in full, the index as sound as before.
            int asked = 0;
            const auto found = s->inVolume(*index, 1, 0, t, [&] { return ++asked > 0; });
            ASSERT_TRUE(found);
            EXPECT_GT(asked, 0);
            EXPECT_EQ(ficIds(*index, *found), all);
            EXPECT_FALSE(index->damaged());
        }
    }
    // A volume of one slice is never asked.
    const auto s = NameSearch::compile(QStringLiteral("*"));
    const auto found = s->inVolume(*built, 2, 0, 4, [] { return false; });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 3u);
}

// A scoped search hands on every match with its own name, in the volume's order, however
// many matches there are: a large answer's names are made on several threads and joined.
TEST_F(NameSearchThreads, AScopedSearchNamesEveryMatchInOrder)
{
    struct Names final : ScopedSearchSink {
        std::vector<std::pair<qint32, QString>> got;
        bool match(const SearchMatch &m) override
        {
            got.emplace_back(m.ficId, m.name);
            return true;
        }
    };
    const QList<SearchedVolume> scope{{1, QStringLiteral("Big")}, {2, QStringLiteral("Small")}};
    for (const char *pattern : {"*", "*.jpg", "edge*"}) {
        std::vector<std::pair<qint32, QString>> expected;
        for (qint32 volume : {1, 2}) {
            db::Statement st = database->connection().prepare(
                QStringLiteral("SELECT FicID, FicShortName FROM Fichiers WHERE VolID = :v AND FicShortName LIKE :p "
                               "ORDER BY FicIDParent, FicID"));
            st.bind(":v", qint64(volume));
            st.bind(":p", QString::fromUtf8(pattern));
            while (st.next())
                expected.emplace_back(qint32(st.int64(0)), st.text(1));
        }
        Names sink;
        const auto s = NameSearch::compile(QString::fromUtf8(pattern));
        ASSERT_EQ(searchScope(*database, cache, *s, scope, 0, sink), ScopedSearchOutcome::Completed) << pattern;
        EXPECT_EQ(sink.got, expected) << pattern;
    }
}

// The window's stop is heard inside a large volume, before any of its matches is handed on.
TEST_F(NameSearchThreads, AScopedSearchStopsBetweenTheSlicesOfAVolume)
{
    struct StopSecond final : ScopedSearchSink {
        int asked = 0;
        std::size_t matches = 0;
        bool proceed() override { return ++asked != 2; }
        bool match(const SearchMatch &) override { return ++matches > 0; }
    };
    const QList<SearchedVolume> scope{{1, QStringLiteral("Big")}};
    for (const char *pattern : {"?#*", "*.jpg", "*"}) {
        const auto s = NameSearch::compile(QString::fromUtf8(pattern));
        StopSecond sink;
        EXPECT_EQ(searchScope(*database, cache, *s, scope, 0, sink), ScopedSearchOutcome::Stopped) << pattern;
        EXPECT_EQ(sink.asked, 2) << pattern;
        EXPECT_EQ(sink.matches, 0u) << pattern;
    }
}

// Left to choose its threads, a search for a literal whose gram rows leave only a few
// slices that may hold it takes them in order on the calling thread, which then asks to go
// on between every two slices, as one thread does; its answers are LIKE's at every limit.
TEST_F(NameSearchThreads, ALiteralFewSlicesMayHoldIsLeftToTheCallingThread)
{
    if (NameSearch::searchThreads() < 2)
        GTEST_SKIP() << "one processor: every search is on the calling thread";
    constexpr quint32 kSlices = 12, kCount = kSlices * kBlock;
    const QString many = dir->filePath(QStringLiteral("many.vdb"));
    ASSERT_TRUE(test::writeCatalogue(many, [](test::CatalogueWriter &w) {
        bool ok = w.volume(1, QStringLiteral("Many"), 3, QStringLiteral("G"));
        for (quint32 i = 0; i < kCount && ok; ++i) {
            const bool needle = i / kBlock == 3 && i % 500 == 7;
            ok = w.entry(1, 0, needle ? QStringLiteral("Needle%1.dat").arg(i) : QStringLiteral("n%1.dat").arg(i), false)
                 != 0;
        }
        return ok;
    }));
    auto db = db::Database::open(many);
    ASSERT_TRUE(db);
    NameIndexCache own;
    const auto index = own.indexFor(*db);
    ASSERT_TRUE(index);
    const auto like = [&](const QString &pattern, std::size_t limit) {
        db::Statement st = db->connection().prepare(
            QStringLiteral("SELECT FicID FROM Fichiers WHERE FicShortName LIKE :p ORDER BY FicIDParent, FicID"));
        st.bind(":p", pattern);
        std::vector<qint32> out;
        while (st.next() && (!limit || out.size() < limit))
            out.push_back(qint32(st.int64(0)));
        return out;
    };
    const QString needle = QStringLiteral("Needle%1.dat").arg(3 * kBlock + 507);
    for (const QString &pattern : {QStringLiteral("*eedl*"), needle, QStringLiteral("*qqzz*")}) {
        const auto s = NameSearch::compile(pattern);
        ASSERT_TRUE(s);
        for (std::size_t limit : {0, 1, 3}) {
            SCOPED_TRACE(::testing::Message() << pattern.toStdString() << " limit " << limit);
            const auto found = s->inVolume(*index, 1, limit, 0, {});
            ASSERT_TRUE(found);
            EXPECT_EQ(ficIds(*index, *found), like(pattern, limit));
        }
        for (int stopAt : {2, 5, int(kSlices) - 1}) {
            SCOPED_TRACE(::testing::Message() << pattern.toStdString() << " stop at " << stopAt);
            int asked = 0;
            EXPECT_FALSE(s->inVolume(*index, 1, 0, 0, [&] { return ++asked != stopAt; }));
            EXPECT_EQ(asked, stopAt);
        }
    }
    // Where most slices may hold the literal, the search still answers as LIKE does.
    const auto common = NameSearch::compile(QStringLiteral("*.dat"));
    const auto found = common->inVolume(*index, 1, 0, 0, {});
    ASSERT_TRUE(found);
    EXPECT_EQ(ficIds(*index, *found), like(QStringLiteral("*.dat"), 0));
}

TEST_F(NameSearchThreads, TheThreadsFollowTheProcessorsItMayUse)
{
    cpu_set_t was;
    ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &was)) {
            CPU_SET(c, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned onOne = NameSearch::searchThreads();
    ASSERT_EQ(sched_setaffinity(0, sizeof was, &was), 0);
    EXPECT_EQ(onOne, 1u);
    const unsigned n = NameSearch::searchThreads();
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, std::min<unsigned>(NameSearch::kMaxThreads, unsigned(CPU_COUNT(&was))));
}

} // namespace
