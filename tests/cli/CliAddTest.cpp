// korvane-cli add, run as a user would: settings of its own that map a letter to a fixture
// folder, then interrupted and killed mid-scan.
#include "tests/support/ScanFixture.h"

#include "core/db/Database.h"
#include "core/db/VolumeRecord.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace korvane;
using namespace korvane::test;

namespace {

// korvane-cli with a settings folder of its own, the letter K mapped to a fixture tree.
class CliAddTest : public ::testing::Test {
protected:
    // Each test gets a new folder, an empty catalogue and its own settings. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("cat.vdb");
        ASSERT_TRUE(db::CreateDatabaseFile(path));
        root = QFile::encodeName(dir.filePath("disk"));
        makeFolder(root);
        QDir().mkpath(dir.filePath("config/Korvane"));
        QFile ini(dir.filePath("config/Korvane/Korvane.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // K has a fixed label and serial, so the volume number and the default description are
        // known in advance. Z points to a folder that is not created, for the case of a drive that
        // is not ready. The file is written out when the object goes out of scope, before a test
        // starts the program.
        ini.write("[Drives]\nK=" + root + "\nKLabel=FIXTURE\nKSerial=A1B2C3D4\nZ=" + root + "/missing\n");
    }

    // Returns void because the ASSERT macros need it. A failure in here ends only this function,
    // not its caller.
    void start(QProcess &p, const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is kept; this variable alone leads the program to the
        // settings written in SetUp instead of the user's.
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        p.setProcessEnvironment(env);
        p.start(KORVANE_CLI_PATH, args);
        ASSERT_TRUE(p.waitForStarted());
    }
    // Runs the program to its end and returns its exit code. Both output pointers may be null.
    int cli(const QStringList &args, QString *out = nullptr, QString *err = nullptr)
    {
        QProcess p;
        start(p, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        const QString e = QString::fromUtf8(p.readAllStandardError());
        if (err)
            *err = e;
        // The exit code means something only after a normal exit; -1 keeps a crash apart from the
        // codes the tests expect.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Makes folders times each empty files: 200 and 150 give 30,000 files. The number is what
    // makes a scan last long enough to be caught midway.
    void manyFiles(int folders, int each)
    {
        for (int d = 0; d < folders; ++d) {
            const QByteArray f = root + "/d" + QByteArray::number(d);
            makeFolder(f);
            for (int i = 0; i < each; ++i)
                writeFile(f + "/file" + QByteArray::number(i), "");
        }
    }
    // Waits until the child is inside its transaction (the rollback journal exists).
    bool inTransaction(QProcess &p)
    {
        // 20,000 rounds of 200 microseconds give the child at least 4 seconds. The wait is this
        // short so that little of the scan has passed when the caller sends its signal.
        for (int i = 0; i < 20000; ++i) {
            if (QFile::exists(path + "-journal"))
                return true;
            if (p.state() != QProcess::Running)
                return false;
            QThread::usleep(200);
        }
        return false;
    }
    std::unique_ptr<db::Database> open()
    {
        db::DbError e;
        auto d = db::Database::open(path, &e);
        EXPECT_TRUE(d) << e.message.toStdString();
        return d;
    }
    // Gives the first column of the first row, or -999 when there is no row, a value no count can
    // have.
    qint64 scalar(db::Database &d, const QString &sql)
    {
        db::Statement st = d.connection().prepare(sql);
        return st.next() ? st.int64(0) : -999;
    }

    QTemporaryDir dir;
    QString path;
    // Kept as encoded bytes because it is joined with names for file system calls and with the
    // text of the settings file.
    QByteArray root;
};

} // namespace

TEST_F(CliAddTest, RecordsReplacesAndNamesTheVolume)
{
    writeFile(root + "/A.TXT", "0123456789");
    // One character over the 128 named in the warning expected below.
    writeFile(root + "/" + QByteArray(129, 'n'), "");
    QString out, err;
    // The letter is given in lower case, while the output names K:, so both spellings reach the
    // same mapping.
    ASSERT_EQ(cli({"add", path, "k", "--description", "Backup 1"}, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(out, "recorded volume A1B2C3D4 from K: (2 entries)\n");
    EXPECT_TRUE(err.contains("This file name was truncate to 128 characters")); // the warning log
    {
        // The inner block gives up this database object before the next add writes to the same
        // file.
        auto d = open();
        // The serial from the settings is the volume number. It is above the largest signed 32-bit
        // value, so it has to be cast to the negative number the catalogue uses.
        const auto v = db::ReadVolumeRecord(*d, qint32(0xA1B2C3D4));
        ASSERT_TRUE(v);
        EXPECT_EQ(v->VolName, "Backup 1");
        EXPECT_EQ(v->VolReelName, "FIXTURE");
        EXPECT_EQ(v->FileCount, 2);
    }
    // Again: the volume is replaced, and the label is the proposed description.
    ::unlink((root + "/A.TXT").constData());
    ASSERT_EQ(cli({"add", path, "K"}), 0);
    // Hexadecimal 1a is 26, so this run records a second volume beside the first, and the table
    // ends with two rows instead of one.
    ASSERT_EQ(cli({"add", path, "K", "--id", "1a"}), 0);
    auto d = open();
    EXPECT_EQ(scalar(*d, "SELECT count(*) FROM Volumes"), 2);
    EXPECT_EQ(db::ReadVolumeRecord(*d, qint32(0xA1B2C3D4))->VolName, "FIXTURE");
    // With A.TXT gone only the long name is left. A count of 2 would mean that old records
    // survived the replacement.
    EXPECT_EQ(db::ReadVolumeRecord(*d, qint32(0xA1B2C3D4))->FileCount, 1);
    EXPECT_TRUE(db::ReadVolumeRecord(*d, 26));
}

TEST_F(CliAddTest, AFolderAddedTwiceIsOneMappingAndOneVolume)
{
    const QByteArray photos = QFile::encodeName(dir.filePath("Photos"));
    makeFolder(photos);
    writeFile(photos + "/IMG.JPG", "jpeg");
    QString out, err;
    ASSERT_EQ(cli({"add", path, QFile::decodeName(photos)}, &out, &err), 0) << err.toStdString();
    // The first letter from D: that this machine's disks leave free.
    const QRegularExpression line("^recorded volume ([0-9A-F]{8}) from ([D-Z]): \\((\\d+) entries\\)\n$");
    // Capture 1 is the volume number, 2 the letter and 3 the number of entries.
    const QRegularExpressionMatch first = line.match(out);
    ASSERT_TRUE(first.hasMatch()) << out.toStdString();
    EXPECT_EQ(first.captured(3), "1");
    writeFile(photos + "/MORE.JPG", "jpeg");
    // The same folder with a slash at its end has to find the mapping made by the first run. The
    // added file raises the count to 2, which shows that the folder was scanned again.
    ASSERT_EQ(cli({"add", path, QFile::decodeName(photos) + "/"}, &out, &err), 0) << err.toStdString();
    const QRegularExpressionMatch second = line.match(out);
    ASSERT_TRUE(second.hasMatch()) << out.toStdString();
    EXPECT_EQ(second.captured(1), first.captured(1)); // the same volume, replaced
    EXPECT_EQ(second.captured(2), first.captured(2));
    EXPECT_EQ(second.captured(3), "2");
    const QString letter = first.captured(2);

    auto d = open();
    EXPECT_EQ(scalar(*d, "SELECT count(*) FROM Volumes"), 1);
    EXPECT_EQ(
        scalar(*d, "SELECT count(*) FROM Volumes WHERE VolReelName = 'Photos' AND VolLetterDrive = '" + letter + "'"),
        1);
    QFile ini(dir.filePath("config/Korvane/Korvane.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray settings = ini.readAll();
    // The line break in the pattern ties the match to the whole value, so a longer path that
    // begins with this one is not counted.
    EXPECT_EQ(settings.count("=" + photos + "\n"), 1) << settings.toStdString(); // one mapping
    EXPECT_TRUE(settings.contains(letter.toUtf8() + "Label=Photos")) << settings.toStdString();
}

TEST_F(CliAddTest, ErrorsAndUsage)
{
    struct Case {
        QStringList args;
        int code;
    };
    // Code 2 stands for a wrong command line and 1 for a command that failed. The rows with x.vdb
    // expect 2 although this test creates no such file, so the arguments have to be judged before
    // the catalogue is opened.
    const Case cases[] = {
        {{"add", "only-one"}, 2},
        {{"add", "x.vdb", "KK"}, 2}, // neither a letter nor a folder
        {{"add", "x.vdb", "K", "--id", "nothex"}, 2},
        {{"add", "x.vdb", "K", "--description", QString(51, 'd')}, 2},
        {{"add", "x.vdb", "K", "--bogus"}, 2},
        {{"add", "no-such-file.vdb", "K"}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cli(c.args), c.code) << c.args.join(' ').toStdString();
    QString err;
    // Z is a well-formed letter with a mapping, so this is a failure of the command and not a
    // usage error.
    EXPECT_EQ(cli({"add", path, "Z"}, nullptr, &err), 1);
    EXPECT_TRUE(err.contains("the disk (Z:) isn't ready !")) << err.toStdString();
}

TEST_F(CliAddTest, InterruptRollsBackAndExits130)
{
    writeFile(root + "/keep", "");
    // A committed state with one file, to which the interrupted run has to return.
    ASSERT_EQ(cli({"add", path, "K"}), 0);
    manyFiles(200, 150);
    QProcess p;
    start(p, {"add", path, "K"});
    // A signal sent before the transaction began would leave nothing to roll back, and the checks
    // below would pass without proving anything.
    ASSERT_TRUE(inTransaction(p)) << "the scan ended before it could be interrupted";
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    // 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardError().toStdString();
    auto d = open();
    EXPECT_EQ(db::ReadVolumeRecord(*d, qint32(0xA1B2C3D4))->FileCount, 1); // the old records are back
    // Counts the rows of the whole table, so entries left over from the interrupted scan would
    // show even if the volume record were right.
    EXPECT_EQ(scalar(*d, "SELECT count(*) FROM Fichiers"), 1);
}

TEST_F(CliAddTest, KilledMidScanLeavesACatalogueThatOpensAndChecks)
{
    manyFiles(400, 150); // long enough that the kill lands inside the scan on a fast machine
    QProcess p;
    start(p, {"add", path, "K"});
    ASSERT_TRUE(inTransaction(p)) << "the scan ended before it could be killed";
    QThread::msleep(30); // well into the inserts
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(30000));
    // SIGKILL cannot be caught, so the program had no chance to clean up, and the recovery rests
    // on the journal alone.
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    auto d = open(); // the journal is rolled back on open
    ASSERT_TRUE(d);
    db::Statement check = d->connection().prepare("PRAGMA integrity_check");
    // SQLite answers with the single row "ok" when it finds no damage, and otherwise with rows
    // that describe it.
    ASSERT_TRUE(check.next());
    EXPECT_EQ(check.text(0), "ok");
    // Nothing was committed before the kill in this test, so going back means empty tables.
    EXPECT_EQ(scalar(*d, "SELECT count(*) FROM Volumes"), 0);
    EXPECT_EQ(scalar(*d, "SELECT count(*) FROM Fichiers"), 0);
    // The rollback has to bring back the table's indexes as well as its rows.
    EXPECT_EQ(d->connection().indexes("Fichiers").size(), 5);
}
