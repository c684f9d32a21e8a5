// The search engine against the catalogue's own LIKE, its literal finder against a plain search, and
// its index kept fresh.
#include "core/search/NameSearch.h"
#include "core/catalogue/DbCatalogue.h"
#include "core/search/FolderPaths.h"
#include "core/search/NameIndex.h"
#include "core/search/NameIndexCache.h"
#include "core/search/ScopeVolume.h"
#include "core/search/ScopedSearch.h"
#include "tests/support/CatalogueBuilder.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::db;
using namespace korvane::search;

namespace {

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("s.vdb"));
        DbError e;
        db = test::createCatalogue(path, &e);
        ASSERT_TRUE(db) << e.message.toStdString();
        addVolume(7, QStringLiteral("Photos"), QStringLiteral("E"));
        addVolume(-3, QStringLiteral("Work"), QStringLiteral("C"));
        addVolume(9, QStringLiteral("Empty"), QStringLiteral("F"));
        ASSERT_TRUE(test::fillCatalogue(
            *db, [&e](test::CatalogueWriter &w) { return fillNames(w, e); }, FileInserter::Indexes::Maintain, &e))
            << e.message.toStdString();
    }

    // Names chosen so that case, accents, digits, brackets and an apostrophe each decide
    // some pattern; parents out of FicID order check the result order.
    static bool fillNames(test::CatalogueWriter &w, const DbError &e)
    {
        auto add = [&](qint32 vol, qint32 parent, const char *name, bool dir = false) {
            const qint32 id = w.entry(vol, parent, QString::fromUtf8(name), dir, 0, -1,
                                      QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
            EXPECT_NE(id, 0) << e.message.toStdString();
            return id;
        };
        const qint32 late = add(7, 0, "2023", true);
        const qint32 early = add(7, 0, "Holiday", true);
        add(7, late, "IMG_0001.JPG");
        add(7, early, "img_0002.jpg");
        add(7, late, "Report final.jpeg");
        add(7, early, "été.jpg");
        add(7, early, "ÉTÉ2.JPG");
        add(7, 0, "ax9", false);
        add(7, 0, "bX0z");
        add(7, early, "l'été.txt");
        add(7, early, "[draft].doc");
        add(7, early, "");
        const qint32 docs = add(-3, 0, "Docs", true);
        add(-3, docs, "report.txt");
        add(-3, docs, "REPORT-2024.xlsx");
        add(-3, docs, "reportage.pdf");
        add(-3, 0, "cab1n.jpg");
        add(-3, docs, "xab1y");
        add(-3, 0, "ÅB1");
        add(-3, docs, "a.b.c");
        return true;
    }

    void open()
    {
        DbError e;
        db = Database::open(path, &e);
        ASSERT_TRUE(db) << e.message.toStdString();
    }
    void reopen()
    {
        db->close();
        db.reset();
        open();
    }

    void addVolume(qint32 id, const QString &name, const QString &letter)
    {
        VolumeRecord v;
        v.VolID = id;
        v.VolName = name;
        v.VolType = 3;
        v.VolLetterDrive = letter;
        DbError e;
        ASSERT_TRUE(test::fillCatalogue(
            *db, [&v](test::CatalogueWriter &w) { return w.volume(v); }, FileInserter::Indexes::Maintain, &e))
            << e.message.toStdString();
    }

    // What the catalogue's LIKE finds, with the pattern bound, in the search's order.
    QList<qint32> byLike(qint32 volId, const QString &pattern)
    {
        Statement st = db->connection().prepare(QStringLiteral(
            "SELECT FicID FROM Fichiers WHERE VolID = :v AND FicShortName LIKE :p ORDER BY FicIDParent, FicID"));
        st.bind(":v", qint64(volId));
        st.bind(":p", pattern);
        QList<qint32> ids;
        while (st.next())
            ids << qint32(st.int64(0));
        return ids;
    }

    QList<qint32> bySearch(const NameSearch &s, qint32 volId, size_t limit = 0)
    {
        auto index = indexes.indexFor(*db);
        EXPECT_TRUE(index);
        QList<qint32> ids;
        for (quint32 e : s.inVolume(*index, volId, limit))
            ids << index->ficId(e);
        return ids;
    }

    QStringList namesFound(const QString &pattern, qint32 volId)
    {
        auto s = NameSearch::compile(pattern);
        auto index = indexes.indexFor(*db);
        QStringList out;
        for (quint32 e : s->inVolume(*index, volId))
            out << index->nameText(e);
        return out;
    }

    void addFile(qint32 vol, const QString &name)
    {
        FileRecord r;
        r.VolID = vol;
        r.FicShortName = name;
        r.FicDateTime = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
        qint32 id = 0;
        ASSERT_TRUE(test::fillCatalogue(*db, [&](test::CatalogueWriter &w) { return (id = w.entry(r)) != 0; }));
        ASSERT_NE(id, 0);
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Database> db;
    NameIndexCache indexes; // the cache a run of the program holds
};

// The literal finder answers as a plain search does: hits at every place of a buffer
// (the wide steps' edges and the tail after them), first and last bytes right with a middle
// that is not, several candidates in one step, high bytes and end marks, needles longer than
// a step or than the text.
TEST(FindBytes, FindsTheFirstPlaceAPlainSearchFinds)
{
    const std::string needles[] = {"a",      "ab",  "ab1", "\xC3\xA9t\xC3\xA9", "0123456789abcdef", "0123456789abcdefg",
                                   "x\xFFy", "aaaa"};
    for (const std::string &needle : needles) {
        for (size_t size = 0; size < 70; ++size) {
            // Near-misses everywhere: the needle's first and last bytes with other bytes between.
            std::string near(size, '.');
            for (size_t k = 0; k + needle.size() <= size; k += needle.size() + 1) {
                near[k] = needle.front();
                near[k + needle.size() - 1] = needle.back();
            }
            for (size_t at = 0; at + needle.size() <= size + 1; ++at) {
                std::string hay = near;
                if (at + needle.size() <= size)
                    hay.replace(at, needle.size(), needle);
                SCOPED_TRACE("needle " + needle + ", size " + std::to_string(size) + ", at " + std::to_string(at));
                const size_t want = std::string_view(hay).find(needle);
                EXPECT_EQ(findBytes(hay, needle), want == std::string_view::npos ? hay.size() : want);
                // A second copy later on: the first one is still the answer.
                if (at + 2 * needle.size() + 3 <= size) {
                    hay.replace(at + needle.size() + 3, needle.size(), needle);
                    EXPECT_EQ(findBytes(hay, needle), std::string_view(hay).find(needle));
                }
            }
        }
    }
    EXPECT_EQ(findBytes("abc", ""), 0u);
    EXPECT_EQ(findBytes("", "a"), 0u);
    // Random texts over a small alphabet, where hits and near-misses are dense.
    QRandomGenerator random(7);
    for (int round = 0; round < 400; ++round) {
        std::string hay(size_t(random.bounded(200)), ' '), needle(size_t(1 + random.bounded(6)), ' ');
        for (char &c : hay)
            c = "ab\xFF\xC3"[random.bounded(4)];
        for (char &c : needle)
            c = "ab\xFF\xC3"[random.bounded(4)];
        const size_t want = std::string_view(hay).find(needle);
        ASSERT_EQ(findBytes(hay, needle), want == std::string_view::npos ? hay.size() : want) << round;
    }
}

TEST_F(SearchTest, FindsWhatLikeFindsInTheSameOrder)
{
    using S = NameSearch::Strategy;
    const struct {
        const char *pattern;
        S strategy;
    } cases[] = {
        {"*", S::Everything},        {"**", S::Everything},    {"*.jpg", S::Substring},
        {"*ab1*", S::Substring},     {"report*", S::Prefix},   {"?x#*", S::Placed},
        {"??port*", S::Placed},      {"?TÉ*", S::Placed},      {"?x*report*", S::Substring},
        {"img_000#.jpg", S::Prefix}, {"ÉTÉ*", S::Prefix},      {"*été*", S::Substring},
        {"l'été.txt", S::Prefix},    {"*'*", S::Substring},    {"[[]draft]*", S::Substring},
        {"[!a-c]*", S::Scan},        {"?*", S::Scan},          {"#*", S::Scan},
        {"[a-c]b#*", S::Substring},  {"a.b.c", S::Prefix},     {"*.", S::Substring},
        {"r[e]port*", S::Prefix},    {"*[]jpg", S::Substring}, {"[]", S::Scan},
        {"IMG_0001.JPG", S::Prefix}, {"*x*", S::Substring},    {"report", S::Prefix},
    };
    for (const auto &c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        auto s = NameSearch::compile(pattern);
        ASSERT_TRUE(s) << c.pattern;
        EXPECT_EQ(s->strategy(), c.strategy) << c.pattern;
        for (qint32 vol : {7, -3, 9})
            EXPECT_EQ(bySearch(*s, vol), byLike(vol, pattern)) << c.pattern << " on volume " << vol;
    }
    // The table is not vacuous: the main patterns do find something.
    EXPECT_EQ(namesFound("*.jpg", 7), (QStringList{"IMG_0001.JPG", "img_0002.jpg", "été.jpg", "ÉTÉ2.JPG"}));
    EXPECT_EQ(namesFound("report*", -3), (QStringList{"report.txt", "REPORT-2024.xlsx", "reportage.pdf"}));
    EXPECT_EQ(namesFound("*ab1*", -3), (QStringList{"cab1n.jpg", "xab1y"})); // "Å" is not "a"
}

TEST_F(SearchTest, PrefixesAgreeWithLikeWhenNamesShareLongBeginnings)
{
    // The prefix runs come from the names put in order; names that share their first eight
    // bytes or more, or are shorter than eight, are the ones a shortcut in that order would
    // misplace.
    for (const char *name : {"photographie", "PHOTOGRAPHIE-2", "photographié", "photo", "photographe", "Photographes",
                             "photographer.txt", "photogr", "photographie", "Ph", "photographie.jpg"})
        addFile(9, QString::fromUtf8(name));
    const char *const patterns[] = {"photographie*", "photographe*", "photo*",        "photographes",  "PHOTOGRAPH*",
                                    "photogr*",      "ph*",          "photographié*", "photographiez*"};
    for (const char *p : patterns) {
        const QString pattern = QString::fromUtf8(p);
        auto s = NameSearch::compile(pattern);
        ASSERT_TRUE(s) << p;
        EXPECT_EQ(bySearch(*s, 9), byLike(9, pattern)) << p;
    }
    EXPECT_EQ(namesFound("photographie*", 9).size(), 4);
}

TEST_F(SearchTest, RandomPatternsAgreeWithLike)
{
    // Patterns drawn from the letters of the names and the wildcards, malformed ones too.
    const QString alphabet = QString::fromUtf8("*?#[]!-aAbBxXjpgéÉ'.01r");
    QRandomGenerator rng(20240611);
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        QString p;
        const int len = int(rng.bounded(1, 7));
        for (int k = 0; k < len; ++k)
            p += alphabet[int(rng.bounded(alphabet.size()))];
        auto s = NameSearch::compile(p);
        if (!s) {
            // The engine rejects exactly what LIKE rejects.
            Statement st = db->connection().prepare(QStringLiteral("SELECT 'x' LIKE :p"));
            st.bind(":p", p);
            EXPECT_FALSE(st.next()) << p.toStdString();
            continue;
        }
        for (qint32 vol : {7, -3})
            ASSERT_EQ(bySearch(*s, vol), byLike(vol, p)) << p.toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 1000);
}

TEST_F(SearchTest, EmptyFindsNothingMalformedIsRefusedAndLimitKeepsTheFirst)
{
    auto empty = NameSearch::compile(QString());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(bySearch(*empty, 7).isEmpty()); // not even the entry with an empty name

    DbError e;
    EXPECT_FALSE(NameSearch::compile(QStringLiteral("["), &e));
    EXPECT_EQ(e.code, DbError::InvalidArgument);
    EXPECT_FALSE(NameSearch::compile(QStringLiteral("*[z-a]"), &e));

    for (const char *p : {"*", "*.jpg", "img*"}) {
        auto s = NameSearch::compile(QString::fromUtf8(p));
        const QList<qint32> all = bySearch(*s, 7);
        ASSERT_GE(all.size(), 2) << p;
        EXPECT_EQ(bySearch(*s, 7, 2), all.mid(0, 2)) << p;
    }
}

TEST_F(SearchTest, FolderTextIsTheBrowsersEvenInALoopOfParents)
{
    // A damaged file: two folders each the parent of the other, and a ring of a hundred.
    QString ring;
    for (int k = 0; k < 100; ++k)
        ring += QStringLiteral(", (%1, 'Ring%2', -1, %3, 7)").arg(600 + k).arg(k).arg(k ? 599 + k : 699);
    ASSERT_TRUE(db->connection().exec(
        QStringLiteral("INSERT INTO Fichiers (FicID, FicShortName, FicDirectory, FicIDParent, VolID) VALUES "
                       "(500, 'Loop1', -1, 501, 7), (501, 'Loop2', -1, 500, 7), (502, 'inside', 0, 501, 7), "
                       "(503, 'orphan', 0, 9999, 7), (700, 'in the ring', 0, 650, 7)")
        + ring));
    auto index = indexes.indexFor(*db);
    ASSERT_TRUE(index);
    auto volumes = scopeVolumes(*db);
    ASSERT_TRUE(volumes);
    QHash<qint32, QString> letters;
    for (const ScopeVolume &v : *volumes)
        letters.insert(v.volId, v.letter);
    FolderPaths paths(*index, letters);
    DbCatalogueSource source(*db);
    int checked = 0;
    for (const auto &v : index->volumes()) {
        for (quint32 e = v.begin; e < v.end; ++e, ++checked)
            EXPECT_EQ(paths.folderOf(e, v.volId).toStdString(), entryFolder(source, index->ficId(e)).toStdString())
                << index->nameText(e).toStdString();
    }
    EXPECT_GT(checked, 20);
    EXPECT_EQ(paths.folderOf(index->find(index->ficId(index->volume(-3)->begin)), -3), QStringLiteral("c:\\"));
}

TEST_F(SearchTest, IndexFollowsScansRenamesAndDeletesInTheSameSession)
{
    NameIndexCache &cache = indexes;
    EXPECT_EQ(namesFound("new*", 7), QStringList());
    EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Built);
    EXPECT_EQ(namesFound("new*", 7), QStringList());
    EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Held);

    addFile(7, QStringLiteral("new one"));
    EXPECT_EQ(namesFound("new*", 7), QStringList{"new one"});
    addFile(7, QStringLiteral("NEWER")); // a second write of the same session
    EXPECT_EQ(namesFound("new*", 7), (QStringList{"new one", "NEWER"}));

    ASSERT_TRUE(RenameVolume(*db, 7, QStringLiteral("Pictures")));
    QStringList volumeNames;
    const auto volumes = scopeVolumes(*db);
    ASSERT_TRUE(volumes);
    for (const ScopeVolume &v : *volumes)
        volumeNames << v.name;
    EXPECT_EQ(volumeNames, (QStringList{"Empty", "Pictures", "Work"}));
    EXPECT_EQ(namesFound("new*", 7), (QStringList{"new one", "NEWER"}));

    ASSERT_TRUE(DeleteVolumeRows(*db, 7));
    EXPECT_EQ(namesFound("*", 7), QStringList());
    EXPECT_FALSE(namesFound("*", -3).isEmpty());
}

TEST_F(SearchTest, CompanionIsUsedOnlyWhileTheFileIsUnchanged)
{
    NameIndexCache &cache = indexes;
    const QString companion = NameIndex::companionPath(path);
    // This session wrote the sample: it must not leave a companion that its later writes
    // would not invalidate.
    namesFound("*", 7);
    EXPECT_FALSE(QFile::exists(companion));

    reopen();
    cache.clear();
    namesFound("*", 7);
    EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Built);
    EXPECT_TRUE(QFile::exists(companion));

    reopen();
    cache.clear();
    EXPECT_EQ(namesFound("report*", -3).size(), 3);
    EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Companion);

    // Another session changes the file twice; the companion no longer answers for it.
    addFile(-3, QStringLiteral("report.new"));
    addFile(-3, QStringLiteral("report.newer"));
    reopen();
    cache.clear();
    EXPECT_EQ(namesFound("report*", -3).size(), 5);
    EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Built);

    // A damaged companion is refused, never read.
    for (qint64 cut : {qint64(10), QFile(companion).size() / 2}) {
        QFile f(companion);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(cut));
        f.close();
        reopen();
        cache.clear();
        EXPECT_EQ(namesFound("report*", -3).size(), 5);
        EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Built);
    }
    {
        // Same size and stamp, scrambled offsets.
        reopen();
        cache.clear();
        namesFound("*", 7);
        QFile f(companion);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        for (qsizetype i = 400; i < bytes.size(); i += 7)
            bytes[i] = char(0xEE);
        f.seek(0);
        f.write(bytes);
        f.close();
        reopen();
        cache.clear();
        EXPECT_EQ(namesFound("report*", -3).size(), 5);
        EXPECT_NE(cache.lastSource(), NameIndexCache::Source::Companion);
    }
}

// What the window and korvane-cli rely on: the order of the steps, a limit met at the end of
// a volume that leaves the next one unread, and a stop that ends the search where it is.
TEST_F(SearchTest, ScopedSearchStepsLimitAndStop)
{
    struct Recorder final : ScopedSearchSink {
        QStringList steps;
        qsizetype stopAt = 0; // the step that answers stop, 0 for none
        bool step(const QString &s)
        {
            steps << s;
            return steps.size() != stopAt;
        }
        bool proceed() override { return step(QStringLiteral("proceed")); }
        bool indexReady() override { return step(QStringLiteral("index")); }
        bool volumeStarted(const SearchedVolume &v) override { return step(QStringLiteral("start ") + v.text); }
        bool match(const SearchMatch &m) override { return step(m.name); }
        void volumeFinished(const SearchedVolume &v) override { step(QStringLiteral("end ") + v.text); }
    };
    const auto jpegs = NameSearch::compile(QStringLiteral("*.jp*g"));
    const QList<SearchedVolume> scope{
        {9, QStringLiteral("Empty")}, {-3, QStringLiteral("Work")}, {7, QStringLiteral("Photos")}};
    NameIndexCache &cache = indexes;
    const QStringList photos = namesFound(QStringLiteral("*.jp*g"), 7);
    ASSERT_EQ(photos.size(), 5);

    Recorder all;
    EXPECT_EQ(searchScope(*db, cache, *jpegs, scope, 0, all), ScopedSearchOutcome::Completed);
    const QStringList steps = QStringList{"index",    "proceed", "start Empty", "end Empty",
                                          "proceed",  "proceed", "start Work",  "cab1n.jpg",
                                          "end Work", "proceed", "proceed",     "start Photos"}
                              + photos + QStringList{"end Photos", "proceed"};
    EXPECT_EQ(all.steps, steps);

    Recorder limited;
    EXPECT_EQ(searchScope(*db, cache, *jpegs, scope, 1, limited), ScopedSearchOutcome::Completed);
    EXPECT_EQ(limited.steps, steps.mid(0, 10)); // Photos is not looked at

    Recorder stopped;
    stopped.stopAt = 14; // the second photo
    EXPECT_EQ(searchScope(*db, cache, *jpegs, scope, 0, stopped), ScopedSearchOutcome::Stopped);
    EXPECT_EQ(stopped.steps, steps.mid(0, 14));
}

} // namespace
