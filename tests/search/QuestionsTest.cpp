// The questions beside the name search: criteria, duplicates, single copies, and the
// read-only open they use for other catalogues.
#include "core/db/Database.h"
#include "core/search/Copies.h"
#include "core/search/Criteria.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "core/search/ScopeVolume.h"
#include "core/search/ScopedSearch.h"
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/CopiesFixture.h"

#include "core/db/Connection.h"
#include "core/db/Statement.h"
#include "core/search/NameIndex.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <numeric>
#include <set>

using namespace korvane;
using namespace korvane::search;
using test::MB;

// gtest finds this through argument-dependent lookup, so it stays in the global namespace, where
// QString lives, and out of the anonymous one below. It makes failed comparisons of names and
// lists readable.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The result is compared as an optional, so a refused text and a size of zero stay apart: "0"
// gives 0, "-1" gives no value. Units are read in either case, with or without a space. 1.5MB is
// 1.5 * 1048576 = 1572864, while 99999999999 TB would need about 1.1e23 bytes, far more than
// qint64 holds.
TEST(ParseSize, ReadsNumbersWithUnitsOfPowersOf1024)
{
    const struct {
        const char *text;
        std::optional<qint64> bytes;
    } cases[] = {
        {"1500", 1500},
        {"7 B", 7},
        {"10 KB", 10240},
        {"1.5MB", 1572864},
        {"2gb", 2147483648},
        {" 3 TB ", 3LL << 40},
        {"0", 0},
        {"", std::nullopt},
        {"MB", std::nullopt},
        {"-1", std::nullopt},
        {"5 XB", std::nullopt},
        {"1.2.3", std::nullopt},
        {"99999999999 TB", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseSize(QString::fromLatin1(c.text)), c.bytes) << c.text;
}

// Writes the copies catalogue afresh for each test and holds it open read-only. The expected lists
// rest on its volumes, 0x10 Main, 0x20 Backup and 0x30 Spare, and on the sizes of their files, so
// a change to that data has to be followed here.
class Questions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("copies.vdb"));
        ASSERT_TRUE(test::writeCopiesCatalogue(path, &ids));
        open();
    }
    // Also called by tests that have replaced the file. The new handle is opened before the
    // assignment drops the old one, so such a test resets database first.
    void open()
    {
        db::DbError e;
        database = db::Database::openReadOnly(path, &e);
        ASSERT_TRUE(database) << e.message.toStdString();
    }

    // "name@folder" of what the search finds, in result order.
    QStringList search(const QString &pattern, const Criteria &criteria, size_t limit = 0)
    {
        // Collects each match as text, such as "notes.txt@c:\photos". match returns true each
        // time, so only the limit can cut the list short.
        struct Names final : ScopedSearchSink {
            QStringList got;
            bool match(const SearchMatch &m) override
            {
                got << m.name + u'@' + m.folder;
                return true;
            }
        } sink;
        const auto compiled = NameSearch::compile(pattern);
        EXPECT_TRUE(compiled);
        QList<SearchedVolume> scope;
        const auto volumes = scopeVolumes(*database);
        EXPECT_TRUE(volumes);
        // The scope keeps the order scopeVolumes gives, which is not that of the numbers: the
        // expected lists have Backup, 0x20, ahead of Main, 0x10.
        for (const ScopeVolume &v : *volumes)
            scope.append({v.volId, v.name});
        const auto facts = FileFacts::read(*database);
        EXPECT_TRUE(facts);
        // The filter is given a pointer to the facts, so they are held in a local that outlives
        // the search.
        const CriteriaFilter filter(criteria, &*facts);
        // A new cache for each call, so no search leans on an index that an earlier one built.
        NameIndexCache cache;
        cache.setUseCompanion(false);
        // A search that stops at its limit counts as Completed too. A limit of 0 means none: the
        // first criteria case gets all its ten matches that way.
        EXPECT_EQ(searchScope(*database, cache, *compiled, scope, limit, sink, nullptr, &filter),
                  ScopedSearchOutcome::Completed);
        return sink.got;
    }

    // The volume is written in hexadecimal, so 0x10 gives "10/Movie.mkv". Without it, copies of
    // the same name could not be told apart.
    static QStringList names(const std::vector<CopyFile> &files)
    {
        QStringList out;
        for (const CopyFile &f : files)
            out << QStringLiteral("%1/%2").arg(f.volId, 0, 16).arg(f.name);
        return out;
    }

    // Declared before database and therefore destroyed after it: the catalogue is closed by the
    // time the directory is removed. Windows does not delete a file that is open.
    QTemporaryDir dir;
    QString path;
    test::CopiesFixtureIds ids;
    std::unique_ptr<db::Database> database;
};

// An entry has to meet the pattern and each bound that is set. Folders fall out as soon as a least
// size is asked for, yet a greatest size alone lets them through, as the first two cases show.
TEST_F(Questions, CriteriaNarrowTheNameSearchInItsOrder)
{
    const QDate none;
    // Size bounds include both ends: unique.doc has 2 MB on Main and one byte more on Backup, and
    // the range from 2 MB to 2 MB + 1 finds both. 4096 MB is 2 to the power of 32, so a size cut
    // to 32 bits would fail that case.
    const struct {
        const char *pattern;
        Criteria criteria;
        QStringList found; // in result order: Backup, Main, Spare; by folder, then FicID
    } cases[] = {
        {"*",
         {MB, std::nullopt, none, none, EntryKind::Both},
         {"unique.doc@d:\\", "trip.jpg@d:\\old", "Movie.mkv@d:\\old", "Movie.mkv@c:\\", "big.iso@c:\\",
          "unique.doc@c:\\", "nodate.bin@c:\\", "Trip.JPG@c:\\photos", "MOVIE.MKV@e:\\", "big.iso@e:\\"}},
        {"*", {std::nullopt, 2048, none, none, EntryKind::Both}, {"old@d:\\", "Photos@c:\\", "notes.txt@c:\\photos"}},
        {"*", {std::nullopt, std::nullopt, none, none, EntryKind::Folders}, {"old@d:\\", "Photos@c:\\"}},
        {"*.jpg",
         {std::nullopt, std::nullopt, none, none, EntryKind::Files},
         {"trip.jpg@d:\\old", "Trip.JPG@c:\\photos"}},
        {"*", {4096LL * MB, std::nullopt, none, none, EntryKind::Files}, {"big.iso@c:\\", "big.iso@e:\\"}},
        {"m*",
         {std::nullopt, std::nullopt, QDate(2021, 1, 2), none, EntryKind::Both},
         {"Movie.mkv@d:\\old", "MOVIE.MKV@e:\\"}},
        // Both days included; the scan's no-date value meets no date bound.
        {"*", {std::nullopt, std::nullopt, none, QDate(2019, 3, 3), EntryKind::Both}, {"notes.txt@c:\\photos"}},
        {"*",
         {std::nullopt, std::nullopt, QDate(2020, 6, 1), QDate(2020, 6, 1), EntryKind::Both},
         {"Trip.JPG@c:\\photos"}},
        {"*", {2 * MB, 2 * MB + 1, none, none, EntryKind::Files}, {"unique.doc@d:\\", "unique.doc@c:\\"}},
        {"nothing*", {MB, std::nullopt, none, none, EntryKind::Both}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(search(QString::fromUtf8(c.pattern), c.criteria), c.found) << c.pattern;
}

// Five files reach 100 MB, three movies and two big.iso. Were the limit counted before the
// criteria, unique.doc and trip.jpg, which come earlier in the order, would use up both places and
// no movie would be found.
TEST_F(Questions, TheLimitCountsOnlyEntriesThatMeetTheCriteria)
{
    const Criteria big{100 * MB, std::nullopt, {}, {}, EntryKind::Files};
    EXPECT_EQ(search(QStringLiteral("*"), big, 2), (QStringList{"Movie.mkv@d:\\old", "Movie.mkv@c:\\"}));
    EXPECT_EQ(search(QStringLiteral("*"), big, 4).size(), 4);
}

// Groups are ordered by the space that could be freed, size * (copies - 1): big.iso 5120 * 1 MB,
// the movie 700 * 2 = 1400 MB, the trips 5 * 1 MB. The iso with two copies therefore stands before
// the movie with three. An empty volume choice means all volumes.
TEST_F(Questions, DuplicatesAreGroupedByFoldedNameAndSizeLargestWasteFirst)
{
    const std::vector<db::Database *> one{database.get()};
    db::DbError e;
    const auto all = findDuplicates(one, MB, {}, nullptr, &e);
    ASSERT_TRUE(all) << e.message.toStdString();
    EXPECT_EQ(all->grouping, CopyGrouping::NameAndSize);
    ASSERT_EQ(all->groups.size(), 3u);
    EXPECT_EQ(names(all->groups[0].copies), (QStringList{"10/big.iso", "30/big.iso"}));
    EXPECT_EQ(names(all->groups[1].copies), (QStringList{"10/Movie.mkv", "20/Movie.mkv", "30/MOVIE.MKV"}));
    EXPECT_EQ(names(all->groups[2].copies), (QStringList{"10/Trip.JPG", "20/trip.jpg"}));
    EXPECT_EQ(all->groups[1].extraSpace(), 1400 * MB);
    EXPECT_EQ(all->reclaimable, 5120 * MB + 1400 * MB + 5 * MB);

    // On volumes 10 and 20 alone big.iso loses its partner, which is on 30, and the least size
    // shuts out the trips of 5 MB. The movie keeps two of its three copies.
    const auto two = findDuplicates(one, 10 * MB, {0x10, 0x20}, nullptr, &e);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->groups.size(), 1u);
    EXPECT_EQ(names(two->groups[0].copies), (QStringList{"10/Movie.mkv", "20/Movie.mkv"}));
    // The largest file has 5120 MB, so nothing qualifies. That is a result without groups, not an
    // error.
    EXPECT_TRUE(findDuplicates(one, 6000 * MB, {}, nullptr, &e)->groups.empty());
}

// Lists the files of volume 0x10 that have no copy on the volumes compared, largest first.
// unique.doc is in each list because Backup's file of that name is one byte larger and so no copy.
TEST_F(Questions, SingleCopiesAreWhatALostVolumeWouldTakeWithIt)
{
    const std::vector<db::Database *> one{database.get()};
    // Fewer volumes to compare with can only lengthen the list. Against 0x30 alone Trip.JPG is
    // lost, its copy being on 0x20; against 0x20 alone big.iso is, its copy being on 0x30. Against
    // 0x10 itself nothing is left to compare with, since a volume is no copy of itself, and all
    // six files are listed.
    const struct {
        VolumeChoice against;
        qint64 minSize;
        QStringList lost;
    } cases[] = {
        {{}, 0, {"10/nodate.bin", "10/unique.doc", "10/notes.txt"}},
        {{}, MB, {"10/nodate.bin", "10/unique.doc"}},
        {{0x30}, 0, {"10/Trip.JPG", "10/nodate.bin", "10/unique.doc", "10/notes.txt"}},
        {{0x20}, 0, {"10/big.iso", "10/nodate.bin", "10/unique.doc", "10/notes.txt"}},
        {{0x10}, 0, {"10/big.iso", "10/Movie.mkv", "10/Trip.JPG", "10/nodate.bin", "10/unique.doc", "10/notes.txt"}},
    };
    for (const auto &c : cases) {
        db::DbError e;
        const auto found = findSingleCopies(one, 0x10, c.minSize, c.against, nullptr, &e);
        ASSERT_TRUE(found) << e.message.toStdString();
        EXPECT_EQ(names(found->files), c.lost) << c.against.size() << " " << c.minSize;
        qint64 total = 0;
        for (const CopyFile &f : found->files)
            total += f.size;
        EXPECT_EQ(found->totalSize, total);
    }
}

// Where both files have a checksum it overrules the names; where one of them has none, folded name
// and size decide. grouping tells which rule was at work: Checksum if all files have one, Mixed if
// only some do.
TEST_F(Questions, ChecksumsDecideWhereRecorded)
{
    // The handle goes first, because Windows refuses to remove a file in use and open() has to
    // start on the new one.
    database.reset();
    ASSERT_TRUE(QFile::remove(path));
    // Every file hashed: the two trips differ in content, the renamed movie is a copy.
    const QHash<QString, char> every{{"Trip.JPG", 1},  {"trip.jpg", 2}, {"notes.txt", 3},  {"Movie.mkv", 4},
                                     {"MOVIE.MKV", 4}, {"big.iso", 5},  {"unique.doc", 6}, {"nodate.bin", 7}};
    ASSERT_TRUE(test::writeCopiesCatalogue(path, &ids, every));
    open();
    const std::vector<db::Database *> one{database.get()};
    auto found = findDuplicates(one, MB, {}, nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->grouping, CopyGrouping::Checksum);
    // Names alone gave three groups. The trips, with 1 and 2, now fall apart, and Trip.JPG turns
    // up among the single copies below. unique.doc is given 6 under one name for both volumes but
    // stays single, as the sizes differ.
    ASSERT_EQ(found->groups.size(), 2u);
    EXPECT_EQ(names(found->groups[1].copies), (QStringList{"10/Movie.mkv", "20/Movie.mkv", "30/MOVIE.MKV"}));
    auto single = findSingleCopies(one, 0x10, 0, {}, nullptr);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->grouping, CopyGrouping::Checksum);
    EXPECT_EQ(names(single->files), (QStringList{"10/Trip.JPG", "10/nodate.bin", "10/unique.doc", "10/notes.txt"}));

    // Some files hashed: two checksums that differ part the trips; big.iso, hashed on Main
    // only, still matches its namesake without one.
    database.reset();
    ASSERT_TRUE(QFile::remove(path));
    // A key with a volume before the colon applies to the file on that volume only. Both trips get
    // a checksum this way, big.iso gets one on a single side, and the movies get none.
    ASSERT_TRUE(test::writeCopiesCatalogue(path, &ids, {{"Main:Trip.JPG", 1}, {"trip.jpg", 2}, {"Main:big.iso", 5}}));
    open();
    found = findDuplicates({database.get()}, MB, {}, nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->grouping, CopyGrouping::Mixed);
    ASSERT_EQ(found->groups.size(), 2u);
    EXPECT_EQ(names(found->groups[0].copies), (QStringList{"10/big.iso", "30/big.iso"}));
    EXPECT_EQ(names(found->groups[1].copies), (QStringList{"10/Movie.mkv", "20/Movie.mkv", "30/MOVIE.MKV"}));
    // notes.txt is absent here because its 2048 bytes are below the least size, not because a copy
    // was found.
    single = findSingleCopies({database.get()}, 0x10, MB, {}, nullptr);
    ASSERT_TRUE(single);
    EXPECT_EQ(names(single->files), (QStringList{"10/Trip.JPG", "10/nodate.bin", "10/unique.doc"}));
}

// Both catalogues have a volume 0x10, so a volume is known by its catalogue and number together.
// Were the number compared alone, NOTES.TXT would seem to lie on the very volume asked about, and
// notes.txt would stay in the list.
TEST_F(Questions, OtherCataloguesAddCopiesAndAreNeverWritten)
{
    const QString otherPath = dir.filePath(QStringLiteral("other.vdb"));
    ASSERT_TRUE(test::writeCatalogue(otherPath, [](test::CatalogueWriter &w) {
        return w.volume(0x10, QStringLiteral("Elsewhere"), 3, QStringLiteral("F"))
               && w.entry(0x10, 0, QStringLiteral("NOTES.TXT"), false, 2048) != 0;
    }));
    QFile f(otherPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    db::DbError e;
    auto other = db::Database::openReadOnly(otherPath, &e);
    ASSERT_TRUE(other) << e.message.toStdString();
    EXPECT_FALSE(other->requireWritable());
    const std::vector<db::Database *> both{database.get(), other.get()};
    // Volume 10 of the other catalogue is another volume: its notes are a copy.
    const auto single = findSingleCopies(both, 0x10, 0, {}, nullptr, &e);
    ASSERT_TRUE(single);
    EXPECT_EQ(names(single->files), (QStringList{"10/nodate.bin", "10/unique.doc"}));
    const auto dups = findDuplicates(both, 0, {}, nullptr, &e);
    ASSERT_TRUE(dups);
    ASSERT_EQ(dups->groups.size(), 4u);
    // The notes free only 2048 bytes, the least of the four groups, and so come last. catalogue is
    // the index in both, 1 for the other one, whose copies follow those of the first.
    EXPECT_EQ(dups->groups[3].copies.back().catalogue, 1);
    // Closed before the second reading, so that anything written while closing would show as well.
    other.reset();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// The fixture's own reader is closed first, so that the writer has the file to itself. The refusal
// has to carry the code Locked, which tells a catalogue in use from one that cannot be read for
// another reason.
TEST_F(Questions, AReadOnlyOpenFailsOnACatalogueAnotherProgramWrites)
{
    database.reset();
    db::DbError e;
    auto writer = db::Database::open(path, &e);
    ASSERT_TRUE(writer) << e.message.toStdString();
    EXPECT_FALSE(db::Database::openReadOnly(path, &e));
    EXPECT_EQ(e.code, db::DbError::Locked) << e.message.toStdString();
    // The lock lasts no longer than the writer: once it is gone, the same path opens again.
    writer.reset();
    open(); // two readers at once are fine
    EXPECT_TRUE(db::Database::openReadOnly(path, &e)) << e.message.toStdString();
}

// The cache size belongs to the SQLite connection, which outlives the question, so each question
// has to put it back before it returns.
TEST_F(Questions, TheCatalogueKeepsItsPageCacheSizeAfterAQuestion)
{
    // The questions read the table with a small cache; the catalogue's own setting comes back.
    db::Connection &c = database->connection();
    // Asks SQLite again on each call. 0 stands for no row, and ASSERT_NE stops the test then, as
    // two missing values would compare equal. The check is not for a positive number, because
    // SQLite uses negative ones for a size in KiB.
    const auto cacheSize = [&] {
        db::Statement st = c.prepare(QStringLiteral("PRAGMA cache_size"));
        return st.next() ? st.int64(0) : 0;
    };
    const qint64 before = cacheSize();
    ASSERT_NE(before, 0);
    ASSERT_TRUE(findDuplicates({database.get()}, 0, {}, nullptr));
    EXPECT_EQ(cacheSize(), before);
    ASSERT_TRUE(findSingleCopies({database.get()}, 0x10, 0, {}, nullptr));
    EXPECT_EQ(cacheSize(), before);
}

// folderOf takes the FicID of a folder, not of a file, hence the record of the trip is read for
// its parent. A parent of 0 is the root of the volume. The text is in lower case, as in the search
// results: the folder Photos gives "c:\photos".
TEST_F(Questions, PlacesGiveTheSearchFolderTextAndTheVolume)
{
    EntryPlaces places(*database);
    const auto trip = db::ReadFileRecord(*database, ids.mainTrip);
    ASSERT_TRUE(trip);
    EXPECT_EQ(places.folderOf(0x10, trip->FicIDParent), QStringLiteral("c:\\photos"));
    EXPECT_EQ(places.folderOf(0x10, 0), QStringLiteral("c:\\"));
    EXPECT_EQ(places.volumeName(0x20), QStringLiteral("Backup"));
}

// A crowd of files on few sizes, names that fold alike or almost, checksums on some:
// both questions must find exactly what comparing every pair of files finds.
class CopiesCrowd : public ::testing::Test {
protected:
    // ficId is the number the catalogue gave the file when it was written. The tests compare sets
    // of these numbers, as names and sizes repeat.
    struct File {
        qint32 ficId = 0, volId = 0;
        qint64 size = 0;
        QString name;
        int hash = -1; // the byte of its checksum, -1 for none
    };

    // Writes 80 files on each of three volumes and keeps the same 240 in files, from which the
    // tests work out the expected answers. The seed is fixed, so a failure comes back on the next
    // run.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("crowd.vdb"));
        const QStringList names{"Été.txt", "été.TXT", "ete.txt", "Photo.JPG", "photo.jpg", "photo.jpeg",
                                "ΣΟΦΙΑ",   "σοφια",   "a",       "A",         "b"};
        // Sizes on both sides of the least sizes the tests ask for, such as MB - 1, MB and MB + 1,
        // and one of 5 GB that does not fit in 32 bits.
        const qint64 sizes[] = {0, 1, 1023, MB - 1, MB, MB + 1, 5LL << 30};
        quint32 seed = 12345;
        // The low bits of such a generator repeat after a few steps, so eight are dropped before
        // the remainder is taken. The crowd depends on the order of the calls: one more or one
        // less changes all the files after it.
        const auto next = [&](quint32 n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        ASSERT_TRUE(test::writeCatalogue(path, [&](test::CatalogueWriter &w) {
            for (qint32 vol : {0x10, 0x20, 0x30}) {
                // Failures leave as false, because gtest's ASSERT macros return without a value
                // and cannot stand in a lambda that returns bool.
                if (!w.volume(vol, QStringLiteral("V%1").arg(vol, 0, 16), 3, QStringLiteral("C")))
                    return false;
                // Folders of the same names never count, even at size 0.
                const qint32 folder = w.entry(vol, 0, names[int(next(quint32(names.size())))], true);
                if (!folder)
                    return false;
                for (int k = 0; k < 80; ++k) {
                    File f;
                    f.volId = vol;
                    f.name = names[int(next(quint32(names.size())))];
                    // A third on sizes of their own in the volume, alike in the others only by chance.
                    f.size = next(3) == 0 ? 3 * MB + k : sizes[next(std::size(sizes))];
                    f.hash = next(3) == 0 ? -1 : int(next(3));
                    // Odd k go into the folder and even k into the root, so that files of one
                    // group can have different parents and the order by parent is put to the test.
                    f.ficId = w.entry(vol, k % 2 ? folder : 0, f.name, false, f.size);
                    if (!f.ficId)
                        return false;
                    files.push_back(f);
                }
            }
            return true;
        }));
        // The checksums are added once the files have their numbers, through a connection of its
        // own that is closed before the catalogue is opened for reading.
        db::Connection c;
        ASSERT_TRUE(c.open(path, db::Connection::Mode::ReadWrite, nullptr, db::Connection::Guard::Off));
        ASSERT_TRUE(c.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS Checksums (FicID INTEGER PRIMARY KEY, Hash BLOB NOT NULL)")));
        for (const File &f : files) {
            // A file without a checksum gets no row at all, since Hash may not be NULL.
            if (f.hash < 0)
                continue;
            db::Statement ins = c.prepare(QStringLiteral("INSERT INTO Checksums (FicID, Hash) VALUES (:id, :h)"));
            ins.bind(":id", qint64(f.ficId));
            // Sixteen bytes of the same value, so two checksums are equal exactly when the hash
            // numbers are.
            ins.bind(":h", QVariant(QByteArray(16, char(f.hash))));
            ASSERT_TRUE(ins.exec());
        }
        ASSERT_TRUE(c.close());
        db::DbError e;
        database = db::Database::openReadOnly(path, &e);
        ASSERT_TRUE(database) << e.message.toStdString();
    }

    // The rule for one pair, which both tests apply to the files in memory. It is not transitive:
    // of three files with one name and size, a with checksum 0, b with none and c with checksum 1,
    // a matches b and b matches c, but a does not match c.
    static bool copies(const File &a, const File &b)
    {
        if (a.size != b.size)
            return false;
        if (a.hash >= 0 && b.hash >= 0)
            return a.hash == b.hash;
        return foldUtf8(a.name.toStdString()) == foldUtf8(b.name.toStdString());
    }

    QTemporaryDir dir;
    QString path;
    std::vector<File> files;
    std::unique_ptr<db::Database> database;
};

// Because pairs do not carry over, a group is all that hangs together through matching pairs: a, b
// and c of the example above are one group of three. Files on the same volume count as copies of
// each other here.
TEST_F(CopiesCrowd, DuplicatesAreTheConnectedSetsOfPairsThatMatch)
{
    const struct {
        qint64 minSize;
        VolumeChoice volumes;
    } cases[] = {{0, {}}, {1, {}}, {MB, {}}, {MB + 1, {}}, {0, {0x10, 0x30}}, {MB, {0x20}}};
    for (const auto &c : cases) {
        std::vector<const File *> in;
        for (const File &f : files) {
            if (f.size >= c.minSize && (c.volumes.isEmpty() || c.volumes.contains(f.volId)))
                in.push_back(&f);
        }
        // Each file starts as the root of its own set, and a matching pair hangs one root under
        // the other. Paths are not shortened, which is no burden with 240 files at most.
        std::vector<size_t> parent(in.size());
        std::iota(parent.begin(), parent.end(), size_t(0));
        const std::function<size_t(size_t)> root = [&](size_t k) { return parent[k] == k ? k : root(parent[k]); };
        for (size_t a = 0; a < in.size(); ++a) {
            for (size_t b = a + 1; b < in.size(); ++b) {
                if (copies(*in[a], *in[b]))
                    parent[root(a)] = root(b);
            }
        }
        std::map<size_t, std::set<qint32>> sets;
        for (size_t k = 0; k < in.size(); ++k)
            sets[root(k)].insert(in[k]->ficId);
        std::set<std::set<qint32>> expected;
        qint64 reclaimable = 0;
        for (const auto &[r, ids] : sets) {
            // A set of one is no duplicate. All files of a set have the same size, as copies()
            // asks for it, so the root's size serves for the sum: three files of 1 MB give 2 MB.
            if (ids.size() > 1) {
                expected.insert(ids);
                reclaimable += in[r]->size * qint64(ids.size() - 1);
            }
        }
        // Counted among the files in question only, after least size and volume choice, since the
        // grouping reported is that of the question and not of the catalogue.
        const qint64 hashed = std::count_if(in.begin(), in.end(), [](const File *f) { return f->hash >= 0; });

        db::DbError e;
        const auto found = findDuplicates({database.get()}, c.minSize, c.volumes, nullptr, &e);
        ASSERT_TRUE(found) << e.message.toStdString();
        const std::string label = std::to_string(c.minSize) + " on " + std::to_string(c.volumes.size());
        std::set<std::set<qint32>> got;
        for (size_t g = 0; g < found->groups.size(); ++g) {
            const DuplicateGroup &group = found->groups[g];
            std::set<qint32> ids;
            for (size_t k = 0; k < group.copies.size(); ++k) {
                const CopyFile &f = group.copies[k];
                ids.insert(f.ficId);
                EXPECT_EQ(f.size, group.size) << label;
                // Strictly ascending, so a file listed twice in a group fails here; the set of IDs
                // would hide it.
                if (k > 0) {
                    const CopyFile &p = group.copies[k - 1];
                    EXPECT_LT(std::tie(p.volId, p.parentId, p.ficId), std::tie(f.volId, f.parentId, f.ficId)) << label;
                }
            }
            got.insert(ids);
            if (g > 0) {
                const DuplicateGroup &p = found->groups[g - 1];
                // With equal extra space the larger size comes first: two files of 2 MB go before
                // three of 1 MB. Groups equal in both may stand in either order.
                EXPECT_GE(std::pair(p.extraSpace(), p.size), std::pair(group.extraSpace(), group.size)) << label;
            }
        }
        EXPECT_EQ(got, expected) << label;
        // A group returned twice would vanish in the set, but not in this count.
        EXPECT_EQ(found->groups.size(), expected.size()) << label;
        EXPECT_EQ(found->reclaimable, reclaimable) << label;
        EXPECT_EQ(found->grouping, hashed == qint64(in.size()) ? CopyGrouping::Checksum
                                   : hashed == 0               ? CopyGrouping::NameAndSize
                                                               : CopyGrouping::Mixed)
            << label;
    }
}

// Each file is judged by its own pairs, without the chains of the duplicates: it counts as copied
// only if it matches a file on another volume directly. Copies on its own volume do not help, as
// they would be lost with it.
TEST_F(CopiesCrowd, SingleCopiesAreTheFilesNoOtherVolumeMatches)
{
    const struct {
        qint32 volId;
        qint64 minSize;
        VolumeChoice against;
    } cases[] = {{0x10, 0, {}}, {0x10, MB, {}}, {0x20, 1, {0x30}}, {0x30, MB + 1, {0x10}}};
    for (const auto &c : cases) {
        std::set<qint32> expected;
        for (const File &t : files) {
            if (t.volId != c.volId || t.size < c.minSize)
                continue;
            const bool copied = std::any_of(files.begin(), files.end(), [&](const File &f) {
                return f.volId != c.volId && (c.against.isEmpty() || c.against.contains(f.volId)) && copies(t, f);
            });
            if (!copied)
                expected.insert(t.ficId);
        }
        db::DbError e;
        const auto found = findSingleCopies({database.get()}, c.volId, c.minSize, c.against, nullptr, &e);
        ASSERT_TRUE(found) << e.message.toStdString();
        std::set<qint32> got;
        for (size_t k = 0; k < found->files.size(); ++k) {
            got.insert(found->files[k].ficId);
            if (k > 0) {
                EXPECT_GE(found->files[k - 1].size, found->files[k].size);
            }
        }
        EXPECT_EQ(got, expected) << c.volId << " " << c.minSize;
        // Makes sure the case asks something: with nothing expected, an empty answer would pass.
        EXPECT_FALSE(expected.empty());
    }
}

// A size is found by its entry's FicID however the catalogue numbers them: densely, from a
// later first ID, with the gap a deleted volume leaves, or far apart; an ID the catalogue
// does not hold has none.
TEST(FileFactsTest, EachEntryIsFoundByItsFicIdAndNoOther)
{
    // The gap takes out the 41 numbers from 20 to 60. In the last layout the numbers up to 10 stay
    // close together while 11 becomes 1100000, so a table with a place for each number would be
    // mostly holes.
    const struct {
        const char *what;
        const char *sql;
    } layouts[] = {
        {"dense", ""},
        {"from 30 on", "DELETE FROM Fichiers WHERE FicID < 30"},
        {"a gap", "DELETE FROM Fichiers WHERE FicID BETWEEN 20 AND 60"},
        {"far apart", "UPDATE Fichiers SET FicID = FicID * 100000 WHERE FicID > 10"},
    };
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        auto database = test::createCatalogue(dir.filePath(QStringLiteral("facts.vdb")));
        ASSERT_TRUE(database);
        ASSERT_TRUE(test::fillCatalogue(*database, [](test::CatalogueWriter &w) {
            bool ok = w.volume(1, QStringLiteral("V"), 3, QStringLiteral("C"));
            // The sizes run from 1000 to 1099 without repeats, so a fact taken from a neighbouring
            // entry gives itself away.
            for (int i = 0; i < 100 && ok; ++i)
                ok = w.entry(1, 0, QStringLiteral("f%1").arg(i), false, 1000 + i) != 0;
            return ok;
        }));
        if (*l.sql) {
            ASSERT_TRUE(database->connection().exec(QString::fromLatin1(l.sql)));
        }
        // Read back after the numbers were changed, so the test relies on what the catalogue holds
        // and not on how the entries were first numbered.
        std::map<qint32, qint64> sizes;
        db::Statement st = database->connection().prepare(QStringLiteral("SELECT FicID, FicSize FROM Fichiers"));
        while (st.next())
            sizes[qint32(st.int64(0))] = st.int64(1);
        ASSERT_GT(sizes.size(), 30u);

        const auto facts = FileFacts::read(*database);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->size(), sizes.size());
        for (const auto &[id, size] : sizes) {
            const FileFacts::Fact *f = facts->find(id);
            ASSERT_TRUE(f) << id;
            EXPECT_EQ(f->ficId, id);
            EXPECT_EQ(f->size, size);
        }
        // Numbers at the edges of the layouts, inside the holes and beyond both ends. The smallest
        // qint32 would overflow if a first number were subtracted from it in 32 bits. Some exist
        // in one layout and not in another, such as 20, so those present are passed over.
        for (const qint32 id : {0, -1, 20, 29, 60, 101, 99999, 10100001, std::numeric_limits<qint32>::max(),
                                std::numeric_limits<qint32>::min()}) {
            if (!sizes.count(id)) {
                EXPECT_EQ(facts->find(id), nullptr) << id;
            }
        }
    }
}

} // namespace
