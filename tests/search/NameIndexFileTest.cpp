// The saved name index as untrusted input: what is planted at its path is neither followed,
// opened nor replaced unless it is a regular file of the user's; a damaged, empty or old
// file is rebuilt; a write that fails leaves what was there.
#include "core/common/Texts.h"
#include "core/search/NameIndex.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "tests/support/CatalogueBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::search;

namespace {

// The POSIX calls below take the path in the file system's own encoding. The result is a
// temporary, so its constData() may only be used within the same full expression, as each caller
// does.
QByteArray fsName(const QString &path) { return QFile::encodeName(path); }

// Gives empty bytes both for an empty file and for one that cannot be opened; where the difference
// matters, the tests also compare identity().
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// What lstat says of a path, for "left exactly as it was".
std::string identity(const QString &path)
{
    // lstat, not stat: a link is described as itself, so a dangling one still has an identity and
    // a link swapped for its target shows.
    struct stat st {};
    if (::lstat(fsName(path).constData(), &st) != 0)
        return "absent";
    // readlink adds no terminator. The zeroed buffer with its last byte held back ends the text,
    // and leaves it empty if the call fails.
    char link[256] = {};
    if (S_ISLNK(st.st_mode))
        (void)!::readlink(fsName(path).constData(), link, sizeof link - 1);
    // The inode number tells a file replaced by another of the same size and mode from one left
    // alone.
    return std::to_string(st.st_ino) + " mode " + std::to_string(st.st_mode) + " uid " + std::to_string(st.st_uid)
           + " size " + std::to_string(st.st_size) + " -> " + link;
}

// Each test starts with an open sample catalogue, the names a search must give, the bytes of a
// good companion file, and nothing at the companion path.
class NameIndexFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("c.vdb"));
        companion = NameIndex::companionPath(path);
        ASSERT_TRUE(test::writeSampleCatalogue(path));
        db::DbError e;
        database = db::Database::open(path, &e);
        ASSERT_TRUE(database) << e.message.toStdString();
        // The expected names come from a cache that uses no companion, so they do not depend on
        // the file under test.
        NameIndexCache memoryOnly;
        memoryOnly.setUseCompanion(false);
        expected = names(memoryOnly);
        ASSERT_EQ(expected.size(), 7);
        // The sound file, as a search writes it.
        ASSERT_EQ(names(cache), expected);
        ASSERT_EQ(cache.lastSource(), NameIndexCache::Source::Built);
        sound = readAll(companion);
        ASSERT_FALSE(sound.isEmpty());
        ASSERT_TRUE(QFile::remove(companion));
    }

    // Every name of the catalogue, by the index the cache gives.
    QStringList names(NameIndexCache &from)
    {
        // Drops the index held in memory, so that each call has to go back to the companion path
        // and lastSource() tells what was done with it.
        from.clear();
        const auto index = from.indexFor(*database);
        EXPECT_TRUE(index);
        QStringList out;
        if (!index)
            return out;
        const auto all = NameSearch::compile(QStringLiteral("*"));
        for (const auto &v : index->volumes())
            for (quint32 e : all->inVolume(*index, v.volId))
                out << index->nameText(e);
        return out;
    }

    // Finds temporary files a save left behind. The pattern wants at least one character after
    // "-names", and the tests expect no match even with the companion in place. QDir::System lists
    // sockets, FIFOs and dangling links too.
    QStringList leftovers() const
    {
        return QDir(dir.path()).entryList(QStringList{QStringLiteral("*-names?*")}, QDir::AllEntries | QDir::System);
    }

    // Declared before the database, so destroyed after it: the catalogue is closed before its
    // folder is deleted.
    QTemporaryDir dir;
    QString path, companion;
    std::unique_ptr<db::Database> database;
    NameIndexCache cache;
    QStringList expected;
    QByteArray sound;
};

TEST_F(NameIndexFile, WhatIsNotARegularFileOfTheUsersIsNeitherFollowedReadNorReplaced)
{
    const QString victim = dir.filePath(QStringLiteral("victim"));
    const QString copy = dir.filePath(QStringLiteral("sound copy"));
    // Stays absent throughout; a save that wrote through the dangling link would create it.
    const QString absentTarget = dir.filePath(QStringLiteral("never made"));
    const struct {
        const char *what;
        std::function<bool()> plant; // false when this user may not make it
        int reason;
    } cases[] = {
        {"a link to a file of the user's",
         [&] { return writeFile(victim, "precious\n") && QFile::link(victim, companion); }, text::NameIndexIsLink},
        {"a link to a sound index", [&] { return writeFile(copy, sound) && QFile::link(copy, companion); },
         text::NameIndexIsLink},
        {"a dangling link", [&] { return QFile::link(absentTarget, companion); }, text::NameIndexIsLink},
        {"a FIFO", [&] { return ::mkfifo(fsName(companion).constData(), 0600) == 0; }, text::NameIndexNotRegular},
        {"a folder", [&] { return QDir().mkdir(companion) && writeFile(companion + QStringLiteral("/inside"), "x"); },
         text::NameIndexNotRegular},
        {"a socket",
         [&] {
             // bind() creates the socket's node in the folder, and the node outlives the
             // descriptor, which can be closed at once.
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             // The companion's path has to fit in sun_path, a short fixed array; the zeroed
             // structure keeps the copy terminated.
             std::strncpy(a.sun_path, fsName(companion).constData(), sizeof a.sun_path - 1);
             const bool ok = s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
             ::close(s);
             return ok;
         },
         text::NameIndexNotRegular},
        {"a character device",
         [&] { return ::mknod(fsName(companion).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         text::NameIndexNotRegular},
        {"a sound index owned by another user",
         [&] { return writeFile(companion, sound) && ::chown(fsName(companion).constData(), 65534, 65534) == 0; },
         text::NameIndexForeign},
    };
    int planted = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Two removals, because QFile::remove does not delete a folder and removeRecursively does
        // nothing for a path that is not one.
        QDir(companion).removeRecursively();
        QFile::remove(companion);
        if (!c.plant()) {
            std::cout << "not tried, this user cannot make " << c.what << std::endl;
            continue;
        }
        ++planted;
        // Taken after planting and before any search, so that only the search can account for a
        // difference. Until their cases have run, victim and copy read as empty both times.
        const std::string before = identity(companion);
        const QByteArray victimBefore = readAll(victim), copyBefore = readAll(copy);
        // The second run shows that the first neither changed the outcome nor silenced the
        // warning.
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(names(cache), expected);
            EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Built); // never read
            EXPECT_TRUE(cache.lastWarning().contains(LoadText(c.reason))) << cache.lastWarning().toStdString();
            EXPECT_TRUE(cache.lastWarning().contains(companion)) << cache.lastWarning().toStdString();
        }
        EXPECT_EQ(identity(companion), before);
        EXPECT_EQ(readAll(victim), victimBefore);
        EXPECT_EQ(readAll(copy), copyBefore);
        EXPECT_EQ(identity(absentTarget), "absent");
        EXPECT_EQ(leftovers(), QStringList());
    }
    // Three links, a FIFO, a folder and a socket make six, so this bound tolerates one of them not
    // being made.
    EXPECT_GE(planted, 5); // links, FIFO, folder and socket need no privilege

    // A regular file of the user's is no cause for a warning.
    QFile::remove(companion);
    EXPECT_EQ(names(cache), expected);
    EXPECT_TRUE(cache.lastWarning().isEmpty());
    // The build is repeatable: the same catalogue gives the same bytes as in SetUp.
    EXPECT_EQ(readAll(companion), sound);
}

TEST_F(NameIndexFile, EmptyCutDamagedOrOldFilesAreRebuilt)
{
    QByteArray oldVersion = sound;
    // This case needs the current format to have another number than 1; otherwise the bytes would
    // equal the sound file and be loaded.
    oldVersion[8] = 1; // the format version
    QByteArray flipped = sound;
    // One bit flipped twenty bytes before the end: the size stays right, so only a check of the
    // content can tell.
    flipped[flipped.size() - 20] ^= 0x10;
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"a header only", sound.left(256)},
        {"cut short", sound.left(sound.size() - 8)},
        {"one byte changed", flipped},
        {"an older format", oldVersion},
        {"not an index", QByteArray(sound.size(), 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(companion, c.bytes));
        EXPECT_EQ(names(cache), expected);
        EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Built);
        EXPECT_TRUE(cache.lastWarning().isEmpty());
        EXPECT_EQ(readAll(companion), sound); // replaced by a sound one
        // The second search must load what the first one wrote, which proves the replacement is
        // usable and not just present.
        EXPECT_EQ(names(cache), expected);
        EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Companion);
    }
}

TEST_F(NameIndexFile, AWriteThatFailsLeavesWhatWasThere)
{
    NameIndexCache memoryOnly;
    memoryOnly.setUseCompanion(false);
    // Built before the fork, so the child has nothing to do but save.
    const auto index = memoryOnly.indexFor(*database);
    ASSERT_TRUE(index);
    // A file size limit in a child process stands for a full disk: the write stops part way.
    auto saveOnAFullDisk = [&] {
        // The size limit cannot be raised again by an ordinary process, so it is set in a child
        // and ends with it.
        const pid_t child = ::fork();
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child. _exit skips the destructors, which would otherwise delete the temporary folder
        // the parent still uses.
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // Half the sound file: the write gets under way, then fails.
            const rlimit limit{rlim_t(sound.size() / 2), rlim_t(sound.size() / 2)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(index->save(companion) ? 1 : 0);
        }
        // Zero means the child exited normally and save() returned false. A crash gives another
        // value, and if fork fails, waitpid finds no child and the -1 stays.
        int status = -1;
        ::waitpid(child, &status, 0);
        return status;
    };
    // "absent" is a marker for no file at all; the empty array is a file of zero bytes.
    for (const QByteArray &before : {QByteArray("absent"), QByteArray(), QByteArray("an older file")}) {
        SCOPED_TRACE(before.toStdString());
        QFile::remove(companion);
        if (before != "absent") {
            ASSERT_TRUE(writeFile(companion, before));
        }
        const std::string was = identity(companion);
        EXPECT_EQ(saveOnAFullDisk(), 0) << "the save must report its failure";
        EXPECT_EQ(identity(companion), was);
        // An absent file and an empty one both read as empty here; the identity check above tells
        // them apart.
        EXPECT_EQ(readAll(companion), before == "absent" ? QByteArray() : before);
        EXPECT_EQ(leftovers(), QStringList());
        // Nothing partial is trusted later; the next search writes the file in full.
        EXPECT_EQ(names(cache), expected);
        // Neither an absent, an empty nor a foreign file counts as an index, so the search has to
        // build.
        EXPECT_EQ(cache.lastSource(), NameIndexCache::Source::Built);
        EXPECT_EQ(readAll(companion), sound);
    }
}

} // namespace
