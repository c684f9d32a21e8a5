/*
 * Checks the parts of the catalogue browser that need no window: pane geometry, sort state and
 * query names, column texts, key parsing and the walk from an entry up to its folder path. The
 * tests pass literal values to plain functions and compare exact results, with a small in-memory
 * source standing in for the catalogue. The language offset is global, so tests that depend on a
 * language set it first, and the one that switches it puts it back to 0.
 */
#include "core/catalogue/BrowserKeys.h"
#include "core/catalogue/CatalogueSource.h"
#include "core/catalogue/RowFormat.h"
#include "core/catalogue/SortState.h"
#include "core/common/Texts.h"
#include "ui/browser/BrowserLayout.h"

#include <QHash>
#include <gtest/gtest.h>

using namespace korvane;

namespace {

// Common starting point for the layout tests, with toolbar and status bar both shown; a test
// changes just the fields it is about.
LayoutInput window800x600()
{
    LayoutInput in;
    in.SW = 800;
    in.SH = 600;
    in.toolbarVisible = true;
    in.toolbarTop = 2;
    in.toolbarHeight = 28;
    in.headerHeight = 20;
    in.statusVisible = true;
    in.statusHeight = 20;
    in.treeWidth = 200;
    return in;
}

} // namespace

TEST(Relayout, PlacesEveryPaneWithToolbarAndStatus)
{
    const LayoutRects r = computeLayout(window800x600());
    EXPECT_EQ(r.T, 31);  // 1 + 2 + 28
    EXPECT_EQ(r.P, 52);  // T + 20 + 1
    EXPECT_EQ(r.H, 527); // 600 - 52 - 20 - 1
    EXPECT_EQ(r.treeHeader, QRect(1, 31, 198, 20));
    EXPECT_EQ(r.tree, QRect(0, 52, 200, 527));
    // The list side starts after the tree and the 3 pixel splitter: 200 + 3 = 203 for the list,
    // one more for its header, which then ends at 204 + 596 = 800.
    EXPECT_EQ(r.listHeader, QRect(204, 31, 596, 20));
    EXPECT_EQ(r.list, QRect(203, 52, 598, 527)); // one pixel past the right edge
    EXPECT_EQ(r.treeStatus, QRect(1, 580, 198, 20));
    EXPECT_EQ(r.listStatus, QRect(204, 580, 596, 20));
    // The splitter runs down beside the status boxes to the window's bottom: 31 + 569 = 600.
    EXPECT_EQ(r.splitter, QRect(200, 31, 3, 569));
}

TEST(Relayout, HiddenToolbarAndStatusGiveTheRoomToThePanes)
{
    LayoutInput in = window800x600();
    in.toolbarVisible = false;
    in.statusVisible = false;
    const LayoutRects r = computeLayout(in);
    EXPECT_EQ(r.treeHeader.top(), 1);
    // Without a toolbar the headers start at 1, so the panes start at 1 + 20 + 1 = 22.
    EXPECT_EQ(r.P, 22);
    EXPECT_EQ(r.tree.bottom() + 1, 599); // one pixel above the bottom edge
    EXPECT_EQ(r.splitter, QRect(200, 1, 3, 599));
}

TEST(Splitter, DropIsClampedInsideSixtyPixelsOfEitherEdge)
{
    // The limits are 60 and 800 - 60 = 740; the cases sit on and beside both, plus far outside,
    // negative included.
    struct Case {
        int left, expected;
    } cases[] = {{61, 61}, {60, 60}, {10, 60}, {-5, 60}, {400, 400}, {739, 739}, {740, 740}, {741, 740}, {2000, 740}};
    for (const Case &c : cases)
        EXPECT_EQ(splitterDropWidth(c.left, 800), c.expected) << "left " << c.left;
}

TEST(Sort, SameColumnReversesOtherColumnKeepsDirectionEachLevelItsColumn)
{
    SortState s; // volumes 1, contents 1, ascending
    EXPECT_TRUE(columnClick(s, true, 1).reverse);
    // A click is only evaluated here: the state still holds column 1 afterwards, which is why
    // setColumn(true, 3) below counts as a change and its repetition does not.
    const ColumnClick other = columnClick(s, true, 3);
    EXPECT_FALSE(other.reverse);
    EXPECT_EQ(other.column, 3);

    EXPECT_TRUE(s.setColumn(true, 3));
    EXPECT_FALSE(s.setColumn(true, 3));
    EXPECT_EQ(s.column(true), 3);
    EXPECT_EQ(s.column(false), 1); // the contents level keeps its own
    EXPECT_TRUE(columnClick(s, false, 1).reverse);
    EXPECT_TRUE(s.setAscending(false));
    EXPECT_FALSE(s.setAscending(false));
}

TEST(Sort, QueryNameFollowsLevelColumnAndDirection)
{
    EXPECT_EQ(listQueryName("Main", 1, false), "rqVol_GetListe1Desc");
    EXPECT_EQ(listQueryName("Main", 5, true), "rqVol_GetListe5Asc");
    EXPECT_EQ(listQueryName("VFF", 4, true), "rqRep_GetRootFiles4Asc");
    EXPECT_EQ(listQueryName("D1A", 2, false), "rqRep_GetRepFiles2Desc");
    // A file key has nothing to list, so it gives no query name.
    EXPECT_EQ(listQueryName("L1A", 2, false), "");
}

TEST(RowFormat, AttributeLettersInTheirFixedOrder)
{
    // The letters come out as C, S, H, R, A whatever the bit values: 33 is 32 + 1 and reads "RA",
    // not "AR". Bit 16 adds no letter.
    struct Case {
        qint32 attr;
        const char *letters;
    } cases[] = {
        {0, ""}, {32, "A"}, {33, "RA"}, {6, "SH"}, {2048 | 2 | 1, "CHR"}, {2048 | 4 | 2 | 1 | 32 | 16, "CSHRA"}};
    for (const Case &c : cases)
        EXPECT_EQ(attributeLetters(c.attr), QString::fromLatin1(c.letters)) << c.attr;
}

TEST(RowFormat, SizesInDigitGroupsFoldersByName)
{
    setLanguageOffset(0);
    EXPECT_EQ(sizeColumnText(32, 0), "0");
    EXPECT_EQ(sizeColumnText(32, 999), "999");
    EXPECT_EQ(sizeColumnText(32, 1000), "1 000");
    EXPECT_EQ(sizeColumnText(32, 1234567), "1 234 567");
    EXPECT_EQ(sizeColumnText(16, 0), "Folder");
    // Whole sizes; the low 32 bits an older catalogue stored are not shown as a negative size.
    EXPECT_EQ(sizeColumnText(32, 5000000000LL), "5 000 000 000");
    EXPECT_EQ(sizeColumnText(32, 4294967301LL), "4 294 967 301");
    // The cast gives -1073741824; adding 2^32 brings back 3221225472. digitGroups itself keeps a
    // minus sign.
    EXPECT_EQ(sizeColumnText(32, static_cast<qint32>(3221225472u)), "3 221 225 472");
    EXPECT_EQ(digitGroups(-1234), "-1 234");
}

TEST(RowFormat, DateInTheLanguagesPattern)
{
    const QDateTime when(QDate(2021, 3, 4), QTime(7, 8, 9));
    setLanguageOffset(0);
    EXPECT_EQ(dateColumnText(when), "03-04-2021 07:08:09");
    setLanguageOffset(10000);
    EXPECT_EQ(dateColumnText(when), "04/03/2021 07:08:09");
    EXPECT_EQ(sizeColumnText(16, 0), LoadText(107));
    setLanguageOffset(0);
}

TEST(Keys, HexadecimalWithTwosComplementForNegativeIds)
{
    EXPECT_EQ(makeKey(u'V', 255), "VFF");
    EXPECT_EQ(makeKey(u'V', -1), "VFFFFFFFF");
    EXPECT_EQ(makeKey(u'D', 0x1A2B), "D1A2B");
    EXPECT_EQ(keyId("VFF"), 255);
    // The eight digits are read as an unsigned 32-bit value and reinterpreted as signed, so
    // FFFFFFFF is -1.
    EXPECT_EQ(keyId("VFFFFFFFF"), -1);
    EXPECT_EQ(keyId("V80000000"), std::numeric_limits<qint32>::min());
    EXPECT_EQ(keyId("Main"), 0);
    EXPECT_EQ(keyKind(""), QChar());
}

namespace {

// Catalogue reduced to parent links and drive letters, all that the folder walk uses.
class LinkSource final : public CatalogueSource {
public:
    QHash<qint32, EntryLink> links;
    std::vector<VolumeRow> volumes(const QString &) override { return {}; }
    std::vector<EntryRow> entries(const QString &, const QString &, qint32) override { return {}; }
    std::optional<EntryLink> entry(qint32 id) override
    {
        auto it = links.find(id);
        return it == links.end() ? std::nullopt : std::optional<EntryLink>(*it);
    }
    QString driveLetter(qint32 volId) override { return volId == 7 ? "C" : "D"; }
};

} // namespace

TEST(EntryFolder, WalksUpToTheRootInLowerCase)
{
    LinkSource s;
    // A link holds the volume id, the parent's id (0 at the volume's root) and the name. Entry 3
    // climbs through 2 and 1; its own name is not part of the folder.
    s.links = {{1, {7, 0, "WINDOWS"}}, {2, {7, 1, "System"}}, {3, {7, 2, "KERNEL.DLL"}}, {4, {9, 0, "README.TXT"}}};
    EXPECT_EQ(entryFolder(s, 3), "c:\\windows\\system");
    EXPECT_EQ(entryFolder(s, 1), "c:\\");
    EXPECT_EQ(entryFolder(s, 4), "d:\\");
    EXPECT_THROW(entryFolder(s, 99), CatalogueError);
    // A damaged file whose parents loop still ends.
    s.links[5] = {7, 6, "A"};
    s.links[6] = {7, 5, "B"};
    // From 5 the walk reaches 6, whose parent is 5 again, so it stops with B taken once.
    EXPECT_EQ(entryFolder(s, 5), "c:\\b");
}
