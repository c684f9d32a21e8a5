// The name index is built on several threads, a chunk of entries on each: it is the same byte
// for byte on one thread as on many, for a catalogue with no entry, one entry, or volumes and
// folders that run over the edges of the chunks; every entry next to an edge holds its own
// row, and a search finds what the catalogue's LIKE finds there; entries come out in index
// order whatever order the table holds them in; a cancelled build gives no index and writes
// no companion.
#include "core/common/Progress.h"
#include "core/db/Database.h"
#include "core/db/Statement.h"
#include "core/search/NameIndex.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "tests/support/CatalogueBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace korvane;
using namespace korvane::search;

namespace {

// A chunk of the build holds 8 * 4096 entries.
constexpr int kChunk = 32768;

// Volumes in index order and their sizes: the first runs over the first edge, the second is
// one entry, the third ends right at the second edge, the fourth is one entry opening the
// third chunk.
struct Vol {
    qint32 id;
    int entries;
};
constexpr Vol kVolumes[] = {{3, kChunk + 2}, {4, 1}, {6, kChunk - 3}, {7, 1}, {8, 900}};

QString nameOf(qint32 vol, int k)
{
    switch (k % 4) {
    case 0: return QStringLiteral("N%1-%2.TXT").arg(vol).arg(k);
    case 1: return QStringLiteral("n%1-%2 Été").arg(vol).arg(k);
    case 2: return QStringLiteral("Photo n%1-%2.jpg").arg(vol).arg(k);
    default: return QStringLiteral("n%1-%2").arg(vol).arg(k);
    }
}

// Each volume: a few folders, the first holding most entries so that one run of a parent
// crosses an edge.
bool fillChunks(test::CatalogueWriter &w)
{
    for (const Vol &v : kVolumes) {
        if (!w.volume(v.id, QStringLiteral("V%1").arg(v.id), 3, QString(QChar(u'C' + v.id))))
            return false;
        if (v.entries == 1) {
            if (!w.entry(v.id, 0, nameOf(v.id, 0), v.id == 7))
                return false;
            continue;
        }
        const qint32 big = w.entry(v.id, 0, QStringLiteral("Big"), true);
        const qint32 small = w.entry(v.id, 0, QStringLiteral("Small"), true);
        if (!big || !small)
            return false;
        for (int k = 2; k < v.entries; ++k) {
            if (!w.entry(v.id, k % 7 == 0 ? small : big, nameOf(v.id, k), k % 50 == 0))
                return false;
        }
    }
    return true;
}

class NameIndexBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        ASSERT_TRUE(test::writeCatalogue(dir->filePath(QStringLiteral("chunks.vdb")), fillChunks));
        ASSERT_TRUE(test::writeCatalogue(dir->filePath(QStringLiteral("empty.vdb")), [](test::CatalogueWriter &w) {
            return w.volume(2, QStringLiteral("Main"), 3, QStringLiteral("D"));
        }));
        ASSERT_TRUE(test::writeCatalogue(dir->filePath(QStringLiteral("one.vdb")), [](test::CatalogueWriter &w) {
            return w.volume(2, QStringLiteral("Main"), 3, QStringLiteral("D"))
                   && w.entry(2, 0, QStringLiteral("Only.TXT"), false);
        }));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    static std::unique_ptr<db::Database> open(const char *name, bool readOnly = false)
    {
        db::DbError e;
        const QString file = dir->filePath(QString::fromUtf8(name));
        auto database = readOnly ? db::Database::openReadOnly(file, &e) : db::Database::open(file, &e);
        EXPECT_TRUE(database) << e.message.toStdString();
        return database;
    }

    static std::shared_ptr<const NameIndex> build(db::Database &database, unsigned threads, bool sideReaders = false)
    {
        bool journaled = false;
        const auto stamp = readStamp(database, &journaled);
        EXPECT_TRUE(stamp);
        db::DbError e;
        const db::SideReadStamp beside = database.sideReadStamp();
        EXPECT_TRUE(beside.valid());
        auto index = NameIndex::build(database.connection(), *stamp, nullptr, &e, threads,
                                      sideReaders ? &beside : nullptr);
        EXPECT_TRUE(index) << e.message.toStdString();
        return index;
    }

    // The index as its companion file holds it.
    static QByteArray bytes(const NameIndex &index, const QString &file)
    {
        EXPECT_TRUE(index.save(file));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    static QTemporaryDir *dir;
};

QTemporaryDir *NameIndexBuild::dir = nullptr;

// Read only, the table is read by several connections at once over ranges of FicIDs; under
// the write lock of a catalogue open for writing, by its own connection alone, or by side
// readers beside it.
TEST_F(NameIndexBuild, TheSameBytesOnOneThreadAsOnMany)
{
    for (const char *catalogue : {"empty.vdb", "one.vdb", "chunks.vdb"})
        for (bool readOnly : {false, true}) {
            SCOPED_TRACE(std::string(catalogue) + (readOnly ? ", read only" : ", open for writing"));
            auto database = open(catalogue, readOnly);
            ASSERT_TRUE(database);
            const auto one = build(*database, 1);
            ASSERT_TRUE(one);
            const QByteArray reference = bytes(*one, dir->filePath(QStringLiteral("ref-names")));
            ASSERT_GT(reference.size(), 256);
            for (unsigned threads : {2u, 3u, 8u, 0u})
                for (bool sideReaders : {false, true}) {
                    const auto many = build(*database, threads, sideReaders);
                    ASSERT_TRUE(many);
                    EXPECT_EQ(bytes(*many, dir->filePath(QStringLiteral("many-names"))), reference)
                        << threads << " threads" << (sideReaders ? ", side readers" : "");
                }
        }
}

TEST_F(NameIndexBuild, EntriesAtTheEdgesOfChunksHoldTheirOwnRows)
{
    auto database = open("chunks.vdb");
    ASSERT_TRUE(database);
    const auto index = build(*database, 8);
    ASSERT_TRUE(index);
    struct Expected {
        qint32 vol, parent, ficId;
        bool directory;
        QByteArray name;
    };
    std::vector<Expected> rows;
    db::Statement st = database->connection().prepare(
        QStringLiteral("SELECT VolID, FicIDParent, FicID, FicDirectory, FicShortName FROM Fichiers ORDER BY VolID, "
                       "FicIDParent, FicID"));
    while (st.next())
        rows.push_back({qint32(st.int64(0)), qint32(st.int64(1)), qint32(st.int64(2)), st.int64(3) != 0,
                        st.textBytes(4).toByteArray()});
    ASSERT_EQ(index->size(), rows.size());
    ASSERT_GT(rows.size(), size_t(2 * kChunk));
    // Every entry, the ones around the edges included.
    std::string buffer;
    for (quint32 i = 0; i < index->size(); ++i) {
        const Expected &r = rows[i];
        ASSERT_EQ(index->ficId(i), r.ficId) << "entry " << i;
        EXPECT_EQ(index->parentId(i), r.parent) << "entry " << i;
        EXPECT_EQ(index->isDirectory(i), r.directory) << "entry " << i;
        const std::string_view n = index->name(i, buffer);
        EXPECT_EQ(QByteArray(n.data(), qsizetype(n.size())), r.name) << "entry " << i;
        EXPECT_EQ(std::string(index->folded(i)), foldUtf8(r.name.toStdString())) << "entry " << i;
    }
    quint32 begin = 0;
    for (const Vol &v : kVolumes) {
        const NameIndex::Volume *vol = index->volume(v.id);
        ASSERT_TRUE(vol) << v.id;
        EXPECT_EQ(vol->begin, begin) << v.id;
        EXPECT_EQ(vol->end, begin + quint32(v.entries)) << v.id;
        begin += quint32(v.entries);
        if (v.entries > 1) {
            EXPECT_NE(index->findFolder(index->parentId(vol->end - 1)), NameIndex::npos) << v.id;
        }
    }
    // Infixes and prefixes of names on either side of an edge, found as LIKE finds them.
    const std::vector<QString> patterns = {QStringLiteral("*n3-32767*"), QStringLiteral("*3-32768*"),
                                           QStringLiteral("*6-3276?*"),  QStringLiteral("n4-0"),
                                           QStringLiteral("N7*"),        QStringLiteral("*6-3276* été"),
                                           QStringLiteral("photo*8-1*"), QStringLiteral("*.txt")};
    for (const QString &p : patterns) {
        const auto s = NameSearch::compile(p);
        ASSERT_TRUE(s) << p.toStdString();
        for (const Vol &v : kVolumes) {
            db::Statement like = database->connection().prepare(QStringLiteral(
                "SELECT FicID FROM Fichiers WHERE VolID = :v AND FicShortName LIKE :p ORDER BY FicIDParent, FicID"));
            like.bind(":v", qint64(v.id));
            like.bind(":p", p); // the catalogue's LIKE reads the same wildcards
            std::vector<qint32> expected, found;
            while (like.next())
                expected.push_back(qint32(like.int64(0)));
            for (quint32 e : s->inVolume(*index, v.id))
                found.push_back(index->ficId(e));
            EXPECT_EQ(found, expected) << p.toStdString() << " in volume " << v.id;
        }
    }
}

// Entries come out in (volume, parent, FicID) order whatever order the table holds them in:
// volumes recorded from the largest number down, parents recorded after their entries, and
// parents no entry has (below zero, beyond every FicID), as a damaged file may hold.
TEST_F(NameIndexBuild, EntriesInAnyOrderOfTheTableComeOutInIndexOrder)
{
    const QString file = dir->filePath(QStringLiteral("order.vdb"));
    ASSERT_TRUE(test::writeCatalogue(file, [](test::CatalogueWriter &w) {
        for (const qint32 vol : {9, 5, 2}) {
            if (!w.volume(vol, QStringLiteral("V%1").arg(vol), 3, QStringLiteral("E")))
                return false;
            qint32 first = 0;
            for (int k = 0; k < 40; ++k) {
                // Parents recorded after their entries, at the volume's end.
                const qint32 parent = k % 3 == 0 ? 0 : first + 35 + k % 5;
                const qint32 id = w.entry(vol, parent, QStringLiteral("e%1-%2").arg(vol).arg(k), k % 4 == 0);
                if (!id)
                    return false;
                first = first ? first : id;
            }
        }
        return true;
    }));
    for (const char *damage : {"", "UPDATE Fichiers SET FicIDParent = -4 WHERE FicID % 7 = 0",
                               "UPDATE Fichiers SET FicIDParent = FicID + 100000 WHERE FicID % 9 = 0"}) {
        SCOPED_TRACE(damage);
        if (*damage) {
            db::Connection raw;
            ASSERT_TRUE(raw.open(file, db::Connection::Mode::ReadWrite, nullptr, db::Connection::Guard::Off));
            ASSERT_TRUE(raw.exec(QString::fromLatin1(damage)));
        }
        auto database = open("order.vdb", true);
        ASSERT_TRUE(database);
        std::vector<std::array<qint32, 3>> expected;
        db::Statement st = database->connection().prepare(
            QStringLiteral("SELECT VolID, FicIDParent, FicID FROM Fichiers ORDER BY VolID, FicIDParent, FicID"));
        while (st.next())
            expected.push_back({qint32(st.int64(0)), qint32(st.int64(1)), qint32(st.int64(2))});
        ASSERT_EQ(expected.size(), 120u);
        for (unsigned threads : {1u, 8u}) {
            const auto index = build(*database, threads);
            ASSERT_TRUE(index);
            std::vector<std::array<qint32, 3>> found;
            for (const qint32 vol : {2, 5, 9}) {
                const NameIndex::Volume *v = index->volume(vol);
                ASSERT_TRUE(v) << vol;
                EXPECT_EQ(v->begin, found.size()) << vol; // volumes in order, end to end
                for (quint32 i = v->begin; i < v->end; ++i)
                    found.push_back({vol, index->parentId(i), index->ficId(i)});
            }
            EXPECT_EQ(found, expected) << threads << " threads";
        }
    }
}

TEST_F(NameIndexBuild, ACancelledBuildGivesNoIndexAndWritesNoCompanion)
{
    auto database = open("chunks.vdb");
    ASSERT_TRUE(database);
    QFile::remove(NameIndex::companionPath(database->path()));
    struct Stop : Progress {
        int at = 0, seen = 0;
        void yield() override
        {
            if (++seen == at)
                cancel();
        }
    };
    Stop count;
    {
        bool journaled = false;
        const auto stamp = readStamp(*database, &journaled);
        ASSERT_TRUE(stamp);
        ASSERT_TRUE(NameIndex::build(database->connection(), *stamp, &count));
        ASSERT_GT(count.seen, 2);
    }
    // The window's build reads on side readers, and yields only once they are done.
    Stop windows;
    {
        NameIndexCache counting;
        counting.setUseCompanion(false);
        ASSERT_TRUE(counting.indexFor(*database, &windows));
        ASSERT_GE(windows.seen, 1);
    }
    // Asked to stop at the first yield, or at the last fixed point, after the names are folded
    // on the other threads.
    for (int at : {1, windows.seen}) {
        Stop stop;
        stop.at = at;
        NameIndexCache cache;
        db::DbError e;
        EXPECT_FALSE(cache.indexFor(*database, &stop, &e)) << at;
        EXPECT_EQ(e.code, db::DbError::Cancelled) << at;
        EXPECT_EQ(stop.seen, at) << "the build went on after it was cancelled";
        EXPECT_FALSE(QFile::exists(NameIndex::companionPath(database->path()))) << at;
    }
    // Then the next one builds it whole.
    NameIndexCache cache;
    const auto index = cache.indexFor(*database);
    ASSERT_TRUE(index);
    EXPECT_GT(index->size(), quint32(2 * kChunk));
    EXPECT_TRUE(QFile::exists(NameIndex::companionPath(database->path())));
}

} // namespace
