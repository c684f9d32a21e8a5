// ExportOutput: what an export may write into, and what it leaves when it does not finish.
#include "core/export/ExportOutput.h"

#include "core/common/Texts.h"
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/FileProbes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using test::contents;
using test::kindOf;
using test::put;
using namespace korvane::exporting;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The names in `dir`, hidden ones too: nothing may be left behind.
QStringList namesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class ExportOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        catalogue = dir.path() + "/c.vdb";
        database = test::createCatalogue(catalogue);
        ASSERT_TRUE(database);
        original = contents(catalogue);
    }
    QTemporaryDir dir;
    QString catalogue;
    QByteArray original;
    std::unique_ptr<db::Database> database;
};

} // namespace

TEST_F(ExportOutputTest, TheCatalogueAndItsCompanionsAreRefusedHoweverNamed)
{
    ASSERT_TRUE(put(catalogue + "-names", "index"));
    ASSERT_TRUE(QFile::link(catalogue, dir.path() + "/link.vdb"));
    ASSERT_EQ(::link(QFile::encodeName(catalogue).constData(), QFile::encodeName(dir.path() + "/hard.vdb").constData()),
              0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    const QString refused[] = {
        catalogue,
        dir.path() + "/sub/../c.vdb",
        dir.path() + "/link.vdb",
        dir.path() + "/hard.vdb",
        catalogue + "-names",   // there
        catalogue + "-journal", // not there yet: the engine would take it for its own
        catalogue + "-wal",
        catalogue + "-shm",
    };
    for (const QString &path : refused) {
        SCOPED_TRACE(path.toStdString());
        QString why;
        EXPECT_FALSE(ExportOutput::open(path, database.get(), &why));
        EXPECT_EQ(why, LoadText(text::ExportRefusedCatalogue).arg(path));
    }
    EXPECT_EQ(contents(catalogue), original);
    EXPECT_EQ(contents(catalogue + "-names"), "index");
    EXPECT_FALSE(QFileInfo::exists(catalogue + "-journal"));
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"c.vdb", "c.vdb-names", "hard.vdb", "link.vdb", "sub"}));
    // A name that only begins like a companion's is an ordinary file.
    EXPECT_TRUE(ExportOutput::open(dir.path() + "/c.vdb-x", database.get()));
}

TEST_F(ExportOutputTest, ARegularFileIsReplacedOnlyWhenTheExportFinishes)
{
    const QString path = dir.path() + "/out.txt";
    ASSERT_TRUE(put(path, "previous"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    {
        // Destroyed without finish (a failed export): the old file stays, nothing is left beside it.
        auto out = ExportOutput::open(path, database.get());
        ASSERT_TRUE(out);
        EXPECT_EQ(out->device().write("half"), 4);
    }
    EXPECT_EQ(contents(path), "previous");
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"c.vdb", "out.txt"}));

    auto out = ExportOutput::open(path, database.get());
    ASSERT_TRUE(out);
    out->device().write("new text");
    EXPECT_EQ(contents(path), "previous"); // not before finish: a cancel is complete only then
    QString why;
    ASSERT_TRUE(out->finish(&why)) << why.toStdString();
    EXPECT_EQ(contents(path), "new text");
    EXPECT_EQ(modeOf(path), 0600u); // the replaced file's permissions
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"c.vdb", "out.txt"}));
}

TEST_F(ExportOutputTest, ALinkIsFollowedAndStays)
{
    const QString file = dir.path() + "/real.txt", link = dir.path() + "/link.txt";
    ASSERT_TRUE(put(file, "old"));
    ASSERT_TRUE(QFile::link(file, link));
    auto out = ExportOutput::open(link, database.get());
    ASSERT_TRUE(out);
    out->device().write("through the link");
    ASSERT_TRUE(out->finish());
    EXPECT_EQ(kindOf(link), mode_t(S_IFLNK));
    EXPECT_EQ(contents(file), "through the link");

    // A link to nothing is refused and left as it is.
    const QString dangling = dir.path() + "/dangling.txt";
    ASSERT_TRUE(QFile::link(dir.path() + "/nowhere/x", dangling));
    QString why;
    EXPECT_FALSE(ExportOutput::open(dangling, database.get(), &why));
    EXPECT_EQ(why, LoadText(text::ExportRefusedDanglingLink).arg(dangling));
    EXPECT_EQ(kindOf(dangling), mode_t(S_IFLNK));
}

TEST_F(ExportOutputTest, DevicesAndPipesAreWrittenInPlace)
{
    QTemporaryDir devices;
    const QString null = test::nullDevice(devices.path()), full = test::fullDevice(devices.path());
    {
        auto out = ExportOutput::open(null, database.get());
        ASSERT_TRUE(out);
        out->device().write("gone");
        EXPECT_TRUE(out->finish());
        EXPECT_EQ(kindOf(null), mode_t(S_IFCHR));
    }
    {
        // A full device fails at the write, with the system's reason.
        auto out = ExportOutput::open(full, database.get());
        ASSERT_TRUE(out);
        out->device().write(QByteArray(100000, 'x'));
        QString why;
        EXPECT_FALSE(out->finish(&why));
        EXPECT_TRUE(why.contains(qt_error_string(ENOSPC))) << why.toStdString();
        EXPECT_EQ(kindOf(full), mode_t(S_IFCHR));
    }
    const QString fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        // No reader: refused at once instead of waiting for one.
        QString why;
        EXPECT_FALSE(ExportOutput::open(fifo, database.get(), &why));
        EXPECT_EQ(why, LoadText(text::ExportRefusedPipeNoReader).arg(fifo));
        EXPECT_EQ(kindOf(fifo), mode_t(S_IFIFO));
    }
    {
        // With a reader the text goes through the pipe.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        auto out = ExportOutput::open(fifo, database.get());
        ASSERT_TRUE(out);
        out->device().write("through the pipe");
        EXPECT_TRUE(out->finish());
        char got[64] = {};
        EXPECT_EQ(::read(reader, got, sizeof got), 16);
        EXPECT_STREQ(got, "through the pipe");
        ::close(reader);
        EXPECT_EQ(kindOf(fifo), mode_t(S_IFIFO));
    }
    {
        // The reader gone, a write fails with the reason instead of ending the program.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        auto out = ExportOutput::open(fifo, database.get());
        ASSERT_TRUE(out);
        ::close(reader);
        out->device().write("nobody reads this");
        QString why;
        EXPECT_FALSE(out->finish(&why));
        EXPECT_TRUE(why.contains(qt_error_string(EPIPE))) << why.toStdString();
    }
}

TEST_F(ExportOutputTest, WhatCannotHoldAnExportIsRefused)
{
    const QString folder = dir.path() + "/folder";
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    QString why;
    EXPECT_FALSE(ExportOutput::open(folder, database.get(), &why));
    EXPECT_EQ(why, LoadText(text::ExportRefusedKind).arg(folder));
    const QString missing = dir.path() + "/no/such/folder.txt";
    EXPECT_FALSE(ExportOutput::open(missing, database.get(), &why));
    EXPECT_EQ(why, LoadText(text::ErrCantCreate) + " " + missing + LoadText(text::ErrCheckWhatsWrong) + " ("
                       + qt_error_string(ENOENT) + ")");
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"c.vdb", "folder"}));
}
