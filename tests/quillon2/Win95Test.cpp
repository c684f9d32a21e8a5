/*
 * Checks the file operations of Quillon2.Win95 on real files in a folder below the fixture's home.
 * Each test starts from a.txt, b.txt and an empty folder "to", runs a member with a flag word, and
 * then reads the disk to see what happened. Operations that must be refused are listed in tables
 * and compared against a snapshot of the whole tree, so a false result alone is not enough: no
 * name, content or link may have changed. Recent files and file names with stray bytes are covered
 * as well, the latter also through the command-line client.
 */
#include "LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QXmlStreamReader>
#include <cstdio>
#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

using namespace quillon2::test;

namespace {

// Bits of the flags argument, which may be combined with |.
constexpr int kNoConfirmation = 0x10, kRenameOnCollision = 0x8, kAllowUndo = 0x40;

QByteArray content(const QString &path)
{
    QFile f(path);
    // An unreadable file gives a marker instead of empty bytes, so it cannot pass for an existing
    // empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // ASSERT in a helper only leaves the helper; the test is marked as failed but its body goes
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class Win95Test : public LibraryFixture {
protected:
    void SetUp() override
    {
        // The base must be set up first, since the home folder and make() come from it. The
        // working folder is one level below home, so the trash and the recent list under home/data
        // stay out of its snapshots.
        LibraryFixture::SetUp();
        d = home.path() + "/w";
        QDir().mkpath(d + "/to");
        write(d + "/a.txt", "A");
        write(d + "/b.txt", "B");
        win = make("Quillon2.Win95");
    }
    bool op(const char *member, const QString &src, const QString &dst, int flags)
    {
        // The first argument is 0 in every call of these tests; flags come last.
        return win.call(member, {0, src, dst, flags}).toBool();
    }
    QString d;
    ObjectRef win;
};

} // namespace

TEST_F(Win95Test, CopyMoveRenameNamedListsAndWildcards)
{
    const QChar nul(0);
    // Several sources go in one string with a NUL between them; here a NUL also follows the last
    // one, while a later list leaves it out.
    EXPECT_TRUE(op("CopyFiles", d + "/a.txt" + nul + d + "/b.txt" + nul, d + "/to", 0));
    EXPECT_EQ(content(d + "/to/a.txt"), "A");
    EXPECT_EQ(content(d + "/to/b.txt"), "B");
    EXPECT_EQ(content(d + "/a.txt"), "A");

    EXPECT_TRUE(op("MoveFiles", d + "/*.txt", d + "/moved", kNoConfirmation)); // a missing folder is made
    EXPECT_EQ(content(d + "/moved/a.txt"), "A");
    EXPECT_FALSE(QFile::exists(d + "/a.txt"));

    EXPECT_TRUE(op("RenameFiles", d + "/moved/a.txt", d + "/moved/c.txt", 0));
    EXPECT_EQ(content(d + "/moved/c.txt"), "A");
    // A missing source and a wildcard without a match both count as failure, not as an empty
    // success.
    EXPECT_FALSE(op("RenameFiles", d + "/moved/nothing.txt", d + "/moved/x.txt", 0));
    EXPECT_FALSE(op("CopyFiles", d + "/none*", d + "/to", 0));
}

TEST_F(Win95Test, ExistingFilesNeedTheConfirmationBit)
{
    write(d + "/to/a.txt", "old");
    EXPECT_FALSE(op("CopyFiles", d + "/a.txt", d + "/to", 0)); // nobody to ask: not replaced
    EXPECT_EQ(content(d + "/to/a.txt"), "old");
    EXPECT_TRUE(op("CopyFiles", d + "/a.txt", d + "/to", kRenameOnCollision));
    // The new name gets its number before the extension: a.txt becomes "a (2).txt", and the old
    // file keeps its content.
    EXPECT_EQ(content(d + "/to/a (2).txt"), "A");
    EXPECT_EQ(content(d + "/to/a.txt"), "old");
    EXPECT_TRUE(op("CopyFiles", d + "/a.txt", d + "/to", kNoConfirmation));
    EXPECT_EQ(content(d + "/to/a.txt"), "A");
}

TEST_F(Win95Test, DeleteAsksOrGoesToTheTrash)
{
    EXPECT_FALSE(win.call("DeleteFiles", {0, d + "/a.txt"}).toBool()); // flags default 0: not confirmed
    EXPECT_TRUE(QFile::exists(d + "/a.txt"));
    EXPECT_TRUE(win.call("DeleteFiles", {0, d + "/a.txt", kNoConfirmation}).toBool());
    EXPECT_FALSE(QFile::exists(d + "/a.txt"));

    // With the undo bit the file must move to the trash with its content intact, next to an info
    // file that records where it came from.
    EXPECT_TRUE(win.call("DeleteFiles", {0, d + "/b.txt", kNoConfirmation | kAllowUndo}).toBool());
    EXPECT_FALSE(QFile::exists(d + "/b.txt"));
    const QString trash = home.path() + "/data/Trash";
    EXPECT_EQ(content(trash + "/files/b.txt"), "B");
    const QByteArray info = content(trash + "/info/b.txt.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=")) << info.constData();
    EXPECT_TRUE(info.contains("/w/b.txt")) << info.constData();
}

TEST_F(Win95Test, RecentFilesListKeepsOneEntryPerFile)
{
    // The space in the name makes the href need encoding. This file is added twice with another in
    // between, so three calls must leave two bookmarks.
    write(d + "/my disks.vdb", "x");
    win.call("AddToRecentFile", {d + "/my disks.vdb"});
    win.call("AddToRecentFile", {d + "/a.txt"});
    win.call("AddToRecentFile", {d + "/my disks.vdb"});
    const QByteArray xbel = content(home.path() + "/data/recently-used.xbel");
    QXmlStreamReader r(xbel);
    QStringList hrefs;
    // name() is the part after any prefix, so a bookmark:application element is not counted as a
    // bookmark.
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("bookmark"))
            hrefs << r.attributes().value("href").toString();
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
    EXPECT_EQ(hrefs.size(), 2) << xbel.constData();
    EXPECT_EQ(hrefs.count(QUrl::fromLocalFile(d + "/my disks.vdb").toString(QUrl::FullyEncoded)), 1);
    EXPECT_TRUE(xbel.contains("bookmark:application")) << xbel.constData();
}

namespace {

// Every name under `root` (links not followed) with its content or link target, to see that
// an operation touched nothing.
QStringList snapshot(const QString &root)
{
    QStringList out;
    std::error_code ec;
    namespace fs = std::filesystem;
    // Both the constructor and increment report through ec, so an error ends the walk instead of
    // throwing.
    for (fs::recursive_directory_iterator it(root.toStdString(), ec), end; !ec && it != end; it.increment(ec)) {
        const QString p = QString::fromStdString(it->path().string());
        // Links are tested first because is_directory() follows them and would list a linked
        // folder as a real one.
        if (it->is_symlink())
            out << p + " -> " + QString::fromStdString(fs::read_symlink(it->path()).string());
        else if (it->is_directory())
            out << p + "/";
        else
            out << p + " = " + content(p);
    }
    // Directory order is unspecified, so only sorted lists can be compared.
    out.sort();
    return out;
}

// One operation that has to fail; "what" is printed to identify the row when a check does not
// hold.
struct Refused {
    const char *what;
    const char *member;
    QString source, dest;
};

} // namespace

// The same file reached through a linked folder or a second hard link must never be removed
// as "the destination" before it is copied onto itself.
TEST_F(Win95Test, DestinationThatIsTheSourceTouchesNothing)
{
    // Contains the confirmation bit 0x10, so a refusal here cannot be put down to an unconfirmed
    // overwrite.
    constexpr int kAll = 0x10 | 0x200;
    // The link points at the folder that contains it, so d/link/a.txt is d/a.txt under another
    // path. A walk that followed links would go round in circles.
    ASSERT_TRUE(QFile::link(d, d + "/link"));
    // Both names now share one file: opening hard.txt for writing with truncation would empty
    // a.txt too.
    ASSERT_EQ(::link(QFile::encodeName(d + "/a.txt").constData(), QFile::encodeName(d + "/to/hard.txt").constData()),
              0);
    write(d + "/to/c.txt", "C");
    const QChar nul(0);
    // In the last row c.txt alone could be copied, as d/c.txt does not exist, but a.txt would land
    // on itself. The unchanged snapshot shows that all pairs are checked before the first one is
    // carried out.
    const Refused cases[] = {
        {"copy onto itself through a linked folder", "CopyFiles", d + "/a.txt", d + "/link/a.txt"},
        {"copy into the folder that holds it, linked", "CopyFiles", d + "/a.txt", d + "/link"},
        {"copy onto its own hard link", "CopyFiles", d + "/a.txt", d + "/to/hard.txt"},
        {"move onto itself", "MoveFiles", d + "/a.txt", d + "/link/a.txt"},
        {"rename onto itself", "RenameFiles", d + "/a.txt", d + "/link/a.txt"},
        {"rename onto the folder that holds it", "RenameFiles", d + "/to/c.txt", d + "/link/to"},
        {"move a folder onto itself", "MoveFiles", d + "/to", d + "/link/to"},
        {"one bad pair stops the whole list", "CopyFiles", d + "/to/c.txt" + nul + d + "/a.txt", d + "/link"},
    };
    const QStringList before = snapshot(d);
    for (const Refused &c : cases) {
        EXPECT_FALSE(op(c.member, c.source, c.dest, kAll)) << c.what;
        EXPECT_EQ(snapshot(d), before) << c.what;
    }
    // A copy beside itself under a new name is still a copy.
    EXPECT_TRUE(op("CopyFiles", d + "/a.txt", d + "/link/a.txt", kRenameOnCollision));
    // The destination resolves to the source itself, so the collision bit picks a free name in the
    // same folder and leaves the original alone.
    EXPECT_EQ(content(d + "/a (2).txt"), "A");
    EXPECT_EQ(content(d + "/a.txt"), "A");
}

// A folder copied or moved into its own sub-folder would copy its copy without end.
TEST_F(Win95Test, FolderIntoItselfIsRefused)
{
    constexpr int kAll = 0x10 | 0x200;
    QDir().mkpath(d + "/src/sub/deep");
    write(d + "/src/sub/f.txt", "F");
    // d/into leads to src/sub although its path does not begin with d/src, so comparing path text
    // would miss that it lies inside the source.
    ASSERT_TRUE(QFile::link(d + "/src/sub", d + "/into"));
    // The rows cover destinations that exist, that do not exist yet, and that are reached by a
    // link; for one still to be made, only its existing parents can be resolved.
    const Refused cases[] = {
        {"into a sub-folder", "CopyFiles", d + "/src", d + "/src/sub"},
        {"into itself", "CopyFiles", d + "/src", d + "/src"},
        {"into a sub-folder still to be made", "CopyFiles", d + "/src", d + "/src/sub/new/"},
        {"into a sub-folder reached through a link", "CopyFiles", d + "/src", d + "/into/deep"},
        {"as a sub-folder's new name", "CopyFiles", d + "/src", d + "/src/sub/copy"},
        {"moved into a sub-folder", "MoveFiles", d + "/src", d + "/into"},
        {"renamed into a sub-folder", "RenameFiles", d + "/src", d + "/src/sub/deep/src"},
    };
    const QStringList before = snapshot(d);
    for (const Refused &c : cases) {
        EXPECT_FALSE(op(c.member, c.source, c.dest, kAll)) << c.what;
        EXPECT_EQ(snapshot(d), before) << c.what;
    }
    // Copying sub into its own parent would hit sub itself; the collision bit turns that into "sub
    // (2)".
    EXPECT_TRUE(op("CopyFiles", d + "/src/sub", d + "/src", kRenameOnCollision)); // beside itself is fine
    EXPECT_EQ(content(d + "/src/sub (2)/f.txt"), "F");
    EXPECT_TRUE(op("CopyFiles", d + "/src", d + "/to", kAll));
    EXPECT_EQ(content(d + "/to/src/sub/f.txt"), "F");
}

// Names that are not UTF-8 reach the members in the catalogue's form: each stray byte as the
// character U+F700 + byte.
TEST_F(Win95Test, NamesThatAreNotUtf8)
{
    // raw is the name on disk and name is the form handed to the members: byte 0xFF becomes U+F700
    // + 0xFF = U+F7FF. fopen and access take raw, so they check the actual bytes.
    const QByteArray raw = QFile::encodeName(d) + "/n\xFF.txt";
    const QString name = d + "/n" + QChar(0xF7FF) + ".txt";
    {
        FILE *f = std::fopen(raw.constData(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("N", f);
        std::fclose(f);
    }
    ObjectRef file = make("Quillon2.File");
    EXPECT_TRUE(file.call("Exist", {name}).toBool());
    // The stray byte counts as one character for the ? wildcard.
    EXPECT_TRUE(file.call("Exist", {d + "/n?.txt"}).toBool());
    // ExtractName also turns the first letter into a capital, hence N for n.
    EXPECT_EQ(file.call("ExtractName", {name}).toText(), "N" + QString(QChar(0xF7FF)) + ".txt");

    EXPECT_TRUE(op("CopyFiles", d + "/n*", d + "/to", 0x10));
    EXPECT_EQ(::access((QFile::encodeName(d) + "/to/n\xFF.txt").constData(), F_OK), 0);
    // The mapping must work in the other direction too: U+F7FE in the new name has to reach the
    // disk as the byte 0xFE.
    EXPECT_TRUE(op("RenameFiles", d + "/to/n" + QChar(0xF7FF) + ".txt", d + "/to/m" + QChar(0xF7FE), 0x10));
    EXPECT_EQ(::access((QFile::encodeName(d) + "/to/m\xFE").constData(), F_OK), 0);
    EXPECT_TRUE(win.call("DeleteFiles", {0, name, 0x10}).toBool());
    EXPECT_NE(::access(raw.constData(), F_OK), 0);
    EXPECT_FALSE(file.call("Exist", {name}).toBool());

    // The command-line client passes such bytes both ways unchanged.
    QProcess call;
    // printf builds the argument because octal 377 is the byte 0xFF, which the QString arguments
    // of QProcess should not have to carry. exec replaces sh with the client, passed as $0, so the
    // exit code checked below is the client's own.
    call.start("sh", {"-c", "exec \"$0\" Quillon2.File ExtractName \"$(printf '/x/n\\377.txt')\"",
                      QFileInfo(QUILLON2_LIBRARY).absolutePath() + "/quillon2-call"});
    ASSERT_TRUE(call.waitForFinished(60000));
    EXPECT_EQ(call.exitCode(), 0) << call.readAllStandardError().constData();
    EXPECT_EQ(call.readAllStandardOutput(), QByteArray("N\xFF.txt\n"));
}

// A bind mount shows the same files under a second name without any link to resolve.
TEST_F(Win95Test, BindMountsAreSeenThrough)
{
    constexpr int kAll = 0x10 | 0x200;
    QDir().mkpath(d + "/src/sub");
    write(d + "/src/sub/f.txt", "F");
    QDir().mkpath(d + "/mnt");
    const QByteArray mnt = QFile::encodeName(d + "/mnt");
    // Mounting usually needs privileges, so the test is skipped where it is not permitted.
    if (::mount(QFile::encodeName(d + "/src/sub").constData(), mnt.constData(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here";
    // Declared only after the mount succeeded. Its destructor runs when the test body is left,
    // also by an early return, and so before the fixture is torn down; MNT_DETACH unmounts even if
    // something still uses the folder.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mnt};
    // d/mnt is src/sub under a second path, so copying src to d/mnt means copying it into its own
    // sub-folder. Resolving links does not reveal this, as there are none.
    const Refused cases[] = {
        {"a file onto itself", "CopyFiles", d + "/src/sub/f.txt", d + "/mnt/f.txt"},
        {"a file moved onto itself", "MoveFiles", d + "/mnt/f.txt", d + "/src/sub/f.txt"},
        {"a folder into its own sub-folder", "CopyFiles", d + "/src", d + "/mnt"},
        {"a folder moved into its own sub-folder", "MoveFiles", d + "/src", d + "/mnt/src"},
    };
    // The snapshot lists f.txt under both paths, so a loss through either would show.
    const QStringList before = snapshot(d);
    for (const Refused &c : cases) {
        EXPECT_FALSE(op(c.member, c.source, c.dest, kAll)) << c.what;
        EXPECT_EQ(snapshot(d), before) << c.what;
    }
}
