#include "LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

using namespace quillon2::test;

namespace {

constexpr int kNoConfirmation = 0x10, kRenameOnCollision = 0x8, kAllowUndo = 0x40;

QByteArray content(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class Win95Test : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        d = home.path() + "/w";
        QDir().mkpath(d + "/to");
        write(d + "/a.txt", "A");
        write(d + "/b.txt", "B");
        win = make("Quillon2.Win95");
    }
    bool op(const char *member, const QString &src, const QString &dst, int flags)
    {
        return win.call(member, {0, src, dst, flags}).toBool();
    }
    QString d;
    ObjectRef win;
};

} // namespace

TEST_F(Win95Test, CopyMoveRenameNamedListsAndWildcards)
{
    const QChar nul(0);
    EXPECT_TRUE(op("CopyFiles", d + "/a.txt" + nul + d + "/b.txt" + nul, d + "/to", 0));
    EXPECT_EQ(content(d + "/to/a.txt"), "A");
    EXPECT_EQ(content(d + "/to/b.txt"), "B");
    EXPECT_EQ(content(d + "/a.txt"), "A");

    EXPECT_TRUE(op("MoveFiles", d + "/*.txt", d + "/moved", kNoConfirmation)); // a missing folder is made
    EXPECT_EQ(content(d + "/moved/a.txt"), "A");
    EXPECT_FALSE(QFile::exists(d + "/a.txt"));

    EXPECT_TRUE(op("RenameFiles", d + "/moved/a.txt", d + "/moved/c.txt", 0));
    EXPECT_EQ(content(d + "/moved/c.txt"), "A");
    EXPECT_FALSE(op("RenameFiles", d + "/moved/nothing.txt", d + "/moved/x.txt", 0));
    EXPECT_FALSE(op("CopyFiles", d + "/none*", d + "/to", 0));
}

TEST_F(Win95Test, ExistingFilesNeedTheConfirmationBit)
{
    write(d + "/to/a.txt", "old");
    EXPECT_FALSE(op("CopyFiles", d + "/a.txt", d + "/to", 0)); // nobody to ask: not replaced
    EXPECT_EQ(content(d + "/to/a.txt"), "old");
    EXPECT_TRUE(op("CopyFiles", d + "/a.txt", d + "/to", kRenameOnCollision));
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
    write(d + "/my disks.vdb", "x");
    win.call("AddToRecentFile", {d + "/my disks.vdb"});
    win.call("AddToRecentFile", {d + "/a.txt"});
    win.call("AddToRecentFile", {d + "/my disks.vdb"});
    const QByteArray xbel = content(home.path() + "/data/recently-used.xbel");
    QXmlStreamReader r(xbel);
    QStringList hrefs;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("bookmark"))
            hrefs << r.attributes().value("href").toString();
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
    EXPECT_EQ(hrefs.size(), 2) << xbel.constData();
    EXPECT_EQ(hrefs.count(QUrl::fromLocalFile(d + "/my disks.vdb").toString(QUrl::FullyEncoded)), 1);
    EXPECT_TRUE(xbel.contains("bookmark:application")) << xbel.constData();
}
