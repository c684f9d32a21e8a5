/*
 * Checks how settings travel between memory and the INI file: defaults worked out from the screen,
 * corrections of stored values, conversion of texts, and what saving writes or leaves alone. Round
 * trips save through a store in an inner block and read through a second one, so the values must
 * have gone through the file.
 */
#include "core/common/Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace korvane;

namespace {

// An 800x600 screen at 96 dpi.
const ScreenMetrics kSvga{12000, 9000, 15.0, 15.0};

// GoogleTest builds a new fixture for each test, so the temporary folder starts empty and nothing
// stored carries over.
class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/Korvane/Korvane.ini"; }
    // Replaces the whole file, so a second call leaves none of the earlier keys. The function has
    // to stay void, because ASSERT_TRUE returns without a value.
    void writeIni(const QByteArray &text)
    {
        QDir().mkpath(dir.path() + "/Korvane");
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

} // namespace

TEST_F(SettingsTest, FirstStartDefaults)
{
    SettingsStore store(path());
    Settings s;
    s.LoadSettings(store, kSvga);
    s.LoadFindSettings(store, kSvga);
    // The default window takes two thirds of the 12000 by 9000 screen, 8000 by 6000, and is
    // centred: (12000 - 8000) / 2 = 2000 and (9000 - 6000) / 2 = 1500.
    EXPECT_EQ(s.mainLeft, 2000);
    EXPECT_EQ(s.mainTop, 1500);
    EXPECT_EQ(s.mainWidth, 8000);
    EXPECT_EQ(s.mainHeight, 6000);
    EXPECT_EQ(s.treeWidth, 133); // 8000 / 15 / 4
    EXPECT_TRUE(s.toolBarVisible && s.statusVisible && s.useLastUseFile && s.update && s.sortSens);
    EXPECT_EQ(s.lastUseFile, "");
    EXPECT_EQ(s.updateMethod, 0);
    EXPECT_EQ(s.sortColVol, 1);
    EXPECT_EQ(s.iconState, 0);
    EXPECT_EQ(s.reorgAuto, 2);
    EXPECT_EQ(s.repCol, (QList<double>{200, 35, 74, 120}));
    EXPECT_EQ(s.volCol, (QList<double>{200, 75, 75, 22, 39}));
    EXPECT_EQ(s.findLeft, 2000);
    EXPECT_EQ(s.findHeight, 6000);
    EXPECT_EQ(s.findCol, (QList<double>{100, 200, 100}));
    EXPECT_EQ(readLanguage(store), 0);
    EXPECT_FALSE(QFile::exists(path())) << "reading must not create the file";
}

TEST_F(SettingsTest, TreeWidthDefaultFollowsTheStoredWidth)
{
    writeIni("[Main]\nWidth=6000\n");
    SettingsStore store(path());
    Settings s;
    s.LoadSettings(store, kSvga);
    // The default is a quarter of the stored width in pixels: 6000 / 15 / 4 = 100, not the 133 of
    // the default width.
    EXPECT_EQ(s.treeWidth, 100);
}

TEST_F(SettingsTest, Corrections)
{
    writeIni("[List]\nRepCol2=0\nRepCol3=-5\nVolCol1=12.5\nSortColRep=9\nSortColVol=3\n"
             "[Find]\nCol3=-1\n");
    SettingsStore store(path());
    Settings s;
    s.LoadSettings(store, kSvga);
    s.LoadFindSettings(store, kSvga);
    // The stored 0 and -5 are raised to 1, while RepCol1 and RepCol4 are absent and keep their
    // defaults.
    EXPECT_EQ(s.repCol, (QList<double>{200, 1, 1, 120}));
    EXPECT_EQ(s.volCol[0], 12.5);
    // A sort column past the end is cut to the last one: 9 becomes 4 for the four columns of
    // repCol, and further down 5 for the five of volCol.
    EXPECT_EQ(s.sortColRep, 4);
    EXPECT_EQ(s.sortColVol, 3);
    EXPECT_EQ(s.findCol[2], 1);

    writeIni("[List]\nSortColVol=9\nSortColRep=0\n");
    SettingsStore again(path());
    s.LoadSettings(again, kSvga);
    EXPECT_EQ(s.sortColVol, 5);
    EXPECT_EQ(s.sortColRep, 0); // below 1 is not corrected
}

TEST_F(SettingsTest, StoredTextConversions)
{
    // An empty optional stands for text that is no Boolean. Numbers other than 0, such as 7, count
    // as true; "yes" and empty text are rejected instead of being read as false.
    const std::pair<const char *, std::optional<bool>> bools[] = {
        {"-1", true}, {"0", false},          {"True", true},     {"false", false},
        {"7", true},  {"yes", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &[text, want] : bools)
        EXPECT_EQ(settingToBool(text), want) << text;
    // Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. Surrounding blanks are
    // accepted, trailing letters are not, and 99999999999 is refused because it exceeds a 32-bit
    // int.
    const std::pair<const char *, std::optional<int>> ints[] = {
        {"1500", 1500},
        {" 42 ", 42},
        {"2.5", 2},
        {"3.5", 4},
        {"-7", -7},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto &[text, want] : ints)
        EXPECT_EQ(settingToInt(text), want) << text;
}

TEST_F(SettingsTest, BadNumberNamesKeyAndValue)
{
    writeIni("[Main]\nTop=abc\n");
    SettingsStore store(path());
    Settings s;
    try {
        s.LoadSettings(store, kSvga);
        FAIL() << "a bad number must not fall back to its default";
    } catch (const SettingsError &e) {
        EXPECT_EQ(e.section(), "Main");
        EXPECT_EQ(e.key(), "Top");
        EXPECT_EQ(e.value(), "abc");
        EXPECT_TRUE(e.message().contains("Main/Top"));
        EXPECT_TRUE(e.message().contains("abc"));
    }
    // Being a number is not enough for a language: 1, 20000 and -10000 throw as well, while other
    // tests read 0 and 10000 without error.
    for (const char *language : {"French", "1", "20000", "-10000"}) {
        writeIni(QByteArray("[Main]\nLanguage=") + language + "\n");
        SettingsStore lang(path());
        EXPECT_THROW(readLanguage(lang), SettingsError) << language;
    }
}

TEST_F(SettingsTest, SaveAndLoadRoundTrip)
{
    Settings s;
    {
        SettingsStore store(path());
        s.LoadSettings(store, kSvga);
        s.mainTop = 100;
        s.mainLeft = 200;
        s.mainWidth = 9000;
        s.mainHeight = 7000;
        s.toolBarVisible = false;
        s.useLastUseFile = false;
        s.updateMethod = 1;
        s.sortColRep = 3;
        s.sortSens = false;
        s.iconState = 3;
        s.reorgAuto = 0;
        s.treeWidth = 250;
        // The comma in the path must come back as part of one text. The last argument is the
        // language, found again below as Language=10000.
        s.SaveSettings(store, "/data/My Disks,old.vdb", 10000);
        s.SaveColumnWidths(store, {210.5, 40, 80, 130});
        s.SaveColumnWidths(store, {1, 2, 3}); // neither list: ignored
    }
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray ini = f.readAll();
    EXPECT_TRUE(ini.contains("ToolBarVisible=0"));
    EXPECT_TRUE(ini.contains("StatusVisible=-1"));
    EXPECT_TRUE(ini.contains("Language=10000"));
    // Would be found if the three ignored widths had been stored, since RepCol1=1, VolCol1=1 and
    // Col1=1 all contain this text.
    EXPECT_FALSE(ini.contains("Col1=1\n"));

    SettingsStore store(path());
    Settings r;
    r.LoadSettings(store, kSvga);
    EXPECT_EQ(r.mainTop, 100);
    EXPECT_EQ(r.mainWidth, 9000);
    EXPECT_FALSE(r.toolBarVisible);
    EXPECT_FALSE(r.useLastUseFile);
    EXPECT_EQ(r.lastUseFile, "/data/My Disks,old.vdb");
    EXPECT_EQ(r.updateMethod, 1);
    EXPECT_EQ(r.sortColRep, 3);
    EXPECT_FALSE(r.sortSens);
    EXPECT_EQ(r.iconState, 3);
    EXPECT_EQ(r.reorgAuto, 0);
    EXPECT_EQ(r.treeWidth, 250);
    EXPECT_EQ(r.repCol, (QList<double>{210.5, 40, 80, 130}));
    EXPECT_EQ(readLanguage(store), 10000);
}

TEST_F(SettingsTest, NoFileOpenKeepsLastUseFile)
{
    writeIni("[Main]\nLastUseFile=/old/one.vdb\n");
    {
        SettingsStore store(path());
        Settings s;
        s.LoadSettings(store, kSvga);
        // An empty file name means that no catalogue is open, so the remembered path must not be
        // overwritten with an empty one.
        s.SaveSettings(store, QString(), 0);
    }
    SettingsStore store(path());
    EXPECT_EQ(store.readText("Main", "LastUseFile", ""), "/old/one.vdb");
}

TEST_F(SettingsTest, FindSettingsRoundTrip)
{
    Settings s;
    {
        SettingsStore store(path());
        s.LoadFindSettings(store, kSvga);
        s.findTop = 11;
        s.findCol = {50, 60, 70};
        s.SaveFindSettings(store);
    }
    SettingsStore store(path());
    Settings r;
    r.LoadFindSettings(store, kSvga);
    EXPECT_EQ(r.findTop, 11);
    EXPECT_EQ(r.findLeft, 2000);
    EXPECT_EQ(r.findCol, (QList<double>{50, 60, 70}));
}

TEST(SettingsPath, FollowsXdgConfigHome)
{
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/korvane-xdg-check");
    EXPECT_EQ(SettingsStore::defaultPath(), "/tmp/korvane-xdg-check/Korvane/Korvane.ini");
    qputenv("XDG_CONFIG_HOME", old);
}

TEST(Twips, PerPixelFromDpi)
{
    // An inch has 1440 twips: 1440 / 96 = 15 and 1440 / 120 = 12.
    EXPECT_DOUBLE_EQ(twipsPerPixel(96), 15.0);
    EXPECT_DOUBLE_EQ(twipsPerPixel(120), 12.0);
}

TEST_F(SettingsTest, DefaultColumnWidthsGrowWithTheFontAndStoredOnesWin)
{
    writeIni("[List]\nRepCol1=150\n[Find]\nCol2=90\n");
    SettingsStore store(path());
    ScreenMetrics large = kSvga;
    large.designScale = 1.5;
    Settings s;
    s.LoadSettings(store, large);
    s.LoadFindSettings(store, large);
    // The stored 150 is taken as it is and only defaults are scaled by 1.5: 35 gives 52.5 and so
    // 53, 74 gives 111, 120 gives 180.
    EXPECT_EQ(s.repCol, (QList<double>{150, 53, 111, 180})); // halves round up
    EXPECT_EQ(s.volCol, (QList<double>{300, 113, 113, 33, 59}));
    EXPECT_EQ(s.findCol, (QList<double>{150, 90, 150}));
}

TEST(RecentFiles, TheLastOpenedFirstOnceAndAtMostFive)
{
    const struct {
        QStringList before;
        QString opened;
        QStringList after;
    } cases[] = {
        {{}, "/a.vdb", {"/a.vdb"}},
        {{"/a.vdb", "/b.vdb"}, "/b.vdb", {"/b.vdb", "/a.vdb"}},
        {{"/1", "/2", "/3", "/4", "/5"}, "/6", {"/6", "/1", "/2", "/3", "/4"}},
        {{"/1", "/2", "/3", "/4", "/5"}, "/5", {"/5", "/1", "/2", "/3", "/4"}},
    };
    // Reopening a listed file moves it to the front instead of adding it twice, so opening /5
    // keeps all five entries; the new /6 pushes out /5, the last in the list.
    for (const auto &c : cases)
        EXPECT_EQ(withRecentFile(c.before, c.opened), c.after) << c.opened.toStdString();
}

TEST_F(SettingsTest, RecentFilesAreKeptInTheSettingsFile)
{
    {
        SettingsStore store(path());
        Settings s;
        s.LoadSettings(store, kSvga);
        EXPECT_TRUE(s.recentFiles.isEmpty());
        s.recentFiles = {"/x/One.vdb", "/y/Two.vdb"};
        s.SaveSettings(store, QString(), 0);
    }
    SettingsStore store(path());
    Settings s;
    s.LoadSettings(store, kSvga);
    EXPECT_EQ(s.recentFiles, (QStringList{"/x/One.vdb", "/y/Two.vdb"}));
}

// Saving the list's widths at each switch of its columns must not rewrite a file that already
// holds them: the rewrite (and its flush to disk) was the slowest part of the first click.
TEST_F(SettingsTest, SavingWidthsTheFileHoldsLeavesItUntouched)
{
    // The leading comment is a marker: finding it still in first place shows that the file was not
    // rewritten.
    writeIni("; kept by hand\n[List]\nRepCol1=150\nRepCol2=35\nRepCol3=74\nRepCol4=120\n");
    const auto fileText = [&] {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    Settings s;
    {
        SettingsStore store(path());
        s.SaveColumnWidths(store, {150, 35, 74, 120});
    }
    EXPECT_TRUE(fileText().startsWith("; kept by hand")) << fileText().constData();
    {
        SettingsStore store(path());
        // One width differs, so this time the file has to be written, and the unchanged widths
        // must still be in it.
        s.SaveColumnWidths(store, {150, 35, 74, 121.5});
    }
    const QByteArray changed = fileText();
    EXPECT_TRUE(changed.contains("RepCol4=121.5")) << changed.constData();
    EXPECT_TRUE(changed.contains("RepCol1=150")) << changed.constData();
    SettingsStore store(path());
    EXPECT_EQ(store.readText("List", "RepCol2", ""), QString("35"));
}

// A store that flushes on sync keeps what it was given in memory until then, where a plain one
// writes the file at the event loop's next turn; the window relies on it to show a level first.
TEST_F(SettingsTest, AStoreThatFlushesOnSyncWritesTheFileOnlyThen)
{
    // QCoreApplication keeps a reference to argc and uses argv, so both are declared before app
    // and outlive it.
    int argc = 1;
    char name[] = "settings-test";
    char *argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    writeIni("[List]\nRepCol1=150\n");
    const auto fileText = [&] {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    Settings s;
    SettingsStore held(path(), SettingsStore::Flush::OnSync);
    s.SaveColumnWidths(held, {151, 35, 74, 120}, false);
    // Delivers what an event loop would on its next turn, the moment at which a plain store
    // writes. The held store must still leave 150 in the file.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(fileText().contains("RepCol1=150")) << fileText().constData();
    Settings back;
    back.LoadColumnWidths(held);
    EXPECT_EQ(back.repCol, (QList<double>{151, 35, 74, 120}));
    held.sync();
    EXPECT_TRUE(fileText().contains("RepCol1=151")) << fileText().constData();

    SettingsStore soon(path());
    soon.write("List", "RepCol1", "152");
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(fileText().contains("RepCol1=152")) << fileText().constData();
}
