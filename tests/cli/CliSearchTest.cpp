// korvane-cli search, run as a user would.
#include "tests/support/CatalogueBuilder.h"

#include "core/common/Texts.h"
#include "core/db/VolumeRecord.h"
#include "core/search/NameIndex.h"
#include "core/search/NameIndexCache.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace korvane;

// Runs korvane-cli search on catalogues written for each test and checks the lines, their order
// and the exit code. A search also leaves a saved index beside the catalogue, and several tests
// deal with it: it must not hide later changes, must have the same bytes whoever wrote it, and
// must not be written through a link. A test that opens a catalogue for writing has to close it
// before the next search, unless it means to see that search refused. PrintTo makes googletest
// show a QString as text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct CliRun {
    int code;
    QStringList lines;
    QString err;
};

// Puts the word search in front of args and returns the output without empty lines. Where exact
// bytes matter, the tests below start the program themselves.
CliRun cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KORVANE_CLI_PATH), QStringList{QStringLiteral("search")} + args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
            QString::fromUtf8(p.readAllStandardError())};
}

// A file that cannot be opened gives the same empty result as an empty one, so a caller comparing
// contents first has to check that what it expects is not empty.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A new folder and sample for each test, so neither changes nor a saved index carry over from one
// to the next.
class CliSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("sample.vdb"));
        ASSERT_TRUE(test::writeSampleCatalogue(path));
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(CliSearch, ListsEntriesInScopeOrderWithFolderVolumeAndKey)
{
    // Tree order: Backup (floppy) before the hard disks Archive and Games; inside a volume
    // by folder, then by FicID.
    const CliRun r = cli({path, QStringLiteral("*")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Folder paths are printed in lower case while an entry keeps its own spelling. Inside a
    // folder the number in the key decides, with files and folders mixed: D1, L5, D6.
    EXPECT_EQ(r.lines, (QStringList{
                           "notes.txt\ta:\\\\\tBackup\tL7",
                           "WINDOWS\tc:\\\\\tGames\tD1",
                           "autoexec.bat\tc:\\\\\tGames\tL5",
                           "PROGRAMS\tc:\\\\\tGames\tD6",
                           "SYSTEM\tc:\\\\windows\tGames\tD2",
                           "DRIVERS\tc:\\\\windows\\\\system\tGames\tD3",
                           "kernel.dll\tc:\\\\windows\\\\system\tGames\tL4",
                       }));
    EXPECT_EQ(cli({path, QStringLiteral("*"), QStringLiteral("--limit"), QStringLiteral("2")}).lines,
              r.lines.mid(0, 2));
    // notes.txt on Backup also contains an s; the volume filter is what keeps it out.
    EXPECT_EQ(cli({path, QStringLiteral("*S*"), QStringLiteral("--volume"), QStringLiteral("10")}).lines,
              (QStringList{"WINDOWS\tc:\\\\\tGames\tD1", "PROGRAMS\tc:\\\\\tGames\tD6",
                           "SYSTEM\tc:\\\\windows\tGames\tD2", "DRIVERS\tc:\\\\windows\\\\system\tGames\tD3"}));
    EXPECT_EQ(cli({path, QStringLiteral("notes*"), QStringLiteral("--volume"), QStringLiteral("FFFFFFFF")}).lines,
              QStringList());
}

TEST_F(CliSearch, RefusesBadPatternsVolumesAndArguments)
{
    // A set that is never closed is found when the pattern is used, so the result is 1 with a
    // message. The last three calls have a missing or unreadable argument and give 2.
    CliRun r = cli({path, QStringLiteral("[abc")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(LoadText(1616))) << r.err.toStdString();
    // 99 reads as a hexadecimal number, but the sample has no such volume.
    r = cli({path, QStringLiteral("*"), QStringLiteral("--volume"), QStringLiteral("99")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_EQ(cli({path}).code, 2);
    EXPECT_EQ(cli({path, QStringLiteral("*"), QStringLiteral("--limit"), QStringLiteral("x")}).code, 2);
    EXPECT_EQ(cli({path, QStringLiteral("*"), QStringLiteral("--volume"), QStringLiteral("xyz")}).code, 2);
}

TEST_F(CliSearch, SeesChangesMadeBetweenRuns)
{
    ASSERT_EQ(cli({path, QStringLiteral("*")}).lines.size(), 7);
    ASSERT_EQ(cli({path, QStringLiteral("*")}).lines.size(), 7); // the companion's answer
    ASSERT_TRUE(QFile::exists(search::NameIndex::companionPath(path)));
    {
        // The block closes the catalogue again; while it is open for writing, the next search
        // would be refused.
        auto d = db::Database::open(path);
        ASSERT_TRUE(d);
        ASSERT_TRUE(test::fillCatalogue(
            *d, [](test::CatalogueWriter &w) { return w.entry(0x20, 0, QStringLiteral("later.txt"), false) != 0; }));
        ASSERT_TRUE(db::RenameVolume(*d, 0x20, QStringLiteral("Floppy")));
    }
    // Both lines show the new volume name, also for the file that was already in the saved index,
    // and the added file has the next free ID, 8.
    EXPECT_EQ(cli({path, QStringLiteral("*.txt")}).lines,
              (QStringList{"notes.txt\ta:\\\\\tFloppy\tL7", "later.txt\ta:\\\\\tFloppy\tL8"}));
    {
        auto d = db::Database::open(path);
        ASSERT_TRUE(d);
        ASSERT_TRUE(db::DeleteVolumeRows(*d, 0x20));
    }
    EXPECT_EQ(cli({path, QStringLiteral("*.txt")}).lines, QStringList());
    // The seven entries of the sample less notes.txt; later.txt came and went with its volume.
    EXPECT_EQ(cli({path, QStringLiteral("*")}).lines.size(), 6);
}

// Lines are written as bytes in large blocks: every name, folder, volume and catalogue
// text escaped as before, each key in upper-case hexadecimal, and no line lost, split or
// reordered where one block ends and the next begins, with or without a limit.
TEST_F(CliSearch, LinesOfEveryKindOfNameComeWholeAndInOrderAcrossBlocks)
{
    const QString odd[] = {
        QStringLiteral("back\\slash"),   QStringLiteral("tab\there"),      QStringLiteral("del\x7f"),
        QStringLiteral("caf\u00e9.txt"), QStringLiteral("\u0085next"),     QStringLiteral("caf") + QChar(0xF7E9),
        QStringLiteral("\u65e5\u672c"),  QStringLiteral("\U0001F600.png"), QStringLiteral("con\x01"),
    };
    // Matches odd by position. Printable characters come out as UTF-8, control characters as
    // escapes, and a backslash is doubled so that a name containing one cannot look like an
    // escape. The character F7E9 is printed as the single byte \xe9, unlike a real e with an acute
    // accent.
    const QByteArray oddLines[] = {
        "back\\\\slash",
        "tab\\there",
        "del\\x7f",
        "caf\xc3\xa9.txt",
        "\\u0085next",
        "caf\\xe9",
        "\xe6\x97\xa5\xe6\x9c\xac",
        "\xf0\x9f\x98\x80.png",
        "con\\x01",
    };
    constexpr int kBulk = 14000; // several blocks of lines
    const QString big = dir.filePath(QStringLiteral("lines.vdb"));
    ASSERT_TRUE(test::writeCatalogue(big, [&](test::CatalogueWriter &w) {
        // The name contains a real backslash followed by x, then a control character. Only the
        // control character becomes an escape; the backslash is doubled.
        if (!w.volume(1, QStringLiteral("Disk\\x\u0085"), 3, QStringLiteral("C")))
            return false;
        const qint32 folder = w.entry(1, 0, QStringLiteral("Odd\tDir"), true);
        for (const QString &name : odd) {
            if (!w.entry(1, folder, name, false))
                return false;
        }
        for (int k = 0; k < kBulk; ++k) {
            if (!w.entry(1, 0, QStringLiteral("f%1.txt").arg(k), false))
                return false;
        }
        // The expected keys below count on IDs that start at 1 in a new catalogue, so any other
        // numbering fails here and not as thousands of wrong lines.
        return folder == 1;
    }));
    const QByteArray volume = "\tDisk\\\\x\\u0085\t";
    QByteArray expected = "Odd\\tDir\tc:\\\\" + volume + "D1\n";
    // The folder takes ID 1 and the nine odd names 2 to 10, so f0.txt has ID 11 and the key LB.
    const qint32 firstBulk = 2 + qint32(std::size(odd));
    // The bulk files come before the odd ones although their IDs are higher, because they lie in
    // the root, which sorts ahead of the folder.
    for (int k = 0; k < kBulk; ++k)
        expected += "f" + QByteArray::number(k) + ".txt\tc:\\\\" + volume + "L"
                    + QByteArray::number(firstBulk + k, 16).toUpper() + "\n";
    for (qsizetype k = 0; k < qsizetype(std::size(odd)); ++k)
        expected += oddLines[k] + "\tc:\\\\odd\\tdir" + volume + "L" + QByteArray::number(2 + k, 16).toUpper() + "\n";

    // Compares the output undivided, so that a missing line end or an extra blank line counts as a
    // difference; cli would hide both.
    const auto run = [](const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral(KORVANE_CLI_PATH), QStringList{QStringLiteral("search")} + args);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput().toStdString();
    };
    // A limit of 0 means no limit: 1 folder, 14000 bulk files and 9 odd names, 14010 lines in all.
    EXPECT_EQ(run({big, QStringLiteral("*"), QStringLiteral("--limit"), QStringLiteral("0")}), expected.toStdString());
    // The first 9999 lines are the folder and f0.txt to f9997.txt, so the expected text ends just
    // before f9998.txt.
    const qsizetype cut = expected.indexOf("f9998.txt");
    EXPECT_EQ(run({big, QStringLiteral("*"), QStringLiteral("--limit"), QStringLiteral("9999")}),
              expected.first(cut).toStdString());

    // With --also, each line ends with the catalogue it came from, escaped too.
    const QString other = dir.filePath(QStringLiteral("o\tther.vdb"));
    ASSERT_TRUE(test::writeCatalogue(other, [](test::CatalogueWriter &w) {
        return w.volume(7, QStringLiteral("Other"), 3, QStringLiteral("D"))
               && w.entry(7, 0, QStringLiteral("cafe.txt"), false) != 0;
    }));
    const QByteArray otherName = other.toUtf8().replace("\t", "\\t");
    // The accented name is the fourth in odd and has ID 5; the one with the raw byte is the sixth
    // and has ID 7. The main catalogue's lines come first.
    const QByteArray also = "caf\xc3\xa9.txt\tc:\\\\odd\\tdir" + volume + "L5\t" + big.toUtf8() + "\n"
                            + "caf\\xe9\tc:\\\\odd\\tdir" + volume + "L7\t" + big.toUtf8() + "\n"
                            + "cafe.txt\td:\\\\\tOther\tL1\t" + otherName + "\n";
    EXPECT_EQ(run({big, QStringLiteral("caf*"), QStringLiteral("--also"), other}), also.toStdString());
}

// Searches only read: while other readers hold the catalogue (a second search, another
// program reading it) a search runs, and writes the same saved index as one that held the
// file alone; a catalogue in use by the window is refused as before. Large enough for the
// index to be read on several connections.
TEST_F(CliSearch, SharesTheCatalogueWithReadersButNotWithTheWindow)
{
    const QString big = dir.filePath(QStringLiteral("big.vdb"));
    ASSERT_TRUE(test::writeCatalogue(big, [](test::CatalogueWriter &w) {
        if (!w.volume(1, QStringLiteral("Disk"), 3, QStringLiteral("C")))
            return false;
        qint32 folder = 0;
        for (int k = 0; k < 70000; ++k) {
            // A new folder for every 20 files, 3500 in all. The first is made at k = 0, so each
            // file has a folder to go into, and an ID of 0 means the write failed.
            if (k % 20 == 0 && !(folder = w.entry(1, 0, QStringLiteral("d%1").arg(k), true)))
                return false;
            if (!w.entry(1, folder, QStringLiteral("f%1.txt").arg(k), false))
                return false;
        }
        return true;
    }));
    const QString companion = search::NameIndex::companionPath(big);
    // The saved index of a search that held the file alone.
    {
        auto alone = db::Database::open(big);
        ASSERT_TRUE(alone);
        search::NameIndexCache cache;
        ASSERT_TRUE(cache.indexFor(*alone));
    }
    const QByteArray expected = bytesOf(companion);
    ASSERT_FALSE(expected.isEmpty());
    // Without this the searches below would find an index already there, and the comparison would
    // say nothing about the one they write.
    ASSERT_TRUE(QFile::remove(companion));

    {
        const auto reader = db::Database::openReadOnly(big);
        ASSERT_TRUE(reader);
        // Both are started before either is waited for, so that they can overlap while reader
        // keeps the catalogue open.
        QProcess runs[2];
        for (QProcess &p : runs)
            p.start(QStringLiteral(KORVANE_CLI_PATH), {QStringLiteral("search"), big, QStringLiteral("f1234*")});
        QList<QByteArray> outputs;
        for (QProcess &p : runs) {
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
            outputs << p.readAllStandardOutput();
        }
        // f1234.txt and f12340.txt to f12349.txt make 11.
        EXPECT_EQ(outputs[0].count('\n'), 11);
        EXPECT_EQ(outputs[1], outputs[0]);
    }
    EXPECT_EQ(bytesOf(companion), expected);

    // Removed once more, so that the last check can show that a refused search writes no index.
    ASSERT_TRUE(QFile::remove(companion));
    const auto window = db::Database::open(big);
    ASSERT_TRUE(window);
    const CliRun r = cli({big, QStringLiteral("f1234*")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_EQ(r.err.trimmed(),
              LoadText(1318) + QStringLiteral(" : ") + big + QStringLiteral(" (in use by another program)"));
    EXPECT_FALSE(QFile::exists(companion));
}

// What another user may plant at the saved index's path in a shared folder: the search
// answers from the catalogue, says why it left the file alone, and follows or waits on nothing.
TEST_F(CliSearch, LeavesALinkOrAFifoAtTheSavedIndexAlone)
{
    const QString companion = search::NameIndex::companionPath(path);
    const QByteArray where = QFile::encodeName(companion);
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    const QByteArray precious("precious\n");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(precious), precious.size());
    }
    // Each case plants something at the companion path and gives the file type that must still be
    // there afterwards, with the text that explains why it was left alone.
    const struct {
        const char *what;
        std::function<bool()> plant;
        unsigned kind;
        int reason;
    } cases[] = {
        {"link", [&] { return QFile::link(victim, companion); }, S_IFLNK, text::NameIndexIsLink},
        {"fifo", [&] { return ::mkfifo(where.constData(), 0600) == 0; }, S_IFIFO, text::NameIndexNotRegular},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case planted. For a link this removes the link and not the file
        // it points to.
        QFile::remove(companion);
        ASSERT_TRUE(c.plant());
        // The second run shows that the first neither replaced the planted file nor changed the
        // answer.
        for (int run = 0; run < 2; ++run) {
            const CliRun r = cli({path, QStringLiteral("*")});
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_EQ(r.lines.size(), 7);
            EXPECT_TRUE(r.err.contains(LoadText(c.reason))) << r.err.toStdString();
        }
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and report the regular file behind
        // it.
        ASSERT_EQ(::lstat(where.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
    }
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Had the index been written through the link, it would have replaced this text.
    EXPECT_EQ(f.readAll(), precious);
}

} // namespace
