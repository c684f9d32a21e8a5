// korvane-cli watch, run as a script would: a mount table file of the test's own stands for
// the kernel's (KORVANE_MOUNT_TABLE), and settings of its own say what the disks are called.
#include "tests/support/CatalogueBuilder.h"

#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace korvane;
using namespace korvane::test;

namespace {

const QByteArray kRoot = "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
                         "30 28 0:30 / /run rw - tmpfs tmpfs rw\n";

class CliWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("cat.vdb");
        ASSERT_TRUE(writeCatalogue(
            path, [](CatalogueWriter &w) { return w.volume(0x5EED0001, "Photos\t2024", 2, "D", 1000, 10, "PHOTOS"); }));
        QDir().mkpath(dir.filePath("config/Korvane"));
        QFile ini(dir.filePath("config/Korvane/Korvane.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // What the disks given D: and E: are called; the test's devices cannot be read.
        ini.write("[Drives]\nDLabel=PHOTOS\nDSerial=5EED0001\nELabel=NEW\nESerial=42\n");
        QDir().mkpath(dir.filePath("media/photos"));
        QDir().mkpath(dir.filePath("media/new"));
        mounts(kRoot);
    }
    void mounts(const QByteArray &text)
    {
        QSaveFile f(dir.filePath("mountinfo"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        ASSERT_TRUE(f.commit());
    }
    QByteArray disk(int id, const char *folder, const char *source)
    {
        return QByteArray::number(id) + " 28 8:" + QByteArray::number(id) + " / "
               + QFile::encodeName(dir.filePath(folder)) + " rw - vfat " + source + " rw\n";
    }
    // The next line of standard output, "" after 20 s without one.
    static QString line(QProcess &p)
    {
        for (int i = 0; i < 200 && !p.canReadLine(); ++i)
            p.waitForReadyRead(100);
        return QString::fromUtf8(p.readLine());
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(CliWatchTest, PrintsEachDiskThatComesAndGoesUntilInterrupted)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("KORVANE_MOUNT_TABLE", dir.filePath("mountinfo"));
    p.setProcessEnvironment(env);
    p.start(KORVANE_CLI_PATH, {"watch", path});
    ASSERT_TRUE(p.waitForStarted());
    // It says on standard error when it watches; what is mounted then is known already.
    for (int i = 0; i < 200 && !p.readAllStandardError().contains("Ctrl+C"); ++i)
        p.waitForReadyRead(100);

    mounts(kRoot + disk(41, "media/photos", "/dev/sdb1"));
    EXPECT_EQ(line(p), "appeared\tD\tPHOTOS\t5EED0001\tyes\tPhotos\\t2024\n");
    mounts(kRoot + disk(41, "media/photos", "/dev/sdb1") + disk(42, "media/new", "/dev/sdc1"));
    EXPECT_EQ(line(p), "appeared\tE\tNEW\t00000042\tno\t\n");
    mounts(kRoot + disk(42, "media/new", "/dev/sdc1"));
    EXPECT_EQ(line(p), "disappeared\tD\tPHOTOS\t5EED0001\tyes\tPhotos\\t2024\n");

    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 130);
}

TEST_F(CliWatchTest, UsageAndACatalogueThatCannotBeOpened)
{
    struct Case {
        QStringList args;
        int code;
    };
    const Case cases[] = {{{"watch"}, 2}, {{"watch", "a.vdb", "b.vdb"}, 2}, {{"watch", "no-such.vdb"}, 1}};
    for (const Case &c : cases) {
        QProcess p;
        p.start(KORVANE_CLI_PATH, c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), c.code) << c.args.join(' ').toStdString();
    }
}
