// korvane-cli add --checksums, then verify against the disk after it changed, and the
// members of archives in the export: run as a user would, with settings of its own that map
// a letter to a fixture folder.
#include "tests/support/ArchiveFixture.h"
#include "tests/support/ScanFixture.h"

#include "core/db/Database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Runs the built command-line program as a child process and checks its exit code and the text it
// prints. SetUp makes an empty catalogue, a folder that plays the disk, and settings that map
// letter K to that folder. The tests then put files under root, record them with add through
// cli(), and read them back with verify, export or search. Each cli() call is a new process, so
// state passes between calls only through the catalogue file and the folder tree.
class CliVerifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("cat.vdb");
        ASSERT_TRUE(db::CreateDatabaseFile(path));
        root = QFile::encodeName(dir.filePath("disk"));
        makeFolder(root);
        // QFile does not create missing folders, so this has to come before the settings file is
        // opened.
        QDir().mkpath(dir.filePath("config/Korvane"));
        QFile ini(dir.filePath("config/Korvane/Korvane.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The bytes reach the disk when ini is destroyed at the end of SetUp, before a test starts
        // the program.
        ini.write("[Drives]\nK=" + root + "\nKLabel=FIXTURE\nKSerial=A1B2C3D4\n");
    }

    // Returns the exit code, or -1 after a crash, which no expected code equals. Both outputs are
    // optional.
    int cli(const QStringList &args, QString *out = nullptr, QString *err = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Replaces only this variable, so the child keeps the rest of the environment but reads
        // Korvane/Korvane.ini below the test's own config folder.
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        p.setProcessEnvironment(env);
        p.start(KORVANE_CLI_PATH, args);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cli() returns int.
        EXPECT_TRUE(p.waitForFinished(60000));
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        const QString e = QString::fromUtf8(p.readAllStandardError());
        if (err)
            *err = e;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Removed with its contents when the fixture object goes; googletest builds a new one for each
    // test, so no catalogue is shared.
    QTemporaryDir dir;
    QString path;
    QByteArray root;
};

} // namespace

TEST_F(CliVerifyTest, FindsChangedMissingNewAndResizedFiles)
{
    writeFile(root + "/same.txt", "unchanged");
    makeFolder(root + "/photos");
    writeFile(root + "/photos/rot.jpg", "ABCDEFGH");
    writeFile(root + "/photos/gone.jpg", "bye");
    writeFile(root + "/grown.log", "12");
    // The name holds a real tab, the character that also separates the output columns.
    writeFile(root + "/tab\there", "t");
    QString out, err;
    ASSERT_EQ(cli({"add", path, "K", "--checksums"}, &out, &err), 0) << err.toStdString();
    // The baseline: with nothing touched since add, verify prints nothing and exits 0, so the rows
    // below come from the edits.
    ASSERT_EQ(cli({"verify", path, "K"}, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(out, "");

    writeFile(root + "/photos/rot.jpg", "ABCDEFGX", 1); // same size, same-looking file, other bytes
    ::unlink((root + "/photos/gone.jpg").constData());
    writeFile(root + "/photos/new.jpg", "hello");
    writeFile(root + "/grown.log", "12345");
    writeFile(root + "/tab\there", "T");
    EXPECT_EQ(cli({"verify", path, "K"}, &out, &err), 1) << err.toStdString();
    // Columns are status, path, recorded size and present size; a missing file has no present size
    // and a new one no recorded size. Rows are in path order, same.txt is absent, and the tab in
    // the name is printed as a backslash and t.
    EXPECT_EQ(out, "size\tgrown.log\t2\t5\n"
                   "missing\tphotos/gone.jpg\t3\t\n"
                   "new\tphotos/new.jpg\t\t5\n"
                   "changed\tphotos/rot.jpg\t8\t8\n"
                   "changed\ttab\\there\t1\t1\n");

    EXPECT_EQ(cli({"verify", path, "K", "--json"}, &out, &err), 1);
    EXPECT_EQ(out.split('\n').first(), R"({"status":"size","path":"grown.log","recorded":2,"size":5})");
    EXPECT_TRUE(out.contains(R"({"status":"missing","path":"photos/gone.jpg","recorded":3,"size":null})"))
        << out.toStdString();
}

TEST_F(CliVerifyTest, RefusesWhatItCannotCompare)
{
    struct Case {
        QStringList args;
        int code;
    };
    // Code 2 is for a malformed command line, 1 for a valid one that fails. The test makes no
    // x.vdb, so 2 there shows that arguments are judged before the file.
    const Case cases[] = {
        {{"verify", "only-one"}, 2},
        {{"verify", "x.vdb", "KK"}, 2},
        {{"verify", "x.vdb", "K", "--id", "nothex"}, 2},
        {{"verify", "no-such-file.vdb", "K"}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cli(c.args), c.code) << c.args.join(' ').toStdString();
    QString err;
    EXPECT_EQ(cli({"verify", path, "K"}, nullptr, &err), 1); // no volume recorded yet
    EXPECT_TRUE(err.contains("no volume")) << err.toStdString();
}

TEST_F(CliVerifyTest, ExportListsMembersUnderTheirArchiveOnlyWhenAsked)
{
    writeFile(root + "/pack.zip", makeArchive("zip", "", {{"docs", {}, true}, {"docs/readme.txt", "hello"}}));
    writeFile(root + "/after.txt", "a");
    QString out, err;
    ASSERT_EQ(cli({"add", path, "K", "--archives"}, &out, &err), 0) << err.toStdString();
    ASSERT_EQ(cli({"export", path, "-", "--archives"}, &out, &err), 0) << err.toStdString();
    const QStringList lines = out.split('\n');
    // Index of the first line for a name, or -1. The added space keeps "pack.zip" from matching
    // "pack.zip/docs".
    const auto at = [&](const QString &name) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(name + ' '))
                return i;
        return -1;
    };
    const int archive = at("pack.zip");
    ASSERT_GE(archive, 0) << out.toStdString();
    EXPECT_EQ(at("pack.zip/docs"), archive + 1);
    EXPECT_EQ(at("pack.zip/docs/readme.txt"), archive + 2);
    EXPECT_GE(at("after.txt"), 0);

    ASSERT_EQ(cli({"export", path, "-"}, &out, &err), 0);
    EXPECT_FALSE(out.contains("pack.zip/")); // without the option the text is as it always was
}

TEST_F(CliVerifyTest, SearchFindsMembersInsideTheirArchive)
{
    makeFolder(root + "/Photos");
    // The zip has no entry of its own for 2019, and the mixed case in Photos/Trip.zip comes back
    // in lower case in the results below.
    writeFile(root + "/Photos/Trip.zip", makeArchive("zip", "", {{"2019/beach.jpg", "b"}, {"top.jpg", "t"}}));
    writeFile(root + "/Photos/other.png", "o");
    QString out, err;
    ASSERT_EQ(cli({"add", path, "K", "--archives"}, &out, &err), 0) << err.toStdString();
    ASSERT_EQ(cli({"search", path, "*.jpg"}, &out, &err), 0) << err.toStdString();
    // Without SkipEmptyParts the final newline would add an empty third item and the comparison
    // would fail.
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    for (QString &l : lines)
        l = l.section('\t', 0, 1); // name and folder
    // Escaped as every output is: a backslash is written twice.
    EXPECT_EQ(lines, (QStringList{"beach.jpg\t"
                                  R"(k:\\photos\\trip.zip/2019)",
                                  "top.jpg\t"
                                  R"(k:\\photos\\trip.zip)"}));
    ASSERT_EQ(cli({"search", path, "*.png"}, &out, &err), 0);
    EXPECT_EQ(out.count('\n'), 1); // the archive's members add nothing to other searches
}
