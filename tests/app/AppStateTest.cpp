/*
 * Checks the caption made from a file path, the change of current file, the version text and the
 * small helpers around message boxes and file dialogs. No box is opened, because the prompt is
 * asked with nothing installed.
 */
#include "core/app/AppState.h"
#include "core/common/UserPrompt.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvane;

TEST(AppState, CaptionShowsTheFileNameCapitalised)
{
    EXPECT_EQ(captionFor("Korvane", "/home/ann/DISKS/MYDISKS.VDB"), "Korvane - Mydisks.vdb");
    EXPECT_EQ(captionFor("Korvane", "/x/my Disks.vdb"), "Korvane - My disks.vdb");
    EXPECT_EQ(captionFor("Korvane", ""), "Korvane");
}

TEST(AppState, SetCurrentFileRecordsAndChangesFolder)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    AppState state;
    state.AppName = "Korvane";
    EXPECT_EQ(SetCurrentFile(state, dir.path() + "/CAT.VDB"), "Korvane - Cat.vdb");
    EXPECT_EQ(state.CurrentFile, dir.path() + "/CAT.VDB");
    // Compared in canonical form, as the temporary folder may be reached through a symbolic link.
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(SetCurrentFile(state, ""), "Korvane");
    EXPECT_EQ(state.CurrentFile, "");
    // The current folder belongs to the whole process, and the temporary one is about to be
    // removed.
    QDir::setCurrent(before);
}

TEST(AppState, VersionLabel) { EXPECT_EQ(versionLabel(), "1.21.0001"); }

TEST(UserPrompt, DefaultAnswersAndFilters)
{
    EXPECT_EQ(buttonAnswer(MsgButtons::YesNo, 2), MsgAnswer::No);
    EXPECT_EQ(buttonAnswer(MsgButtons::RetryCancel, 1), MsgAnswer::Retry);
    // There are only three buttons, so 9 falls back to the first.
    EXPECT_EQ(buttonAnswer(MsgButtons::YesNoCancel, 9), MsgAnswer::Yes);
    PromptSeam seam; // nothing installed
    EXPECT_EQ(MsgBox(seam, nullptr, "t", MsgButtons::YesNo, MsgIcon::Question, "x", 2), MsgAnswer::No);
    EXPECT_EQ(qtFilter("Korvane (*.vdb)|*.vdb"), "Korvane (*.vdb)");
    EXPECT_EQ(qtFilter("Text|*.txt;*.asc|All|*"), "Text (*.txt *.asc);;All (*)");
    EXPECT_EQ(withDefaultExtension("/a/new", "vdb"), "/a/new.vdb");
    EXPECT_EQ(withDefaultExtension("/a/new.dat", "vdb"), "/a/new.dat");
}
