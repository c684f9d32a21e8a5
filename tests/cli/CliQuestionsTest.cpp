// korvane-cli search with criteria, duplicates and single, over one catalogue and with
// others beside it, run as a user would.
#include "tests/support/CopiesFixture.h"

#include "core/db/Database.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvane;
using test::MB;

// Runs the search, duplicates and single commands on small catalogues and compares whole output
// lines, including their order. The fixture writes two catalogues for each test and keeps the IDs
// given to the files, from which the expected keys are built. Most runs read the first catalogue
// alone; the last test adds the second with --also, and then each line ends with the path of its
// catalogue. Results are expected on standard output, while summaries and warnings go to standard
// error. PrintTo lets googletest show a QString as text when a comparison fails.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct CliRun {
    int code;
    QStringList lines;
    QString err;
};

// Empty parts are dropped, so a run without output gives an empty list and not a list holding one
// empty string.
CliRun cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KORVANE_CLI_PATH), args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
            QString::fromUtf8(p.readAllStandardError())};
}

// The key of a file is L and its ID in upper-case hexadecimal: 26 gives L1A. Folders have keys
// that start with D, which the tests write out.
QString key(qint32 ficId) { return QStringLiteral("L%1").arg(ficId, 0, 16).toUpper(); }

// googletest builds a new fixture for each test, so each has its own folder and catalogues,
// removed with dir at the end.
class CliQuestions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("copies.vdb"));
        ASSERT_TRUE(test::writeCopiesCatalogue(path, &ids));
        // Another catalogue: a volume whose description needs escaping, with a copy of notes.txt.
        other = dir.filePath(QStringLiteral("other.vdb"));
        ASSERT_TRUE(test::writeCatalogue(other, [&](test::CatalogueWriter &w) {
            // An ID of 0 means that the entry was not written, so a failure of either call makes
            // the lambda return false and SetUp stop. The name is in capitals and the size equals
            // that of notes.txt, to show that copies are matched whatever the case.
            otherNotes = w.volume(0x40, QStringLiteral("Ext\tdisk"), 3, QStringLiteral("F"))
                             ? w.entry(0x40, 0, QStringLiteral("NOTES.TXT"), false, 2048)
                             : 0;
            return otherNotes != 0;
        }));
    }
    QTemporaryDir dir;
    QString path, other;
    test::CopiesFixtureIds ids;
    qint32 otherNotes = 0;
};

TEST_F(CliQuestions, SearchTakesSizeDateAndKindCriteria)
{
    const struct {
        QStringList options;
        QStringList lines;
    } cases[] = {
        {{"--min-size", "1GB"},
         {"big.iso\tc:\\\\\tMain\t" + key(ids.mainBig), "big.iso\te:\\\\\tSpare\t" + key(ids.spareBig)}},
        {{"--max-size", "2KB", "--type", "f"}, {"notes.txt\tc:\\\\photos\tMain\t" + key(ids.mainNotes)}},
        {{"--type", "d"}, {"old\td:\\\\\tBackup\tD8", "Photos\tc:\\\\\tMain\tD1"}},
        {{"--newer", "2022-02-03"}, {"big.iso\te:\\\\\tSpare\t" + key(ids.spareBig)}},
        {{"--older", "2019-12-31", "--min-size", "1"}, {"notes.txt\tc:\\\\photos\tMain\t" + key(ids.mainNotes)}},
        {{"--min-size", "600 MB", "--max-size", "0.7GB", "--limit", "1"},
         {"Movie.mkv\td:\\\\old\tBackup\t" + key(ids.backupMovie)}},
    };
    for (const auto &c : cases) {
        // In the last case three copies of the film have the right size, and --limit 1 keeps the
        // one on Backup, which comes before Main in search order.
        const CliRun r = cli(QStringList{"search", path, "*"} + c.options);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.lines, c.lines) << c.options.join(u' ').toStdString();
    }
    // An unknown unit, a thirteenth month, an unknown kind and a negative size are all refused as
    // usage errors, before any line is printed.
    for (const QStringList &bad : {QStringList{"--min-size", "5 XB"}, QStringList{"--newer", "2020-13-01"},
                                   QStringList{"--type", "x"}, QStringList{"--max-size", "-3"}}) {
        const CliRun r = cli(QStringList{"search", path, "*"} + bad);
        EXPECT_EQ(r.code, 2) << bad.join(u' ').toStdString();
        EXPECT_TRUE(r.lines.isEmpty());
    }
}

TEST_F(CliQuestions, DuplicatesListsEachCopyByGroupWithHowFilesWereCompared)
{
    CliRun r = cli({"duplicates", path});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // How the files were compared is told on standard error, which leaves standard output to the
    // rows.
    EXPECT_TRUE(r.err.contains(QStringLiteral("name and size"))) << r.err.toStdString();
    const QString big = QString::number(5120 * MB), movie = QString::number(700 * MB), trip = QString::number(5 * MB);
    // Groups are numbered from the largest file size down: 5120, 700, then 5 MB. Names that differ
    // in case share a group, each row keeping its own spelling. notes.txt is missing because this
    // catalogue has one copy of it.
    EXPECT_EQ(r.lines, (QStringList{
                           "1\t" + big + "\tbig.iso\tc:\\\\\tMain\t" + key(ids.mainBig),
                           "1\t" + big + "\tbig.iso\te:\\\\\tSpare\t" + key(ids.spareBig),
                           "2\t" + movie + "\tMovie.mkv\tc:\\\\\tMain\t" + key(ids.mainMovie),
                           "2\t" + movie + "\tMovie.mkv\td:\\\\old\tBackup\t" + key(ids.backupMovie),
                           "2\t" + movie + "\tMOVIE.MKV\te:\\\\\tSpare\t" + key(ids.spareMovie),
                           "3\t" + trip + "\tTrip.JPG\tc:\\\\photos\tMain\t" + key(ids.mainTrip),
                           "3\t" + trip + "\ttrip.jpg\td:\\\\old\tBackup\t" + key(ids.backupTrip),
                       }));
    // Volume numbers are hexadecimal. Without the spare disk, volume 30, big.iso has one copy left
    // and is no duplicate; the photo is under 10 MB. That leaves the two copies of the film.
    r = cli({"duplicates", path, "--volume", "10", "--volume", "20", "--min-size", "10MB"});
    EXPECT_EQ(r.lines.size(), 2);
    EXPECT_TRUE(r.lines.value(1).endsWith(key(ids.backupMovie)));
    r = cli({"duplicates", path, "--min-size", "1GB", "--json"});
    // Fatal, because the next line indexes the list.
    ASSERT_EQ(r.lines.size(), 2);
    // One JSON object for each copy. The folder is escaped once, by JSON, and not a second time as
    // in the tabbed output.
    EXPECT_EQ(r.lines[0], QStringLiteral("{\"group\":1,\"grouping\":\"name and size\",\"size\":%1,\"name\":\"big.iso\","
                                         "\"folder\":\"c:\\\\\",\"volume\":\"Main\",\"key\":\"%2\"}")
                              .arg(big, key(ids.mainBig)));
    EXPECT_EQ(cli({"duplicates", path, "--volume", "zz"}).code, 2);
    EXPECT_EQ(cli({"duplicates", path, "--min-size", "big"}).code, 2);
}

TEST_F(CliQuestions, SingleListsWhatOnlyTheVolumeHoldsLargestFirst)
{
    CliRun r = cli({"single", path, "--volume", "10"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.lines, (QStringList{QString::number(4 * MB) + "\tnodate.bin\tc:\\\\\tMain\t" + key(ids.mainNoDate),
                                    QString::number(2 * MB) + "\tunique.doc\tc:\\\\\tMain\t" + key(ids.mainUnique),
                                    "2048\tnotes.txt\tc:\\\\photos\tMain\t" + key(ids.mainNotes)}));
    // The total is that of the three rows above: 4 MB, 2 MB and 2048 bytes.
    EXPECT_TRUE(r.err.contains(QStringLiteral("3 files, %1 bytes").arg(6 * MB + 2048))) << r.err.toStdString();

    // Only the spare disk counts as a backup: the trip photo is then at risk too.
    r = cli({"single", path, "--volume", "10", "--against", "30", "--min-size", "3MB"});
    EXPECT_EQ(r.lines, (QStringList{QString::number(5 * MB) + "\tTrip.JPG\tc:\\\\photos\tMain\t" + key(ids.mainTrip),
                                    QString::number(4 * MB) + "\tnodate.bin\tc:\\\\\tMain\t" + key(ids.mainNoDate)}));
    // single needs exactly one --volume. 99 is a valid number for a volume the catalogue does not
    // have, so that call fails with 1 and not 2.
    EXPECT_EQ(cli({"single", path}).code, 2);
    EXPECT_EQ(cli({"single", path, "--volume", "10", "--volume", "20"}).code, 2);
    r = cli({"single", path, "--volume", "99"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.lines.isEmpty());
}

TEST_F(CliQuestions, OtherCataloguesAreReadOnlyAndNameTheirResults)
{
    CliRun r = cli({"single", path, "--volume", "10", "--also", other, "--max-size", "1"});
    EXPECT_EQ(r.code, 2); // single takes no --max-size
    r = cli({"single", path, "--volume", "10", "--also", other});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.lines.size(), 2); // notes.txt has a copy in the other catalogue
    EXPECT_TRUE(r.lines.value(0).endsWith(u'\t' + path)) << r.lines.value(0).toStdString();

    r = cli({"duplicates", path, "--min-size", "2KB", "--max-size", "2KB"});
    EXPECT_EQ(r.code, 2);
    // The volume filter applies across both catalogues: 10 is in the first and 40 in the other. Of
    // the files on these two volumes, notes.txt alone has a copy.
    r = cli({"duplicates", path, "--also", other, "--min-size", "0", "--volume", "10", "--volume", "40"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.lines, (QStringList{"1\t2048\tnotes.txt\tc:\\\\photos\tMain\t" + key(ids.mainNotes) + u'\t' + path,
                                    "1\t2048\tNOTES.TXT\tf:\\\\\tExt\\tdisk\t" + key(otherNotes) + u'\t' + other}));

    r = cli({"search", path, "notes*", "--also", other});
    EXPECT_EQ(r.lines, (QStringList{"notes.txt\tc:\\\\photos\tMain\t" + key(ids.mainNotes) + u'\t' + path,
                                    "NOTES.TXT\tf:\\\\\tExt\\tdisk\t" + key(otherNotes) + u'\t' + other}));

    // A catalogue another program has open for writing is reported and left out; the rest runs.
    db::DbError e;
    // Held by this process and therefore closed to the command, which is another one.
    auto holder = db::Database::open(other, &e);
    ASSERT_TRUE(holder) << e.message.toStdString();
    r = cli({"search", path, "notes*", "--also", other});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.lines.size(), 1);
    EXPECT_TRUE(r.err.contains(other)) << r.err.toStdString();
    holder.reset();
    // Naming the main catalogue again must not list its files twice, nor make each a copy of
    // itself.
    r = cli({"search", path, "notes*", "--also", path});
    EXPECT_EQ(r.lines.size(), 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("left out"))) << r.err.toStdString();
}

} // namespace
