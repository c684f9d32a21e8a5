/*
 * Runs DiskScanner on real folder trees and compares its output with what the file system itself
 * reports. A test builds a tree, a scan delivers records to a MemorySink and percentages, folder
 * labels and yields to a RecordingProgress, and the scanner keeps the warnings. Listing order
 * differs between file systems, so expected orders are taken from listingOrder and not written
 * down. Hooks on entries and yields let a test act at a chosen moment, such as a cancel or a
 * folder swap. Scans that need lower privileges or fewer descriptors run in a forked child that
 * reports through a pipe.
 */
#include "tests/support/ScanFixture.h"

#include "core/drives/DiskScanner.h"
#include "core/drives/NameCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Gives each test its own root folder. The sink and the progress live as long as the test, not the
// scan, so a test that scans more than once has to clear the records or use a sink of its own.
class DiskScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/korvane-scan-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // mkdtemp creates the folder with mode 0700. The chmod after this lets other users in,
        // without which a scan as nobody would already fail at the root.
        root = tmpl;
        ::chmod(tmpl, 0755);
    }
    void TearDown() override
    {
        // Mounts come off in reverse order, so one made on top of another goes first. This has to
        // happen before the tree is removed: deleting would otherwise go into the mounted file
        // system, and a mount point itself cannot be removed. MNT_DETACH works even while
        // something still uses the mount.
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            ::umount2(it->constData(), MNT_DETACH);
        removeTree(root);
    }
    QByteArray at(const QByteArray &rel) const { return root + '/' + rel; }
    // Runs a scan as the user nobody in a child process (root may enter every folder) and
    // gives what `body` reports; nothing when privileges cannot be dropped here.
    template <class Body> std::optional<QByteArray> asNobody(Body body)
    {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        EXPECT_GE(pid, 0);
        if (pid == 0) {
            ::close(out[0]);
            // The group goes first, because once the user id is given up the process may no longer
            // change it. Exit code 3 tells the parent that privileges could not be dropped, which
            // is a reason to skip and not a failure.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            // The child works on a copy of the memory, so records put in the fixture's sink would
            // be lost with it. Only the bytes written to the pipe reach the parent.
            MemorySink childSink;
            RecordingProgress childProgress;
            DiskScanner s(childSink, childProgress);
            const QByteArray report = body(childSink, s);
            (void)!::write(out[1], report.constData(), size_t(report.size()));
            ::_exit(0);
        }
        ::close(out[1]);
        QByteArray report;
        char buf[512];
        // The parent has closed its own writing end, so read() gives 0 once the child is gone.
        // Reading comes before waitpid: a child with a report larger than the pipe's buffer would
        // otherwise wait for a reader while the parent waits for it.
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
            report.append(buf, n);
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            return std::nullopt;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scan as nobody ended with " << status;
        return report;
    }
    // With 1e12 bytes in use, the few entries of a test stay near 0 percent until the final 100.
    // Gives what run() gives: false only when the scan was cancelled. The scanner is gone on
    // return, so its log and entry count are copied first.
    bool scan(double used = 1e12)
    {
        DiskScanner s(sink, progress);
        const bool ok = s.run(root, 77, used);
        log = s.log();
        seen = s.entriesSeen();
        return ok;
    }

    QByteArray root;
    std::vector<QByteArray> mounts;
    MemorySink sink;
    RecordingProgress progress;
    QString log;
    std::int64_t seen = 0;
};

} // namespace

TEST_F(DiskScannerTest, RecordsTheTreeDepthFirstInListingOrder)
{
    writeFile(at("A.TXT"), "0123456789", 1000000000);
    makeFolder(at("DOS"));
    writeFile(at("DOS/COMMAND.COM"), "MZ", 1100000000);
    makeFolder(at("DOS/SUB"));
    writeFile(at("DOS/SUB/X"), "");
    writeFile(at("Z.TXT"), "z");

    ASSERT_TRUE(scan());
    // Expected order from the file system's own listing, each folder's contents right after it.
    std::vector<QString> expected;
    // `rel` is the path below the root, empty for the root itself. The name is added before the
    // folder is entered, which puts a folder's contents right after it.
    std::function<void(const QByteArray &)> walk = [&](const QByteArray &rel) {
        for (const auto &n : listingOrder(rel.isEmpty() ? root : at(rel))) {
            if (n == "." || n == "..")
                continue;
            expected.push_back(QString::fromStdString(n));
            const QByteArray child = rel.isEmpty() ? QByteArray::fromStdString(n) : rel + '/' + n.c_str();
            struct stat st;
            // lstat does not follow links, so a link to a folder is listed here but not walked, as
            // the scanner is expected to do.
            if (::lstat(at(child).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                walk(child);
        }
    };
    walk("");
    // Stops the test on a mismatch, so the loop below cannot index past the end of the records.
    ASSERT_EQ(sink.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sink.records[i].shortName, expected[i]) << i;

    const ScanRecord *a = sink.find("A.TXT");
    EXPECT_EQ(a->parentId, 0);
    EXPECT_FALSE(a->directory);
    EXPECT_EQ(a->size, 10);
    // The attributes are the DOS bits: 32 (archive) for a plain file and 16 (directory) for a
    // folder.
    EXPECT_EQ(a->attribute, 32);
    EXPECT_EQ(a->volumeId, 77);
    EXPECT_EQ(a->mtime, 1000000000);
    EXPECT_EQ(a->localDateTime(), QDateTime::fromSecsSinceEpoch(1000000000, Qt::LocalTime));
    const ScanRecord *dos = sink.find("DOS");
    EXPECT_TRUE(dos->directory);
    EXPECT_EQ(dos->parentId, 0);
    EXPECT_EQ(dos->size, 0);
    EXPECT_EQ(dos->attribute, 16);
    EXPECT_EQ(sink.find("COMMAND.COM")->parentId, sink.idOf("DOS"));
    EXPECT_EQ(sink.find("X")->parentId, sink.idOf("SUB"));
    // A folder gets its id before its contents do, so a record's parent id refers to a record the
    // sink already has.
    EXPECT_LT(sink.idOf("DOS"), sink.idOf("COMMAND.COM"));
    EXPECT_EQ(sink.find("SUB")->parentId, sink.idOf("DOS"));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(progress.percents.back(), 100);
    // The folder label follows the walk in and out.
    EXPECT_EQ(progress.statuses.front(), QString::fromUtf8(root));
    EXPECT_TRUE(progress.statuses.contains(QString::fromUtf8(root) + "/DOS/SUB"));
    EXPECT_EQ(progress.statuses.back(), QString::fromUtf8(root));
}

// The "." and ".." entries give no records, and the closing 100 is reported even though nothing
// was recorded.
TEST_F(DiskScannerTest, EmptyDiskGivesNoRecordsAndEndsAtHundred)
{
    ASSERT_TRUE(scan());
    EXPECT_TRUE(sink.records.empty());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(progress.percents.back(), 100);
}

// The value is a sum of DOS bits. A regular file has 32, plus 2 when its name starts with a dot,
// plus 1 when it cannot be written to, so ".hidden" gives 34 and "locked" 33. A FIFO has only 4
// (system), and a link has none.
TEST_F(DiskScannerTest, AttributeBits)
{
    writeFile(at("plain"), "x");
    writeFile(at(".hidden"), "x");
    writeFile(at("locked"), "x");
    ::chmod(at("locked").constData(), 0444);
    ::mkfifo(at("pipe").constData(), 0644);
    ::symlink("plain", at("link").constData());
    ASSERT_TRUE(scan());
    EXPECT_EQ(sink.find("plain")->attribute, 32);
    EXPECT_EQ(sink.find(".hidden")->attribute, 32 | 2);
    EXPECT_EQ(sink.find("locked")->attribute, 32 | 1);
    EXPECT_EQ(sink.find("pipe")->attribute, 4);
    EXPECT_EQ(sink.find("link")->attribute, 0);
}

TEST_F(DiskScannerTest, NamesAreCutAt128CharactersAndLoggedOnce)
{
    // The characters past the limit differ from the rest, so a wrong cut shows. The folder's name
    // has 130 characters, two over, and one 128 characters long sits exactly on the limit and must
    // stay whole.
    const QByteArray n128(128, 'a'), n129 = QByteArray(128, 'b') + 'X';
    const QByteArray dir129 = QByteArray(128, 'd') + "YZ";
    writeFile(at(n128), "");
    writeFile(at(n129), "");
    makeFolder(at(dir129));
    writeFile(at(dir129 + "/inside"), "");
    ASSERT_TRUE(scan());
    EXPECT_NE(sink.find(QString(n128)), nullptr);
    EXPECT_NE(sink.find(QString(QByteArray(128, 'b'))), nullptr);
    EXPECT_EQ(sink.find(QString(n129)), nullptr);
    // The folder is walked by its full name.
    EXPECT_EQ(sink.find("inside")->parentId, sink.idOf(QString(QByteArray(128, 'd'))));
    // The wording and the odd placing of the tab are compared exactly, so a change to this message
    // has to be made here as well. The log gives the full name, not the cut one.
    const QString entryB = "Warning : This file name was truncate to 128 characters\t\n" + QString(n129) + "\n\n";
    const QString entryD = "Warning : This file name was truncate to 128 characters\t\n" + QString(dir129) + "\n\n";
    EXPECT_EQ(log.count(entryB), 1);
    EXPECT_EQ(log.count(entryD), 1);
    // The two expected entries account for the whole length of the log, so nothing else can be in
    // it.
    EXPECT_EQ(log.size(), entryB.size() + entryD.size()); // nothing for the 128-character name
}

TEST_F(DiskScannerTest, ACharacterOutsideTheBasicPlaneCountsOnce)
{
    const QByteArray face = "\xF0\x9F\x98\x80"; // one character, two UTF-16 units
    // 10 faces and 118 letters are 128 characters but 138 UTF-16 units. Counting by
    // QString::size() would cut this name, though it is within the limit.
    const QByteArray wide128 = face.repeated(10) + QByteArray(118, 'w');
    const QByteArray wide129 = face.repeated(10) + QByteArray(119, 'v');
    writeFile(at(wide128), "");
    writeFile(at(wide129), "");
    ASSERT_TRUE(scan());
    EXPECT_NE(sink.find(QString::fromUtf8(wide128)), nullptr);
    // One byte off the end is one 'v', which leaves 128 characters. The cut must not be measured
    // in units either, or it would fall ten characters too early.
    EXPECT_NE(sink.find(QString::fromUtf8(wide129.left(wide129.size() - 1))), nullptr);
    EXPECT_EQ(log, "Warning : This file name was truncate to 128 characters\t\n" + QString::fromUtf8(wide129) + "\n\n");
}

TEST_F(DiskScannerTest, AFolderThatCannotBeEnteredKeepsItsRecordAndIsLogged)
{
    makeFolder(at("open"));
    writeFile(at("open/f"), "");
    makeFolder(at("shut"));
    writeFile(at("shut/secret"), "");
    ::chmod(at("shut").constData(), 0);
    // An ordinary user is stopped by mode 0 and can scan directly. Root is not, so the same check
    // is made in a child process there.
    if (::geteuid() != 0) {
        ASSERT_TRUE(scan());
        EXPECT_EQ(sink.find("secret"), nullptr);
        // A folder below the root is logged by its path relative to the root.
        EXPECT_EQ(log, "Warning : Permission denied\n\tshut\n\n");
        return;
    }
    // Root enters everything: walk as nobody in a child process.
    const auto report = asNobody([&](MemorySink &childSink, DiskScanner &childScan) {
        // Four digits and then the log. "1101" reads: the scan was not cancelled, "shut" has its
        // record, "secret" has none, and "f" in the open folder was found.
        const bool ok = childScan.run(root, 1, 1e12);
        return QByteArray(ok ? "1" : "0") + (childSink.find("shut") ? "1" : "0")
               + (childSink.find("secret") ? "1" : "0") + (childSink.find("f") ? "1" : "0") + childScan.log().toUtf8();
    });
    if (!report)
        GTEST_SKIP() << "cannot drop privileges to nobody here";
    EXPECT_EQ(*report, "1101Warning : Permission denied\n\tshut\n\n");
}

// A folder that can be read but not searched lists its names while every look at them fails:
// the names are kept as the listing gives them and the folder is logged once.
TEST_F(DiskScannerTest, AFolderThatCanBeListedButNotEnteredKeepsItsNames)
{
    makeFolder(at("listed"));
    writeFile(at("listed/a.txt"), "abc");
    writeFile(at("listed/b.txt"), "");
    makeFolder(at("listed/sub"));
    writeFile(at("listed/sub/deep"), "");
    writeFile(at("after"), "");
    ::chmod(at("listed").constData(), 0644);
    // Puts one entry in a form such as "listed/ 16 0;", with the slash for folders and then
    // attribute and size, followed by the log. Both ways of running the scan are judged on the
    // same text.
    auto describe = [](const MemorySink &out, const QString &warnings) {
        QByteArray r;
        for (const ScanRecord &rec : out.records)
            r += rec.shortName.toUtf8() + (rec.directory ? "/" : "") + ' ' + QByteArray::number(rec.attribute) + ' '
                 + QByteArray::number(rec.size) + ';';
        return r + warnings.toUtf8();
    };
    std::optional<QByteArray> report;
    if (::geteuid() != 0) {
        ASSERT_TRUE(scan());
        report = describe(sink, log);
    } else {
        report = asNobody([&](MemorySink &childSink, DiskScanner &childScan) {
            childScan.run(root, 1, 1e12);
            return describe(childSink, childScan.log());
        });
        if (!report)
            GTEST_SKIP() << "cannot drop privileges to nobody here";
    }
    // a.txt holds 3 bytes but is recorded with size 0, since it could not be looked at. That "sub"
    // is a folder is still known, because the listing itself tells folders from files.
    for (const char *want : {"listed/ 16 0;", "a.txt 32 0;", "b.txt 32 0;", "sub/ 16 0;", "after 32 0;"})
        EXPECT_TRUE(report->contains(want)) << want << " in " << report->constData();
    EXPECT_FALSE(report->contains("deep")) << report->constData();
    // The ';' closes the last record, so the log starts right there. That makes this the only
    // warning, in spite of three failed looks in the folder.
    EXPECT_TRUE(report->endsWith(";Warning : Permission denied\n\tlisted\n\n")) << report->constData();
}

// One link leads back up, one to the system's root and one to a neighbouring folder. Following the
// first would not end and following the second would leave the disk.
TEST_F(DiskScannerTest, SymlinksAreFilesAndLoopsEnd)
{
    makeFolder(at("dir"));
    ::symlink("..", at("dir/up").constData());
    ::symlink("/", at("toroot").constData());
    ::symlink("dir", at("dirlink").constData());
    ASSERT_TRUE(scan());
    // The folder and the three links. Anything reached through a link would add to this.
    ASSERT_EQ(sink.records.size(), 4u);
    for (const char *name : {"up", "toroot", "dirlink"}) {
        const ScanRecord *r = sink.find(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_FALSE(r->directory) << name;
    }
}

TEST_F(DiskScannerTest, MountPointsBelowTheRootAreEmptyFolders)
{
    makeFolder(at("ram"));
    makeFolder(at("data"));
    writeFile(at("data/file"), "x");
    makeFolder(at("view"));
    // Mounting needs privileges that a normal test run lacks, in which case the test is skipped.
    if (::mount("none", at("ram").constData(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
    mounts.push_back(at("ram"));
    // Written after the mount, so the file lies on the tmpfs and not in the folder beneath it. The
    // scan must record the folder "ram" and not this file.
    writeFile(at("ram/inside-ram"), "x");
    // A bind mount shows the same file system: only the mount id tells it apart.
    if (::mount(at("data").constData(), at("view").constData(), nullptr, MS_BIND, nullptr) == 0)
        mounts.push_back(at("view"));
    ASSERT_TRUE(scan());
    EXPECT_TRUE(sink.find("ram")->directory);
    EXPECT_EQ(sink.find("inside-ram"), nullptr);
    EXPECT_TRUE(sink.find("view")->directory);
    int files = 0;
    for (const auto &r : sink.records)
        files += r.shortName == "file";
    EXPECT_EQ(files, mounts.size() == 2 ? 1 : 2);
}

TEST_F(DiskScannerTest, NamesThatAreNotUtf8AreKeptAndWalked)
{
    const QByteArray bad("bad\xff\xfe-\xc3\xa9"); // two stray bytes, then a real é
    makeFolder(at(bad));
    writeFile(at(bad + "/child"), "");
    ASSERT_TRUE(scan());
    ASSERT_EQ(sink.records.size(), 2u);
    const ScanRecord &folder = sink.records[0];
    // The recorded name must turn back into the very bytes on the disk. The walk depends on it
    // being kept whole, as does anyone who later opens the folder by its recorded name.
    EXPECT_EQ(nameToBytes(folder.shortName), bad);
    // For display, each of the two stray bytes becomes a U+FFFD, while the proper é is kept.
    EXPECT_EQ(displayName(folder.shortName), QString::fromUtf8("bad\xef\xbf\xbd\xef\xbf\xbd-\xc3\xa9"));
    // The folder is the first record and so has id 1.
    EXPECT_EQ(sink.records[1].parentId, 1);
}

TEST_F(DiskScannerTest, PathsLongerThanPathMax)
{
    // mkdir(2) refuses paths this long: build the chain from descriptors.
    const QByteArray part(120, 'p');
    const int depth = 45; // 45 x 121 bytes, well beyond PATH_MAX
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
    // Keeps a single descriptor open and moves it down one level per turn, so no call is given
    // more than one name. A failed step leaves fd negative, which ends the loop and is caught by
    // the check after it.
    for (int i = 0; i < depth && fd >= 0; ++i) {
        ::mkdirat(fd, part.constData(), 0755);
        const int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(::openat(fd, "deepest", O_WRONLY | O_CREAT, 0644));
    ::close(fd);
    // 45 x 121 is 5445, so a scanner that put whole paths into its system calls would fail with a
    // name that is too long.
    ASSERT_GT(depth * 121, 4096);

    ASSERT_TRUE(scan());
    ASSERT_EQ(int(sink.records.size()), depth + 1);
    const ScanRecord &last = sink.records.back();
    EXPECT_EQ(last.shortName, "deepest");
    EXPECT_EQ(last.parentId, depth); // ids 1..depth are the folder chain
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(DiskScannerTest, SizesAreRecordedWhole)
{
    const struct {
        // Sizes on both sides of what 32 bits can hold. Cut to 32 bits, 4294967301 would turn into
        // 5, and 2147483648 would be negative as a signed number.
        const char *name;
        long long size;
    } files[] = {{"2p31", 2147483648LL}, {"2p32-1", 4294967295LL}, {"2p32+5", 4294967301LL}, {"5e9", 5000000000LL}};
    for (const auto &f : files) {
        const int fd = ::open(at(f.name).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::ftruncate(fd, f.size), 0); // sparse
        ::close(fd);
    }
    ASSERT_TRUE(scan());
    for (const auto &f : files)
        EXPECT_EQ(sink.find(f.name)->size, f.size) << f.name;
}

TEST_F(DiskScannerTest, PercentageCountsEveryEntryAt1024BytesRoundingHalfToEven)
{
    for (int i = 0; i < 3; ++i)
        writeFile(at("f" + QByteArray::number(i)), "");
    // Five entries (".", "..", three empty files) of 1024 bytes against 40960 used bytes:
    // 2.5, 5, 7.5, 10, 12.5 -> 2, 5, 8, 10, 12; then 100 at the end.
    ASSERT_TRUE(scan(40960));
    EXPECT_EQ(seen, 5);
    // Rounding half up would give 3 and 13 where 2 and 12 are expected. The two dot entries count
    // here although they give no records.
    EXPECT_EQ(progress.percents, (QList<int>{2, 5, 8, 10, 12, 100}));
}

TEST_F(DiskScannerTest, NothingUsedReachesHundredAtTheFirstEntry)
{
    writeFile(at("a"), "abc");
    ASSERT_TRUE(scan(1));
    // One entry counts as 1024 bytes against 1 used, so the value is held at 100. There are three
    // entries but only two reports: an unchanged percentage is not sent again, and the closing 100
    // is sent in any case.
    EXPECT_EQ(progress.percents, (QList<int>{100, 100}));
}

TEST_F(DiskScannerTest, CancelIsSeenAtTheNext15EntryPointAndTheEntryInHandIsRecorded)
{
    for (int i = 0; i < 60; ++i)
        writeFile(at("f" + QByteArray::number(i)), "");
    // Declared before the hook, which asks the scanner for its entry count.
    DiskScanner s(sink, progress);
    // The yield before entry 16, told by the count: a slow reader adds yields of its own.
    progress.onYield = [&](int) {
        if (s.entriesSeen() == 15)
            progress.cancel();
    };
    EXPECT_FALSE(s.run(root, 1, 1e12));
    // The cancel comes after 15 entries, and the one about to be handled is still finished, which
    // makes 16.
    EXPECT_EQ(s.entriesSeen(), 16);
    int dots = 0;
    // The dot entries count as seen but are not recorded, and where they fall depends on the file
    // system. The expected number of records is worked out from the actual listing.
    const auto order = listingOrder(root);
    for (int i = 0; i < 16; ++i)
        dots += order[i] == "." || order[i] == "..";
    EXPECT_EQ(int(sink.records.size()), 16 - dots);
    // A cancelled scan must not end on 100. value() gives 0 for an index outside the list, so this
    // also holds when no percentage was sent.
    EXPECT_NE(progress.percents.value(progress.percents.size() - 1), 100);
}

TEST_F(DiskScannerTest, ACancelledFolderEntryIsRecordedButNotWalked)
{
    makeFolder(at("only"));
    writeFile(at("only/inner"), "");
    progress.onYield = [&](int) { progress.cancel(); }; // at the very first entry
    DiskScanner s(sink, progress);
    // Read before the scan, because either "only" or a dot entry may come first. In the first case
    // one record is expected, in the other none.
    const auto order = listingOrder(root);
    EXPECT_FALSE(s.run(root, 1, 1e12));
    // The first listed entry is recorded when it is not a dot entry; nothing below it.
    EXPECT_EQ(sink.find("inner"), nullptr);
    EXPECT_EQ(sink.records.size(), order[0] == "only" ? 1u : 0u);
}

TEST_F(DiskScannerTest, CancelWorksWhileTheDiskIsStuck)
{
    for (int i = 0; i < 5; ++i)
        writeFile(at("f" + QByteArray::number(i)), "");
    // Declared before the scanner, so the flag still exists for as long as the scanner and its
    // hook do.
    std::atomic<bool> release{false};
    DiskScanner s(sink, progress);
    // The hook runs where an entry is being read, so looping in it acts like a disk that does not
    // answer. The scan's own loop has to keep yielding meanwhile.
    s.setEntryHook([&](const QByteArray &, const QByteArray &name) {
        if (name == "f3")
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    progress.onYield = [&](int n) {
        if (n >= 4) // the window kept breathing while the disk hung; now the user cancels
            progress.cancel();
    };
    // run() returns on the cancel although the read of "f3" has not finished. The flag is set only
    // afterwards, so returning cannot have depended on it.
    EXPECT_FALSE(s.run(root, 1, 1e12));
    EXPECT_GE(progress.yields, 4);
    release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(DiskScannerTest, AnEntryThatVanishesIsSkipped)
{
    writeFile(at("stays"), "");
    writeFile(at("goes"), "");
    DiskScanner s(sink, progress);
    // The file is deleted after it was listed and before it is looked at. Such an entry gives no
    // record and no warning, unlike one that exists but may not be looked at.
    s.setEntryHook([&](const QByteArray &, const QByteArray &name) {
        if (name == "goes")
            ::unlink(at("goes").constData());
    });
    EXPECT_TRUE(s.run(root, 1, 1e12));
    EXPECT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].shortName, "stays");
    EXPECT_TRUE(s.log().isEmpty());
}

TEST_F(DiskScannerTest, AFailingSinkStopsTheScanWithItsError)
{
    for (int i = 0; i < 1000; ++i)
        writeFile(at("f" + QByteArray::number(i)), "");
    // The third record makes the sink throw. The error must come out of run() to the caller with
    // its type kept, and the two records before it stay.
    sink.failAt = 3;
    DiskScanner s(sink, progress);
    EXPECT_THROW(s.run(root, 1, 1e12), std::runtime_error);
    EXPECT_EQ(sink.records.size(), 2u);
}

TEST_F(DiskScannerTest, ARootThatCannotBeOpenedIsLogged)
{
    DiskScanner s(sink, progress);
    // The result is true because nothing was cancelled; only the log tells that the root is
    // missing. Here the warning carries the full path, as there is no root for it to be relative
    // to.
    EXPECT_TRUE(s.run(root + "/none", 1, 1e12));
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(s.log(), "Warning : No such file or directory\n\t" + QString::fromUtf8(root) + "/none\n\n");
}

namespace {

// The walk as the tree lists it: each entry's name and the index of its folder's entry (-1 at
// the root), a folder's whole subtree right after it.
std::vector<std::pair<QString, int>> walkOrder(const QByteArray &top)
{
    std::vector<std::pair<QString, int>> out;
    std::function<void(const QByteArray &, int)> walk = [&](const QByteArray &folder, int parent) {
        for (const auto &n : listingOrder(folder)) {
            if (n == "." || n == "..")
                continue;
            // The entry is added before its folder is walked, so out.size() - 1 is that folder's
            // own index. A root folder "A" holding "x" gives {A, -1} and {x, 0}.
            out.emplace_back(QString::fromStdString(n), parent);
            const QByteArray child = folder + '/' + n.c_str();
            struct stat st;
            if (::lstat(child.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                walk(child, int(out.size()) - 1);
        }
    };
    walk(top, -1);
    return out;
}

// Turns an index into an id by adding 1, so the root's -1 becomes the parent id 0. A failed ASSERT
// leaves only this function, and the calling test goes on.
void expectWalkOrder(const MemorySink &sink, const QByteArray &top)
{
    const auto expected = walkOrder(top);
    ASSERT_EQ(sink.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sink.records[i].shortName, expected[i].first) << i;
        EXPECT_EQ(sink.records[i].parentId, expected[i].second + 1) << i; // FicIDs count from 1
    }
}

// One line per record with name, parent id, attribute, size and time, so two scans can be compared
// as whole texts. The records' own ids are not in it; the order of the lines stands for them.
QByteArray describe(const std::vector<ScanRecord> &records)
{
    QByteArray r;
    for (const ScanRecord &rec : records)
        r += rec.shortName.toUtf8() + ' ' + QByteArray::number(rec.parentId) + ' ' + QByteArray::number(rec.attribute)
             + ' ' + QByteArray::number(rec.size) + ' ' + QByteArray::number(rec.mtime) + '\n';
    return r;
}

} // namespace

// Folders read by several threads at once, some finishing long before folders that come
// earlier in the walk, still give the walk of a single thread, entry for entry.
TEST_F(DiskScannerTest, FoldersReadOnSeveralThreadsKeepTheWalkOrder)
{
    // "deep" is a chain where there is little to read in parallel, "wide" has 400 folders side by
    // side, and "bushy" branches six ways on three levels, with 259 folders under A in all.
    const struct {
        const char *shape;
        int depth, folders, files;
    } shapes[] = {{"deep", 150, 1, 1}, {"wide", 1, 400, 3}, {"bushy", 3, 6, 12}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.shape);
        removeTree(root);
        ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
        std::function<void(const QByteArray &, int)> build = [&](const QByteArray &folder, int level) {
            // Size and time differ from file to file, and the time also from level to level, so
            // entries mixed up between folders show in the comparison even where their names are
            // the same.
            for (int i = 0; i < shape.files; ++i)
                writeFile(folder + "/f" + QByteArray::number(i), QByteArray(i, 'x'), 1000000 + level * 100 + i);
            if (level == shape.depth)
                return;
            for (int i = 0; i < shape.folders; ++i) {
                makeFolder(folder + "/d" + QByteArray::number(i));
                build(folder + "/d" + QByteArray::number(i), level + 1);
            }
        };
        makeFolder(root + "/A");
        build(root + "/A", 0); // the first folder read holds back until a later one has been read
        makeFolder(root + "/B");
        makeFolder(root + "/B/sub");
        // Starting at the last level makes build() write files only, so B/sub is quickly read.
        build(root + "/B/sub", shape.depth);
        writeFile(at("last"), "");

        std::vector<ScanRecord> one;
        // The single thread goes first and its records become the reference for the four threads.
        for (unsigned threads : {1u, 4u}) {
            sink.records.clear();
            std::mutex mu;
            std::condition_variable cv;
            bool laterRead = false;
            DiskScanner s(sink, progress);
            s.setReadingThreads(threads);
            s.setEntryHook([&](const QByteArray &folder, const QByteArray &) {
                std::unique_lock lock(mu);
                // The hook gets the folder's path below the root, so this matches the entries of
                // B/sub but not those directly in B.
                if (folder.startsWith("B/")) {
                    laterRead = true;
                    cv.notify_all();
                } else if (folder == "A" && threads > 1) {
                    // Waiting releases the mutex, which lets the thread in B/sub through to set
                    // the flag. A single thread would wait here for a folder it has to read
                    // itself, hence the condition above. The ten seconds turn a scanner that does
                    // not read ahead into a failure instead of a hang.
                    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return laterRead; }));
                }
            });
            ASSERT_TRUE(s.run(root, 3, 1e12));
            EXPECT_TRUE(s.log().isEmpty()) << s.log().toStdString();
            expectWalkOrder(sink, root);
            if (threads == 1)
                one = sink.records;
            else
                EXPECT_EQ(describe(sink.records), describe(one));
        }
    }
}

// Few descriptors: a tree deeper than the limit, and folders with more sub-folders than it,
// are walked whole, and the reading ahead stays within the limit.
TEST_F(DiskScannerTest, TreesDeeperAndWiderThanTheDescriptorLimitAreWalkedWhole)
{
    // 300 levels are more than four times the 64 descriptors allowed below, so the scanner cannot
    // keep one open for each level.
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 300 && fd >= 0; ++i) {
        ::mkdirat(fd, "n", 0755);
        const int next = ::openat(fd, "n", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (int i = 0; i < 200; ++i) {
        makeFolder(at("w" + QByteArray::number(i)));
        makeFolder(at("w" + QByteArray::number(i) + "/x"));
        writeFile(at("w" + QByteArray::number(i) + "/x/f"), "");
    }
    // Worked out in the parent, which keeps its usual limit; only the child is held to 64.
    const auto expected = walkOrder(root);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(out[0]);
        // Both the soft and the hard limit are lowered. An ordinary process cannot raise the hard
        // one again, so this is done in a child to spare the tests that follow.
        const struct rlimit few = {64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
            ::_exit(3);
        MemorySink childSink;
        RecordingProgress childProgress;
        DiskScanner s(childSink, childProgress);
        s.setReadingThreads(4);
        const bool ok = s.run(root, 1, 1e12);
        // The first line holds the outcome and the number of records, then come the warnings, if
        // there are any, and then one line per record.
        QByteArray report = QByteArray(ok ? "ok " : "cancelled ")
                            + QByteArray::number(qsizetype(childSink.records.size())) + '\n' + s.log().toUtf8()
                            + describe(childSink.records);
        (void)!::write(out[1], report.constData(), size_t(report.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray report;
    char buf[4096];
    // The report has some 900 lines, so it is read to its end before the child is waited for; a
    // full pipe would otherwise keep the child from finishing.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        report.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    QByteArray want = "ok " + QByteArray::number(qsizetype(expected.size())) + '\n';
    for (const auto &[name, parent] : expected)
        want += name.toUtf8() + ' ' + QByteArray::number(parent + 1) + ' ';
    QByteArray got;
    const QList<QByteArray> lines = report.split('\n');
    ASSERT_GE(lines.size(), 2);
    got = lines[0] + '\n';
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        // Only the name and the parent id are compared, as walkOrder knows nothing else. A line of
        // the log adds text that `want` does not have, so this comparison also demands an empty
        // log.
        if (f.size() >= 2)
            got += f[0] + ' ' + f[1] + ' ';
        else if (!lines[i].isEmpty())
            got += "[" + lines[i] + "]"; // a warning line
    }
    EXPECT_EQ(got, want);
}

// A folder swapped after it was looked at and before it is opened is not walked: neither the
// link that took its place nor the folder that took it.
TEST_F(DiskScannerTest, AFolderSwappedBeforeItIsOpenedIsNotWalked)
{
    // A link in the folder's place is refused as not being a folder. In the other case a folder of
    // that name does exist, but it is not the one that was looked at, and that one is reported as
    // gone.
    const struct {
        const char *what;
        bool link;
        const char *logged;
    } cases[] = {{"a link to a folder", true, "Not a directory"},
                 {"another folder", false, "No such file or directory"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(root);
        ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
        makeFolder(at("elsewhere"));
        writeFile(at("elsewhere/secret"), "");
        makeFolder(at("sw"));
        writeFile(at("sw/own"), "");
        // The swap comes at an entry listed after "sw": its look is done, its opening is not.
        std::string after;
        // Where "sw" falls in the listing is up to the file system, so files are added until
        // something is listed after it. The inner loop runs on to the end and so leaves the last
        // such entry in `after`.
        for (int i = 0; after.empty() && i < 40; ++i) {
            writeFile(at("f" + QByteArray::number(i)), "");
            const auto order = listingOrder(root);
            const auto sw = std::find(order.begin(), order.end(), "sw");
            for (auto it = sw + 1; it != order.end(); ++it)
                if (*it != "." && *it != "..")
                    after = *it;
        }
        ASSERT_FALSE(after.empty());
        bool swapped = false;
        DiskScanner s(sink, progress);
        // The sink is shared by both cases, and records of the first would upset the checks of the
        // second.
        sink.records.clear();
        s.setReadingThreads(4);
        s.setEntryHook([&](const QByteArray &folder, const QByteArray &name) {
            // An empty folder path means the root, so a file of the same name deeper down does not
            // trigger the swap. The flag keeps it from happening twice.
            if (!folder.isEmpty() || name != after.c_str() || swapped)
                return;
            swapped = true;
            ::rename(at("sw").constData(), at("sw-old").constData());
            if (c.link) {
                ::symlink(at("elsewhere").constData(), at("sw").constData());
            } else {
                makeFolder(at("sw"));
                writeFile(at("sw/intruder"), "");
            }
        });
        ASSERT_TRUE(s.run(root, 1, 1e12));
        ASSERT_TRUE(swapped);
        ASSERT_NE(sink.find("sw"), nullptr);
        // The record shows the folder as it was when looked at. The swap costs only its contents.
        EXPECT_TRUE(sink.find("sw")->directory);
        for (const char *never : {"own", "intruder", "sw-old"})
            EXPECT_EQ(sink.find(never), nullptr) << never;
        // Whatever its name, no record may have "sw" as its parent, which also covers "secret"
        // reached through the link.
        for (const ScanRecord &r : sink.records)
            EXPECT_NE(r.parentId, sink.idOf("sw")) << r.shortName.toStdString();
        EXPECT_EQ(s.log(), QString("Warning : ") + c.logged + "\n\tsw\n\n");
    }
}

// A cancel in the middle of a walk read on several threads keeps exactly the start of the
// whole walk: nothing read ahead slips in, nothing is left out before the cancel.
TEST_F(DiskScannerTest, ACancelMidWalkOnSeveralThreadsKeepsAPrefixOfTheWalk)
{
    // 8 folders with 4 sub-folders of 6 files each, 232 entries to record in all.
    for (int i = 0; i < 8; ++i) {
        makeFolder(at("d" + QByteArray::number(i)));
        for (int j = 0; j < 4; ++j) {
            makeFolder(at("d" + QByteArray::number(i) + "/e" + QByteArray::number(j)));
            for (int k = 0; k < 6; ++k)
                writeFile(at("d" + QByteArray::number(i) + "/e" + QByteArray::number(j) + "/f" + QByteArray::number(k)),
                          "");
        }
    }
    DiskScanner whole(sink, progress);
    whole.setReadingThreads(4);
    ASSERT_TRUE(whole.run(root, 1, 1e12));
    // A copy of the complete walk, against which each cancelled one is measured.
    const std::vector<ScanRecord> all = sink.records;
    // From close to the start to well into the walk. Inside this loop `at` is the number of the
    // yield and hides the fixture's function of that name.
    for (int at : {2, 9, 17}) {
        SCOPED_TRACE(at);
        MemorySink part;
        RecordingProgress cancelling;
        cancelling.onYield = [&](int n) {
            if (n == at)
                cancelling.cancel();
        };
        DiskScanner s(part, cancelling);
        s.setReadingThreads(4);
        EXPECT_FALSE(s.run(root, 1, 1e12));
        // How many records come before the cancel may vary, since a slow reader adds yields. Only
        // two things are fixed: there are fewer than in the whole walk, and they equal its
        // beginning. The first also keeps the range taken from `all` within bounds.
        ASSERT_LT(part.records.size(), all.size());
        EXPECT_EQ(describe(part.records),
                  describe(std::vector<ScanRecord>(all.begin(), all.begin() + qsizetype(part.records.size()))));
    }
}
