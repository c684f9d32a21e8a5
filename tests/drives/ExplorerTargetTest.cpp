// explorerFolder: only an existing folder inside the drive's root goes to the file manager.
#include "core/drives/ExplorerTarget.h"

#include "core/common/Texts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvane;

// The cases cover a path that ends inside the root, one that leaves it through ".." or a link, and
// one that names no folder. A folder that is given comes back resolved: c:\short yields
// root/WINDOWS/system, not root/short.
TEST(ExplorerTargetTest, OnlyExistingFoldersInsideTheRootAreGiven)
{
    QTemporaryDir dir;
    // Expected paths are compared as text with resolved ones, so the base must hold no link
    // itself; a temporary folder reached through one would fail the comparisons.
    const QString base = QDir(dir.path()).canonicalPath();
    const QString root = base + "/disk";
    ASSERT_TRUE(QDir(base).mkpath("disk/WINDOWS/system"));
    ASSERT_TRUE(QDir(base).mkpath("outside"));
    QFile file(root + "/notes.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(base + "/outside", root + "/away"));         // leads out of the disk
    ASSERT_TRUE(QFile::link(root + "/WINDOWS/system", root + "/short")); // stays on it
    ASSERT_TRUE(QFile::link(base + "/disk", base + "/mounted"));         // a root reached by a link

    // An empty folder means a refusal, and why then holds the full message. For example
    // c:\WINDOWS\..\.. climbs from root/WINDOWS to base, one level above the root, so the message
    // names base and root.
    const struct {
        QString root, recorded, folder, why;
    } cases[] = {
        {root, "c:\\", root, {}},
        {root, "c:\\WINDOWS\\system\\", root + "/WINDOWS/system", {}},
        {root, "c:\\short", root + "/WINDOWS/system", {}},
        {root, "c:\\WINDOWS\\..\\WINDOWS", root + "/WINDOWS", {}},
        {base + "/mounted", "c:\\WINDOWS", root + "/WINDOWS", {}},
        {root, "c:\\..\\outside", {}, LoadText(text::ExplorerOutsideRoot).arg(base + "/outside", root)},
        {root, "c:\\away", {}, LoadText(text::ExplorerOutsideRoot).arg(base + "/outside", root)},
        {root, "c:\\WINDOWS\\..\\..", {}, LoadText(text::ExplorerOutsideRoot).arg(base, root)},
        {root, "c:\\notes.txt", {}, LoadText(text::ExplorerNotAFolder).arg(root + "/notes.txt")},
        {root, "c:\\gone", {}, LoadText(text::ExplorerNotAFolder).arg(root + "/gone")},
        {base + "/unmounted", "c:\\", {}, LoadText(text::ExplorerNotAFolder).arg(base + "/unmounted")},
        {{}, "c:\\WINDOWS", {}, LoadText(text::ExplorerNotAFolder).arg("/WINDOWS")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.root + " " + c.recorded).toStdString());
        // Fresh for each case, so a folder that is given must also leave no message.
        QString why;
        const std::optional<QString> folder = explorerFolder(c.root, c.recorded, &why);
        EXPECT_EQ(folder.value_or(QString()), c.folder);
        EXPECT_EQ(why, c.why);
    }
}
