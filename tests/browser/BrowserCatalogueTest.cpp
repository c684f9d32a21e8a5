// The browser on real catalogue files.
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/ScriptedPrompt.h"

#include "core/app/AppContext.h"
#include "core/catalogue/BrowserKeys.h"
#include "core/catalogue/Catalogue.h"
#include "core/catalogue/DbCatalogue.h"
#include "core/catalogue/RowFormat.h"
#include "core/catalogue/SortState.h"
#include "core/common/Texts.h"
#include "core/db/ContentTables.h"
#include "core/db/Database.h"
#include "core/db/DateTimeValue.h"
#include "ui/browser/BrowserHooks.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/browser/frmMain.h"
#include "ui/common/SBarText.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <span>
#include <sys/stat.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Names that differ in case or accent only, lie beyond U+FFFF or hold punctuation that sorts
// apart in each collation; addTies makes the 9th and 10th folders.
const char *const kMixedNames[] = {"b.txt",
                                   "B.TXT",
                                   "a",
                                   "\xC3\x89"
                                   "cole",
                                   "ecole",
                                   "\xF0\x9F\x98\x80.png",
                                   "a_b",
                                   "a-b",
                                   "Sub",
                                   "sub2",
                                   "10",
                                   "9"};

// Entries of volume 1 under `parent` whose sizes, attributes and dates tie in turns; the 9th
// and 10th names are folders.
bool addTies(CatalogueWriter &w, qint32 parent, std::span<const char *const> names)
{
    // The properties repeat with different periods, so rows tie in one column and differ in
    // another. For i = 5 the entry is a file of 100 bytes with attribute 33, dated 1 March 2021; i
    // = 1 has the same size and attribute but is dated 1 February.
    for (int i = 0; i < int(names.size()); ++i) {
        const bool dir = i == 8 || i == 9;
        const QDateTime when(QDate(2021, 1 + i % 3, 1), QTime(10, 0));
        // A failed write ends the loop with false, which the callers return from their own fill
        // functions.
        if (!w.entry(1, parent, QString::fromUtf8(names[size_t(i)]), dir, dir ? 0 : (i % 4) * 100,
                     dir ? 16 : 32 + (i % 2), when))
            return false;
    }
    return true;
}

// The listing query of a volume root or a folder by column and direction.
QString listingQuery(bool root, int column, bool ascending)
{
    // Column 1 ascending at a volume root gives rqRep_GetRootFiles1Asc; column 3 descending in a
    // folder gives rqRep_GetRepFiles3Desc.
    return QString("rqRep_Get%1Files%2%3").arg(root ? "Root" : "Rep").arg(column).arg(ascending ? "Asc" : "Desc");
}

} // namespace

// Drives the main window and the catalogue reader on files written for the purpose, and in the
// ordering tests compares what they show with the rows the stored queries return. The queries are
// the reference: the browser may reach an order in another way, but not with another outcome. One
// AppContext serves the tests in turn, so a window has to release its catalogue when it is
// destroyed, which the first test checks. List rows and tree nodes are addressed by keys, a letter
// such as V, D or L followed by the id in hexadecimal.
class BrowserCatalogueTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Written once before the tests; the compaction test works on a copy so that this one keeps
    // its contents.
    QString m_sample;
    // Shared by the tests in turn: init() resets its settings, but its other state stays as the
    // previous window left it.
    AppContext ctx;

    // Collects one list column from top to bottom. Columns count from 0 here, and in a folder they
    // hold name, attributes, size and date; the sort columns passed to z_SetSortCol count from 1.
    QStringList column(frmMain &w, int c)
    {
        QStringList out;
        for (int r = 0; r < w.listModel()->rowCount(); ++r)
            out << w.listModel()->textAt(r, c);
        return out;
    }

private slots:
    // Runs once. The language is fixed at English because the expected texts are English, and the
    // program's name, which the window title begins with, is set by hand because prepareStartup is
    // not called here.
    void initTestCase()
    {
        setLanguageOffset(0);
        ctx.state.AppName = "Korvane";
        m_sample = m_dir.filePath("SAMPLE.VDB");
        QVERIFY(writeSampleCatalogue(m_sample));
    }

    // Runs before each test. Removing the settings file as well as the values in memory keeps the
    // recent files and window geometry of one test out of the next.
    void init()
    {
        QFile::remove(SettingsStore::defaultPath());
        ctx.state.settings = Settings{};
        ctx.state.settings.treeWidth = 200;
        ctx.state.settings.mainWidth = 12000;
        ctx.state.settings.mainHeight = 9000;
    }

    void opensTheFileGivenAtStartAndBrowsesIt()
    {
        ScriptedPrompt prompt(ctx.prompt());
        {
            frmMain w(ctx);
            w.a_Start(m_sample);
            QVERIFY(prompt.messages.isEmpty());
            // The title shows the file name in its own casing: SAMPLE.VDB appears as Sample.vdb.
            QCOMPARE(w.windowTitle(), QString("Korvane - Sample.vdb"));
            QCOMPARE(column(w, 0), (QStringList{"Backup", "Archive", "Games"}));
            QCOMPARE(column(w, 1), (QStringList{"1.41 Mb", "1.41 Mb", SizeText(2048000000.0)}));

            // Descending on column 1 reads the query stored with a lower-case "desc".
            w.columnClick(1);
            QCOMPARE(column(w, 0), (QStringList{"Games", "Archive", "Backup"}));
            // The direction outlives a change of level, so it is set back before a folder is
            // opened; the next expectations are ascending.
            w.z_SetSortSens(true);

            w.tree()->setFocus();
            // V10 is volume 16, since ids in keys are hexadecimal.
            w.treeNodeClick(w.treeModel()->indexOf("V10"));
            QCOMPARE(column(w, 0), (QStringList{"PROGRAMS", "WINDOWS", "autoexec.bat"}));
            QCOMPARE(column(w, 2), (QStringList{"Folder", "Folder", "512"}));
            QCOMPARE(column(w, 3).last(), QString("01-01-2018 00:00:00"));
            QCOMPARE(w.lblList()->text(), QString("Contains of 'C:\\'"));

            w.openRow(w.listModel()->keyAt(1)); // WINDOWS
            w.openRow(w.listModel()->keyAt(0)); // SYSTEM
            QCOMPARE(w.lblList()->text(), QString("Contains of 'C:\\WINDOWS\\SYSTEM\\'"));
            QCOMPARE(column(w, 1), (QStringList{"", "RA"}));
            // Sizes in this column are whole bytes grouped by blanks, unlike the rounded sizes of
            // the volume list.
            QCOMPARE(column(w, 2).last(), QString("1 234 567"));
            const QString kernel = w.listModel()->keyAt(1);
            QVERIFY(kernel.startsWith('L'));
            // The same folder in two forms: GetEntryFolder takes the bare id and gives the path in
            // lower case without a closing backslash, while z_GetRepertoire takes the key and
            // keeps the shown casing with the backslash.
            QCOMPARE(w.GetEntryFolder(kernel.mid(1).toInt(nullptr, 16)), QString("c:\\windows\\system"));
            QCOMPARE(w.z_GetRepertoire(kernel), QString("C:\\WINDOWS\\SYSTEM\\"));
            // The floppy's root has a file but no folder: no expand button.
            QCOMPARE(w.treeModel()->rowCount(w.treeModel()->indexOf("V20")), 0);
        }
        QCOMPARE(ctx.catalogue().database(), nullptr); // the window closed the file
    }

    // An archive recorded with its members opens as a folder level; "Up" leads back out.
    void anArchiveOpensAsAFolderLevelWithUpBack()
    {
        const QString path = m_dir.filePath("ARCHIVE.VDB");
        qint32 zip = 0, plain = 0;
        QVERIFY(writeCatalogue(path, [&](CatalogueWriter &w) {
            if (!w.volume(0x10, "Backup", 2, "C"))
                return false;
            const qint32 docs = w.entry(0x10, 0, "DOCS", true, 0, 16);
            // Two files side by side: the zip gets members below and the text file none, so only
            // the first may open as a level.
            zip = w.entry(0x10, docs, "pack.zip", false, 900, 32);
            plain = w.entry(0x10, docs, "notes.txt", false, 5, 32);
            return plain != 0;
        }));
        {
            db::DbError e;
            auto d = db::Database::open(path, &e);
            QVERIFY(d);
            // The member table is not assumed to exist in a freshly written catalogue; it must be
            // there before the writer inserts rows. The enclosing block ends before the window
            // opens the file, so this connection is closed by then.
            QVERIFY(db::EnsureArchiveMemberTable(d->connection()));
            db::ContentWriter writer(d->connection());
            const QDateTime when(QDate(2020, 9, 13), QTime(12, 26, 40));
            // Only files are recorded. The folders src and src/lib exist just as prefixes of these
            // paths, so the levels shown later have to be derived from them.
            for (const db::ArchiveMember &m : {db::ArchiveMember{zip, "src/main.c", 120, when, false},
                                               db::ArchiveMember{zip, "README", 40, when, false},
                                               db::ArchiveMember{zip, "src/lib/util.c", 80, when, false}})
                QVERIFY(writer.member(m));
        }
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(path);
        w.treeNodeClick(w.treeModel()->indexOf("V10"));
        w.openRow(w.listModel()->keyAt(0)); // DOCS
        const QStringList docs = column(w, 0);
        const QString zipKey = w.listModel()->keyAt(int(docs.indexOf("pack.zip")));
        const QString plainKey = w.listModel()->keyAt(int(docs.indexOf("notes.txt")));

        w.openRow(plainKey); // a file without members stays a file
        QCOMPARE(column(w, 0), docs);

        w.openRow(zipKey);
        // Inside the archive the path goes on with forward slashes after the archive's name, as
        // the next label shows with pack.zip/src.
        QCOMPARE(w.lblList()->text(), QString("Contents of the archive 'C:\\DOCS\\pack.zip'"));
        // Up comes first, then folders, then files; in a plain name order README would come before
        // src.
        QCOMPARE(column(w, 0), (QStringList{"Up", "src", "README"}));
        QCOMPARE(column(w, 2), (QStringList{"Folder", "Folder", "40"}));
        w.openRow(w.listModel()->keyAt(1)); // src
        QCOMPARE(w.lblList()->text(), QString("Contents of the archive 'C:\\DOCS\\pack.zip/src'"));
        QCOMPARE(column(w, 0), (QStringList{"Up", "lib", "main.c"}));
        QCOMPARE(column(w, 3).last(), QString("09-13-2020 12:26:40"));
        w.openRow(w.listModel()->keyAt(2)); // a member file opens nothing
        QCOMPARE(column(w, 0), (QStringList{"Up", "lib", "main.c"}));
        w.openRow(w.listModel()->keyAt(0)); // Up
        QCOMPARE(column(w, 0), (QStringList{"Up", "src", "README"}));
        // The list stands at the archive's top level here, so one step leads to the folder that
        // holds the archive, not to that folder's parent.
        w.z_GoUp(); // the toolbar's Up leaves the archive too
        QCOMPARE(column(w, 0), docs);
        w.openRow(zipKey);
        w.treeNodeClick(w.tree()->currentIndex()); // and so does the folder's own tree node
        QCOMPARE(column(w, 0), docs);
        QCOMPARE(w.lblList()->text(), QString("Contains of 'C:\\DOCS\\'"));
        QVERIFY(prompt.messages.isEmpty());
    }

    // Files of 2 GiB and more: the list shows every digit and its size order is the true one.
    void theListShowsAndSortsWholeSizes()
    {
        const QString path = m_dir.filePath("BIG.VDB");
        QVERIFY(writeCatalogue(path, [](CatalogueWriter &w) {
            if (!w.volume(1, "Videos", 3, "D", 1e12, 1e11))
                return false;
            // The sizes lie around the 32-bit limits: 2147483648 is one more than a signed value
            // holds and 4294967295 is the largest unsigned one. Cut to 32 bits, 4294967301 would
            // become 5 and sort before the 10 bytes of a.txt.
            for (const auto &[name, size] : {std::pair<const char *, qint64>{"e.mkv", 5000000000LL},
                                             {"b.iso", 2147483648LL},
                                             {"d.img", 4294967301LL},
                                             {"c.raw", 4294967295LL},
                                             {"a.txt", 10}})
                if (!w.entry(1, 0, name, false, size))
                    return false;
            return true;
        }));
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(path);
        w.treeNodeClick(w.treeModel()->indexOf("V1"));
        // Sort column 3 is the size, which the model holds in column 2.
        w.z_SetSortCol(3);
        w.z_SetSortSens(true);
        QCOMPARE(column(w, 0), (QStringList{"a.txt", "b.iso", "c.raw", "d.img", "e.mkv"}));
        QCOMPARE(column(w, 2), (QStringList{"10", "2 147 483 648", "4 294 967 295", "4 294 967 301", "5 000 000 000"}));
        w.z_SetSortSens(false);
        QCOMPARE(column(w, 0), (QStringList{"e.mkv", "d.img", "c.raw", "b.iso", "a.txt"}));
    }

    void newFileIsEmptyAndReplacesTheOpenOne()
    {
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(m_sample);
        const QString fresh = m_dir.filePath("Fresh.vdb");
        // The answer is queued first because File_New asks for a path while it runs.
        prompt.choose(fresh);
        w.File_New();
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(ctx.state.CurrentFile, fresh);
        // One node and no rows: only the tree's root is left, and the list stands at the volume
        // level with its five columns.
        QCOMPARE(w.treeModel()->nodeCount(), 1);
        QCOMPARE(w.listModel()->columnCount(), 5);
        QCOMPARE(w.listModel()->rowCount(), 0);
        // Compacting keeps what is shown.
        w.Util_Compact();
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(w.treeModel()->nodeCount(), 1);
    }

    void aFileThatIsNotACatalogueIsRefusedAndTheOldOneStays()
    {
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(m_sample);
        const QString junk = m_dir.filePath("junk.vdb");
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a catalogue");
        f.close();
        w.File_Open(junk);
        QCOMPARE(prompt.messages.size(), 1);
        // The message gives the path and the reason. The sample must still be current with its
        // three volumes, so a failed open may not cost the user the catalogue already shown.
        QCOMPARE(prompt.messages[0].text, "Can't open file : " + junk + " (not a Korvane catalogue)");
        QCOMPARE(ctx.state.CurrentFile, m_sample);
        QCOMPARE(w.listModel()->rowCount(), 3);
    }

    // A FIFO planted as the journal made the open wait forever for a writer.
    void aCatalogueBesideAFifoIsRefusedWithoutWaiting()
    {
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(m_sample);
        const QString other = m_dir.filePath("fifo.vdb");
        QVERIFY(QFile::copy(m_sample, other));
        const QString journal = other + "-journal";
        // SQLite's rollback journal has the database's name plus -journal, which is why a FIFO of
        // that name concerns the copy; its kind has to be found out without opening it for
        // reading.
        QCOMPARE(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
        w.File_Open(other);
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].text, "Can't open file : " + other + " (" + journal + " is not a regular file)");
        QCOMPARE(ctx.state.CurrentFile, m_sample);
        QCOMPARE(w.listModel()->rowCount(), 3);
    }

    void focusEnteringTheListSelectsItsCurrentRowSoEnterOpensIt()
    {
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(m_sample);
        w.show();
        // Keyboard focus needs an active window, so activation is asked for and awaited before
        // focus is checked.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QAbstractItemView *list = w.listView();
        // Clearing the selection keeps the current index, which gives the state under test: a
        // current row that is not selected.
        list->selectionModel()->clearSelection();
        list->setFocus(Qt::TabFocusReason);
        QVERIFY(list->hasFocus());
        const QModelIndex current = list->currentIndex();
        QVERIFY(current.isValid());
        QVERIFY(list->selectionModel()->isSelected(current.siblingAtColumn(0)));
        const QString opened = w.listModel()->textAt(current.row(), 0);
        QTest::keyClick(list, Qt::Key_Return);
        // Either form of label shows that a level was opened: one naming the row that was current
        // or one holding a path.
        QVERIFY2(w.lblList()->text().contains(opened) || w.lblList()->text().contains(":\\"),
                 qPrintable(w.lblList()->text()));
    }

    void standardShortcutsAndMenuPictures()
    {
        frmMain w(ctx);
        const struct {
            const char *action;
            QList<QKeySequence> keys;
        } cases[] = {
            {"File_New", {QKeySequence(Qt::CTRL | Qt::Key_N)}},
            {"File_Open", {QKeySequence(Qt::CTRL | Qt::Key_O)}},
            {"Util_Search", {QKeySequence(Qt::CTRL | Qt::Key_F)}},
            {"File_Exit", {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
            {"z_RefreshList", {QKeySequence(Qt::Key_F5)}},
            {"Up", {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)}},
        };
        for (const auto &c : cases) {
            // Actions are found by object name, so renaming one breaks this lookup.
            auto *a = w.findChild<QAction *>(QString::fromLatin1(c.action));
            QVERIFY2(a, c.action);
            // The whole shortcut list is compared, order included, so an extra key fails as well.
            QCOMPARE(a->shortcuts(), c.keys);
            QVERIFY2(w.actions().contains(a), c.action); // works with the toolbar hidden too
        }
        for (const char *name : {"File_New", "File_Open", "File_Exit", "Util_Search", "View_Property", "Help_Sommaire"})
            QVERIFY2(!w.action(name)->icon().isNull(), name);
    }

    void backspaceGoesUpAndF5ReadsTheListAgain()
    {
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(m_sample);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.tree()->setFocus();
        w.treeNodeClick(w.treeModel()->indexOf("V10"));
        QCOMPARE(w.listModel()->rowCount(), 3);
        // The rows are emptied by hand, so the three rows after F5 can only come from a new read.
        w.listModel()->clearRows();
        QTest::keyClick(w.tree(), Qt::Key_F5);
        QCOMPARE(w.listModel()->rowCount(), 3);
        QTest::keyClick(w.tree(), Qt::Key_Backspace);
        QCOMPARE(w.listModel()->columnCount(), 5); // the volumes again
    }

    void recentCataloguesAreTheLastOpenedAndKeptInTheSettings()
    {
        ScriptedPrompt prompt(ctx.prompt());
        const QString fresh = m_dir.filePath("Recent.vdb");
        {
            frmMain w(ctx);
            // init() removed the stored settings, so there is nothing recent yet.
            QVERIFY(!w.action("File_Recent")->isEnabled());
            w.a_Start(m_sample);
            prompt.choose(fresh);
            w.File_New();
            QCOMPARE(ctx.state.CurrentFile, fresh);
            QMenu *recent = w.action("File_Recent")->menu();
            QVERIFY(w.action("File_Recent")->isEnabled());
            QCOMPARE(recent->actions().size(), 2);
            QCOMPARE(recent->actions()[0]->text(), "&1 " + QDir::toNativeSeparators(fresh));
            // The newest comes first, so the second entry is the sample; opening it from the menu
            // moves it to the front, and the stored list becomes sample, then fresh, without a
            // duplicate.
            recent->actions()[1]->trigger();
            QCOMPARE(ctx.state.CurrentFile, m_sample);
            w.close();
        }
        // A store of its own reads the list back after the window is gone, so the check does not
        // rest on values still held in ctx.
        SettingsStore store;
        Settings read;
        read.LoadSettings(store, ScreenMetrics{});
        QCOMPARE(read.recentFiles, (QStringList{m_sample, fresh}));
        QVERIFY(prompt.messages.isEmpty());
    }

    void aCatalogueDroppedOnTheWindowOpens()
    {
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(QString());
        w.show();
        // Drag events only point to their mime data, so both objects have to live until the events
        // are handled.
        QMimeData other, catalogue;
        other.setUrls({QUrl::fromLocalFile(m_dir.filePath("notes.txt"))});
        catalogue.setUrls({QUrl::fromLocalFile(m_sample)});
        const QPoint at = w.rect().center();
        QDragEnterEvent refused(at, Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &refused);
        QVERIFY(!refused.isAccepted());
        QDragEnterEvent enter(at, Qt::CopyAction, &catalogue, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &catalogue, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        // Lets anything the drop has queued run before the result is checked.
        QCoreApplication::processEvents();
        QCOMPARE(ctx.state.CurrentFile, m_sample);
    }

    void savedGeometryAndTreeWidthAreKeptOnTheScreen()
    {
        ScriptedPrompt prompt(ctx.prompt());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Position, width and tree width are out of range at once, since a corrected position does
        // not help a window that is still too wide for the screen.
        ctx.state.settings.mainLeft = -90000;
        ctx.state.settings.mainTop = 90000;
        ctx.state.settings.mainWidth = 200000;
        ctx.state.settings.mainHeight = 6000;
        ctx.state.settings.treeWidth = 5000;
        frmMain w(ctx);
        w.a_Start(m_sample);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect g = w.frameGeometry();
        // The frame is checked, not the client area, so that the title bar stays within reach too.
        QVERIFY2(screen.contains(g), qPrintable(QString("%1,%2 %3x%4 in %5,%6 %7x%8")
                                                    .arg(g.x())
                                                    .arg(g.y())
                                                    .arg(g.width())
                                                    .arg(g.height())
                                                    .arg(screen.x())
                                                    .arg(screen.y())
                                                    .arg(screen.width())
                                                    .arg(screen.height())));
        // At least 60 pixels have to be left beside the tree for the rest of the window.
        QVERIFY(w.tree()->width() <= w.centralWidget()->width() - 60);
        QVERIFY(w.list()->width() > 0);
        QVERIFY(w.minimumWidth() > 0 && w.minimumHeight() > 0);
    }

    void fileDialogsStartInTheCataloguesFolderElseInDocuments()
    {
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(QString());
        // No answer is queued, so only the recorded dialog matters: its start folder shows what
        // the user would have seen.
        w.File_Open();
        QCOMPARE(prompt.dialogs.last().initialDir, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        w.File_Open(m_sample);
        w.File_Open();
        QCOMPARE(prompt.dialogs.last().initialDir, m_dir.path());
        w.File_New();
        QCOMPARE(prompt.dialogs.last().initialDir, m_dir.path());
    }

    void compactionAndExportSayWhatTheyDidInTheStatusBar()
    {
        ScriptedPrompt prompt(ctx.prompt());
        const QString copy = m_dir.filePath("Compact.vdb");
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_sample, copy));
        // The hooks stand in for the export choice and the writer. Ten bytes are written, so the
        // status text has to end in the size of the real file, 10 Bytes.
        BrowserHooks hooks;
        hooks.chooseExport = [](frmMain &) { return QStringLiteral("all"); };
        hooks.writeExport = [](frmMain &, const QString &, const QString &path) {
            QFile out(path);
            return out.open(QIODevice::WriteOnly) && out.write("0123456789") == 10;
        };
        frmMain w(ctx, hooks);
        w.a_Start(copy);
        auto *pane = w.findChild<QLabel *>(SBarText::paneName(1));
        QVERIFY(pane);
        w.Util_Compact();
        // Only the fixed words are compared, because the sizes before and after depend on the
        // database engine.
        QVERIFY2(pane->text().startsWith("Compacted: size before "), qPrintable(pane->text()));
        QVERIFY(pane->text().contains(", after "));
        const QString out = m_dir.filePath("Out.txt");
        prompt.choose(out);
        w.File_Export();
        QCOMPARE(pane->text(), "Exported to " + QDir::toNativeSeparators(out) + " (" + SizeText(10) + ")");
        QVERIFY(prompt.messages.isEmpty());
    }

    void copyPathGivesTheCataloguePathAndTheConnectedOne()
    {
        ScriptedPrompt prompt(ctx.prompt());
        QTemporaryDir disk;
        QVERIFY(QDir(disk.path()).mkpath("WINDOWS"));
        QString inDrive = "GAMES";
        BrowserHooks hooks;
        // The hooks make a temporary folder play the disk in drive C:. inDrive is captured by
        // reference, so each case can change the label found in the drive, while the stored label
        // stays GAMES.
        hooks.waitDriveReady = [](frmMain &, QChar) { return true; };
        hooks.driveLabel = [&inDrive](QChar) { return inDrive; };
        hooks.storedLabel = [](const QString &) { return QStringLiteral("GAMES"); };
        hooks.driveFolder = [&disk](QChar letter) { return letter == u'C' ? disk.path() : QString(); };
        frmMain w(ctx, hooks);
        w.a_Start(m_sample);
        w.z_SetView(3);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.treeNodeClick(w.treeModel()->indexOf("V10")); // PROGRAMS, WINDOWS, autoexec.bat
        QCOMPARE(w.listModel()->textAt(1, 0), QString("WINDOWS"));

        const struct {
            int row;
            const char *copy, *open;
            QString label;
            QString clipboard;
            bool openShown;
        } cases[] = {
            {1, "InRep_CopyPath", "InRep_OpenFolder", "GAMES",
             "C:\\WINDOWS\n" + QDir::toNativeSeparators(disk.filePath("WINDOWS")), true},
            {2, "InFile_CopyPath", "InFile_OpenFolder", "GAMES", "C:\\autoexec.bat", false}, // not on the disk
            {1, "InRep_CopyPath", "InRep_OpenFolder", "OTHER", "C:\\WINDOWS", false},        // another disk in C:
        };
        // The connected path is added on a second line only when the labels match and the entry
        // exists on the disk; the three cases cover both true, entry missing and label different.
        for (const auto &c : cases) {
            inDrive = c.label;
            bool openShown = false;
            // Takes the place of showing the popup menu, which would wait for a user. Whether the
            // open action is visible is read just before the copy action is triggered, while the
            // menu is set up for this row.
            w.setPopupRunner([&](QMenu *, const QPoint &) {
                openShown = w.action(c.open)->isVisible();
                w.action(c.copy)->trigger();
            });
            QAbstractItemView *view = w.listView();
            w.listRightClick(view->visualRect(w.listModel()->index(c.row, 0)).center());
            QCOMPARE(QGuiApplication::clipboard()->text(), c.clipboard);
            QCOMPARE(openShown, c.openShown);
        }
    }
    // A sort step that rearranges the rows held gives exactly the stored query's rows: the
    // same keys, names and sizes in the same order, ties included, at a volume's root and in
    // a folder, for every column and direction.
    void resortedRowsAreTheStoredQueriesRows()
    {
        const QString path = m_dir.filePath("SORTS.VDB");
        qint32 folder = 0;
        QVERIFY(writeCatalogue(path, [&](CatalogueWriter &w) {
            if (!w.volume(1, "Disk", 3, "C"))
                return false;
            folder = w.entry(1, 0, "Mixed", true, 0, 16);
            // Names that differ in case or accent only, beyond U+FFFF, and sizes, attributes
            // and dates that tie.
            const char *names[] = {"b.txt",         "B.TXT", "a",   "École", "ecole", "\xF0\x9F\x98\x80.png",
                                   "\xEF\xBC\xA1z", "zz",    "Sub", "sub2",  "10",    "9"};
            // The same names go into the root and into the folder, so both kinds of listing query
            // meet the same ties.
            for (const qint32 parent : {qint32(0), folder})
                if (!addTies(w, parent, names))
                    return false;
            return true;
        }));
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(path);
        db::Database *d = ctx.catalogue().database();
        QVERIFY(d);
        const auto rowsOf = [&](const QString &query, qint32 id) {
            QStringList out;
            db::DbError e;
            // The stored query takes one parameter, ID: the volume's id at a root, the folder's id
            // below it.
            db::Statement st = d->openQuery(query, {{QStringLiteral("ID"), id}}, &e);
            // Builds the key in the same form as the list: D for a folder, L for a file, then the
            // id in upper-case hexadecimal.
            while (st.next())
                out << QString("%1%2 %3 %4")
                           .arg(QChar(st.int64(u"FicDirectory") ? u'D' : u'L'))
                           .arg(QString::number(st.int64(u"FicID"), 16).toUpper())
                           .arg(st.text(u"FicShortName"))
                           .arg(st.int64(u"FicSize"));
            return out;
        };
        const auto shown = [&] {
            QStringList out;
            // A folder shows the word Folder where the query has size 0, so it is turned back to
            // 0. The sizes here stay at 300 or less and need no grouping, which lets them be
            // compared as plain digits.
            for (int r = 0; r < w.listModel()->rowCount(); ++r)
                out << QString("%1 %2 %3")
                           .arg(w.listModel()->keyAt(r), w.listModel()->textAt(r, 0),
                                w.listModel()->textAt(r, 2) == "Folder" ? "0" : w.listModel()->textAt(r, 2));
            return out;
        };
        for (const QString &level : {QStringLiteral("V1"), QStringLiteral("D%1").arg(folder, 0, 16).toUpper()}) {
            w.tree()->setFocus();
            w.treeNodeClick(w.treeModel()->indexOf(level));
            for (const bool ascending : {true, false}) {
                w.z_SetSortSens(ascending);
                // Neighbouring columns differ, so each call is a real change that reorders rows
                // already held; column 1 comes twice to be reached from two different orders.
                for (const int column : {2, 1, 4, 3, 1}) {
                    w.z_SetSortCol(column);
                    const QString query = listQueryName(level, column, ascending);
                    QCOMPARE(shown(), rowsOf(query, level.mid(1).toInt(nullptr, 16)));
                }
            }
        }
        QVERIFY(prompt.messages.isEmpty());
    }

    // Every cell the list shows, after a first fill, a sort step or turning an order round, is
    // the text of the stored query's record in that place: names differing in case only (ties),
    // beyond U+FFFF and long, sizes, attributes and dates that tie, and a folder with an
    // undecodable name and a missing date. Each row is found again by its key.
    void everyOrderShowsTheStoredQueriesTextsInEveryColumn()
    {
        const QString path = m_dir.filePath("CELLS.VDB");
        qint32 folder = 0, odd = 0, plain = 0;
        QVERIFY(writeCatalogue(path, [&](CatalogueWriter &w) {
            if (!w.volume(1, "Disk", 3, "C"))
                return false;
            folder = w.entry(1, 0, "Mixed", true, 0, 16);
            odd = w.entry(1, 0, "Odd", true, 0, 16);
            plain = w.entry(1, 0, "Plain", true, 0, 16); // names of plain ASCII only
            // Plain ASCII names with case ties, prefixes of one another and runs longer than
            // sixteen characters; the ninth and tenth become folders in addTies.
            const char *ascii[] = {"b.txt",
                                   "B.TXT",
                                   "a",
                                   "Sub",
                                   "sub",
                                   "a_b",
                                   "A-B",
                                   "zz",
                                   "documents-2024-al",
                                   "documents-2024-alps.txt",
                                   "DOCUMENTS-2024-ALPHA.TXT",
                                   "documents-2024-alpha.txt",
                                   "documents-2024-a",
                                   "Documents-2024-A"};
            if (!addTies(w, plain, ascii))
                return false;
            // The literal for the accented capital is split because a hexadecimal escape takes in
            // every following hex digit, and the c of cole is one.
            const char *names[] = {"b.txt",
                                   "B.TXT",
                                   "a",
                                   "\xC3\x89"
                                   "cole",
                                   "ecole",
                                   "\xF0\x9F\x98\x80.png",
                                   "a_b",
                                   "A_B",
                                   "Sub",
                                   "sub",
                                   "file000123.dat",
                                   "FILE000123.DAT"};
            if (!addTies(w, folder, names))
                return false;
            // Two dates at the edges: the last second of a leap day, and the first day of the
            // Windows file time scale, long before the others.
            for (const auto &[n, when] : {std::pair{"late", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))},
                                          {"early", QDateTime(QDate(1601, 1, 1), QTime(0, 0, 1))}})
                if (!w.entry(1, folder, n, false, 5, 4, when))
                    return false;
            // Names that share their first sixteen characters, or are that long.
            for (const char *n :
                 {"documents-2024-alpha.txt", "DOCUMENTS-2024-ALPHA.TXT", "documents-2024-alps.txt",
                  "documents-2024-al", "documents-2024-a", "documents-2024-b.txt", "documents-2024-\xC3\xA0"})
                if (!w.entry(1, folder, n, false, 5))
                    return false;
            // m2 has no date, and m3 gets a broken name below. Attribute 2049 sets a bit beyond
            // the low byte.
            for (const auto &[n, when] : {std::pair{"m1", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))},
                                          {"m2", QDateTime()},
                                          {"m3", QDateTime(QDate(1980, 1, 1), QTime(0, 0))}})
                if (!w.entry(1, odd, n, false, 7, 2049, when))
                    return false;
            return true;
        }));
        {
            db::DbError e;
            auto d = db::Database::open(path, &e);
            QVERIFY(d);
            // A lone 0x80 is not valid UTF-8 and cannot be given as ordinary text, so it is put in
            // with SQL. The connection closes with the block, before the window opens the file.
            QVERIFY(d->connection().exec(
                QStringLiteral("UPDATE Fichiers SET FicShortName = CAST(x'80' AS TEXT) WHERE FicShortName = 'm3'")));
        }
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(path);
        db::Database *d = ctx.catalogue().database();
        QVERIFY(d);
        // Formats the record with the shared column functions, so a difference points to the wrong
        // record or place rather than to formatting. A missing date becomes a null QDateTime, and
        // a stored one is read as UTC so that the machine's time zone has no effect.
        const auto queried = [&](const QString &query, qint32 id) {
            QStringList out;
            db::DbError e;
            db::Statement st = d->openQuery(query, {{QStringLiteral("ID"), id}}, &e);
            while (st.next()) {
                const qint32 attr = qint32(st.int64(u"FicAttribute"));
                const QDateTime when = st.isNull(st.columnIndex(u"FicDateTime"))
                                           ? QDateTime()
                                           : db::fromStoredDateTime(st.text(u"FicDateTime"), Qt::UTC);
                out << QStringList{makeKey(st.int64(u"FicDirectory") ? u'D' : u'L', qint32(st.int64(u"FicID"))),
                                   st.text(u"FicShortName"), attributeLetters(attr),
                                   sizeColumnText(attr, st.int64(u"FicSize")), dateColumnText(when)}
                           .join(u'|');
            }
            return out;
        };
        const auto shown = [&] {
            QStringList out;
            for (int r = 0; r < w.listModel()->rowCount(); ++r) {
                const QString key = w.listModel()->keyAt(r);
                out << QStringList{key, w.listModel()->textAt(r, 0), w.listModel()->textAt(r, 1),
                                   w.listModel()->textAt(r, 2), w.listModel()->textAt(r, 3)}
                           .join(u'|');
                // A row that is not found again by its key adds a line to the result, which makes
                // the comparison with the query fail.
                if (w.listModel()->rowOf(key) != r)
                    out << QStringLiteral("row of %1 is %2").arg(key).arg(w.listModel()->rowOf(key));
            }
            return out;
        };
        // QCOMPARE returns only from the lambda when it fails, so the remaining combinations still
        // run.
        const auto check = [&](const QString &level, int column, bool ascending) {
            QCOMPARE(shown(), queried(listQueryName(level, column, ascending), keyId(level)));
        };
        for (const qint32 id : {folder, odd, plain}) {
            const QString level = makeKey(u'D', id);
            for (const bool ascending : {true, false})
                for (const int column : {2, 1, 4, 3}) {
                    w.tree()->setFocus();
                    w.treeNodeClick(w.treeModel()->indexOf(level));
                    w.z_SetSortSens(ascending);
                    w.z_SetSortCol(column);
                    check(level, column, ascending);
                    // Turned round twice, the order must come back exactly, ties included. Each
                    // direction is compared with its own query, so simply reversing the rows is
                    // right only if that query reverses its ties as well.
                    w.z_SetSortSens(!ascending); // the same column turned round
                    check(level, column, !ascending);
                    w.z_SetSortSens(ascending);
                    check(level, column, ascending);
                    // Going to the volume and back replaces the rows held, so the last check sees
                    // a listing filled anew instead of a rearranged one.
                    w.treeNodeClick(w.treeModel()->indexOf("V1")); // and a first fill in this order
                    w.treeNodeClick(w.treeModel()->indexOf(level));
                    check(level, column, ascending);
                }
            QCOMPARE(w.listModel()->rowOf(makeKey(u'L', id)), -1); // a folder is no file
            QCOMPARE(w.listModel()->rowOf(makeKey(u'D', id).toLower()), -1);
        }
        QVERIFY(prompt.messages.isEmpty());
    }

    // A level's first fill is its listing query's rows in their order, for every listing query:
    // levels ordered without the engine, and a level with an undecodable name and a missing
    // date that leaves it to the query.
    void aLevelsFirstFillIsItsStoredQuery()
    {
        const QString path = m_dir.filePath("FIRST.VDB");
        qint32 folder = 0, odd = 0;
        QVERIFY(writeCatalogue(path, [&](CatalogueWriter &w) {
            if (!w.volume(1, "Disk", 3, "C") || !w.volume(2, "Other", 3, "D"))
                return false;
            folder = w.entry(1, 0, "Mixed", true, 0, 16);
            odd = w.entry(1, 0, "Odd", true, 0, 16);
            for (const qint32 parent : {qint32(0), folder})
                if (!addTies(w, parent, kMixedNames))
                    return false;
            // Long names that differ only past their eighth character, or in length.
            for (const char *n : {"file000123.dat", "FILE000122.dat", "file0001", "file00012", "File0001.dat"})
                if (!w.entry(1, folder, n, false, 9, 32, QDateTime(QDate(2021, 5, 1), QTime(9, 0))))
                    return false;
            for (const char *n : {"z", "Y", "x"})
                if (!w.entry(2, 0, n, false, 7) || !w.entry(1, odd, n, false, 7))
                    return false;
            return w.entry(1, odd, "m1", false, 7, 32, QDateTime()) != 0;
        }));
        db::DbError e;
        auto d = db::Database::open(path, &e);
        QVERIFY(d);
        // The condition on the parent matters: volume 2 has an x of its own that has to stay
        // readable.
        QVERIFY(d->connection().exec(
            QStringLiteral("UPDATE Fichiers SET FicShortName = CAST(x'80' AS TEXT) WHERE FicShortName = 'x' AND "
                           "FicIDParent = %1")
                .arg(odd)));
        // The source is asked directly, without a window, which keeps the list's own sort steps
        // out of the comparison.
        DbCatalogueSource source(*d);
        const auto line = [](qint64 id, const QString &name, qint64 size, bool dir) {
            return QString("%1 %2 %3 %4").arg(id).arg(name).arg(size).arg(dir);
        };
        // Four levels, four columns and two directions make 32 listings. The flag says whether the
        // number is a volume's id or a folder's.
        for (const auto &[root, id] : {std::pair{true, qint32(1)}, {true, qint32(2)}, {false, folder}, {false, odd}})
            for (int column = 1; column <= 4; ++column)
                for (const bool ascending : {true, false}) {
                    const QString query = listingQuery(root, column, ascending);
                    QStringList filled, expected;
                    for (const EntryRow &r : source.entries(query, "ID", id))
                        filled << line(r.ficId, r.name, r.size, r.directory);
                    db::Statement st = d->openQuery(query, {{QStringLiteral("ID"), id}}, &e);
                    while (st.next())
                        expected << line(st.int64(u"FicID"), st.text(u"FicShortName"), st.int64(u"FicSize"),
                                         st.int64(u"FicDirectory") != 0);
                    // Two empty lists would be equal, for instance after a failed query, so the
                    // reference must have rows.
                    QVERIFY(!expected.isEmpty());
                    QCOMPARE(filled, expected);
                }
    }

    // A big level read in steps: its first rows are the stored query's first, and the whole
    // listing, read in slices, is the query's, also when a row past the first ones leaves the
    // order to the query.
    void aLevelReadInStepsIsItsStoredQuery()
    {
        const QString path = m_dir.filePath("STEPS.VDB");
        qint32 folder = 0, odd = 0;
        QVERIFY(writeCatalogue(path, [&](CatalogueWriter &w) {
            if (!w.volume(1, "Disk", 3, "C") || !w.volume(2, "Other", 3, "D"))
                return false;
            folder = w.entry(1, 0, "Mixed", true, 0, 16);
            odd = w.entry(1, 0, "Odd", true, 0, 16);
            if (!w.entry(2, 0, "elsewhere", false, 7)) // the root read keeps to its volume
                return false;
            for (const qint32 parent : {qint32(0), folder})
                if (!addTies(w, parent, kMixedNames))
                    return false;
            for (const char *n : {"file000123.dat", "FILE000122.dat", "file0001", "file00012", "File0001.dat",
                                  "documents-2024-alpha.txt", "DOCUMENTS-2024-ALPHA.TXT", "documents-2024-\xC3\xA0"})
                if (!w.entry(1, folder, n, false, 9, 32, QDateTime(QDate(2021, 5, 1), QTime(9, 0))))
                    return false;
            // The biggest file's name reads back with loss: the order is the query's.
            for (int i = 0; i < 12; ++i)
                if (!w.entry(1, odd, QString("n%1").arg(i % 5), false, i == 11 ? 999 : i % 3))
                    return false;
            return true;
        }));
        db::DbError e;
        auto d = db::Database::open(path, &e);
        QVERIFY(d);
        // Row 11 is the only one of size 999, so it alone gets the broken name; the other eleven
        // have sizes 0 to 2 and names n0 to n4, many of them tied.
        QVERIFY(d->connection().exec(
            QStringLiteral("UPDATE Fichiers SET FicShortName = CAST(x'80' AS TEXT) WHERE FicSize = 999")));
        DbCatalogueSource source(*d);
        const auto lines = [](const EntryList &l) {
            QStringList out;
            for (size_t i = 0; i < l.size(); ++i)
                out << QString("%1 %2 %3 %4 %5 %6")
                           .arg(l.ficId(i))
                           .arg(l.name(i))
                           .arg(l.fileSize(i))
                           .arg(l.directory(i))
                           .arg(l.attribute(i))
                           .arg(l.when(i).toString(Qt::ISODate));
            return out;
        };
        struct Level {
            // True when id is a volume's, false when it is a folder's.
            bool root;
            qint32 id;
            bool stepped; // big enough for steps, and its keys all read as stored
        };
        for (const Level &level : {Level{true, 1, true}, Level{false, folder, true}, Level{false, odd, false}})
            for (const size_t head : {size_t(1), size_t(2)})
                for (int column = 1; column <= 4; ++column)
                    for (const bool ascending : {true, false}) {
                        const QString query = listingQuery(level.root, column, ascending);
                        const QString what = QString("%1 head %2").arg(query).arg(head);
                        // The listing read in one go is the reference for the steps, after its
                        // order has been checked by id against the stored query itself.
                        const QStringList expected = lines(source.listing(query, "ID", level.id));
                        QStringList queried;
                        db::Statement st = d->openQuery(query, {{QStringLiteral("ID"), level.id}}, &e);
                        while (st.next())
                            queried << QString::number(st.int64(u"FicID"));
                        QCOMPARE(queried.size(), expected.size());
                        // The blank after the id keeps 1 from matching a line that begins with 12.
                        for (qsizetype i = 0; i < queried.size(); ++i)
                            QVERIFY2(expected[i].startsWith(queried[i] + u' '), qPrintable(what));
                        // A null load means that the level is not read in steps. That is accepted
                        // only for the odd folder; for the other two it would mean that the
                        // stepped path was silently lost.
                        std::unique_ptr<ListingLoad> load = source.startListing(query, "ID", level.id, head);
                        if (!load) {
                            QVERIFY2(!level.stepped, qPrintable(what));
                            continue;
                        }
                        // The total is known before the rest is read, so a full count can be shown
                        // early.
                        QCOMPARE(load->total(), size_t(expected.size()));
                        QCOMPARE(lines(load->head()), expected.mid(0, qsizetype(head)));
                        // readMore gives true once there is nothing left. The count starts at 1 to
                        // include that last call, so a load done in one call counts as one slice.
                        int slices = 1;
                        while (!load->readMore())
                            ++slices;
                        QVERIFY(load->readMore()); // and stays done
                        QCOMPARE(lines(load->take()), expected);
                        // With a head of one row, the folder's 20 entries have to take several
                        // calls; otherwise reading in steps would not be tested at all.
                        if (level.id == folder && !level.root && head == 1)
                            QVERIFY2(slices > 1, qPrintable(what)); // more rows than one slice
                    }
    }

    // A level spanning many FicIDs has its keys read in FicID ranges on other threads, along
    // the table where its rows are packed and through the parent index where they are spread:
    // either way its first rows and its count are the stored query's. A name that reads back
    // with loss leaves the name order to the query.
    void aWideLevelsFirstRowsAreItsStoredQuerys()
    {
        const QString path = m_dir.filePath("WIDE.VDB");
        qint32 wide = 0;
        QVERIFY(writeCatalogue(path, [&](CatalogueWriter &w) {
            if (!w.volume(1, "Disk", 3, "C") || !w.volume(2, "Other", 3, "D") || !w.volume(3, "Third", 3, "E"))
                return false;
            wide = w.entry(1, 0, "Wide", true, 0, 16);
            const qint32 deep = w.entry(1, wide, "Deep", true, 0, 16);
            auto add = [&](int volume, qint32 parent, int i) {
                // 7919 and 20011 share no factor, so the 20000 values of i give different k. For i
                // = 3, 23757 less 20011 leaves 3746, an even number, and the name is file0535.txt.
                const int k = (i * 7919) % 20011; // names, sizes and dates in no order of FicID
                // Names repeat because k is divided by 7 or taken modulo 97, and sizes, dates and
                // attributes repeat too, so the order among ties is put to the test.
                const QString name = k % 13 == 0
                                         ? QString("\u00E9t\u00E9 %1").arg(k % 97)
                                         : QString(k % 2 ? "File%1.dat" : "file%1.txt").arg(k / 7, 4, 10, QChar('0'));
                return w.entry(volume, parent, name, k % 211 == 0, (k * 31) % 5000, k % 3 ? 32 : 33,
                               QDateTime(QDate(2020, 1 + k % 12, 1 + k % 28), QTime(k % 24, k % 60)));
            };
            for (int i = 0; i < 12000; ++i) // packed
                if (!add(1, wide, i))
                    return false;
            for (int i = 0; i < 12000; ++i)
                if (!add(2, 0, i))
                    return false;
            // Each turn writes to four levels, so the rows of one level lie apart in the table.
            // The wide folder and the root of volume 2 both reach 20000 of these entries here.
            for (int i = 12000; i < 20000; ++i) // every other FicID
                if (!add(1, wide, i) || !add(1, deep, i) || !add(2, 0, i) || !add(3, 0, i))
                    return false;
            return true;
        }));
        db::DbError e;
        auto d = db::Database::open(path, &e);
        QVERIFY(d);
        DbCatalogueSource source(*d);
        constexpr size_t head = 300;
        // The run with intact names has to come first, since the update below is not undone.
        for (const bool lossy : {false, true}) {
            if (lossy)
                QVERIFY(d->connection().exec(QStringLiteral("UPDATE Fichiers SET FicShortName = CAST(x'80' AS TEXT) "
                                                            "WHERE FicID IN (9001, 20001, 30003, 30005)")));
            for (const bool root : {true, false})
                for (int column = 1; column <= 4; ++column)
                    for (const bool ascending : {true, false}) {
                        const QString query = listingQuery(root, column, ascending);
                        const qint32 id = root ? 2 : wide;
                        const QString what = QString("%1%2").arg(query, lossy ? " lossy" : "");
                        QList<qint64> queried;
                        db::Statement st = d->openQuery(query, {{QStringLiteral("ID"), id}}, &e);
                        while (st.next())
                            queried << st.int64(u"FicID");
                        // The wide folder has one entry more than the root of volume 2: its
                        // subfolder Deep.
                        QCOMPARE(queried.size(), 20000 + (root ? 0 : 1));
                        int told = 0;
                        // Counts the calls of the callback, which has to come exactly once for a
                        // load that starts.
                        std::unique_ptr<ListingLoad> load = source.startListing(query, "ID", id, head, [&] { ++told; });
                        if (!load) {
                            // Broken names may rule out steps only for column 1, the name order.
                            // For the other three columns a load must still come back.
                            QVERIFY2(lossy && column == 1, qPrintable(what));
                            continue;
                        }
                        QCOMPARE(told, 1);
                        QCOMPARE(load->total(), size_t(queried.size()));
                        QList<qint64> first;
                        for (size_t i = 0; i < load->head().size(); ++i)
                            first << load->head().ficId(i);
                        QVERIFY2(first == queried.mid(0, qsizetype(head)), qPrintable(what));
                    }
        }
    }

    // A folder of a few thousand entries shows its first screenful before the rest; whatever
    // the user does next, the list ends up as the folder's stored query, never with rows of
    // a folder left before.
    void aBigFolderShowsItsFirstRowsThenEveryRow_data()
    {
        // The first column names what the user does while the folder is still being read. Seven
        // actions in view 3 and the End key in views 0 to 2 make ten rows.
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("view");
        for (const char *then : {"end", "events", "resort", "scroll", "other folder", "up", "again further down"})
            QTest::newRow(then) << QString(then) << 3;
        for (const int view : {0, 1, 2}) // the icon views lay out their items in batches
            QTest::newRow(qPrintable(QString("end, view %1").arg(view))) << QString("end") << view;
    }

    void aBigFolderShowsItsFirstRowsThenEveryRow()
    {
        QFETCH(QString, then);
        QFETCH(int, view);
        const QString path = m_dir.filePath("BIG.VDB");
        qint32 big = 0, small = 0;
        if (!QFile::exists(path))
            QVERIFY(writeCatalogue(path, [&](CatalogueWriter &w) {
                if (!w.volume(1, "Disk", 3, "C"))
                    return false;
                big = w.entry(1, 0, "Big", true, 0, 16);
                small = w.entry(1, 0, "Small", true, 0, 16);
                for (const char *n : {"one", "two"})
                    if (!w.entry(1, small, n, false, 1))
                        return false;
                for (int i = 0; i < 3000; ++i) {
                    // 3000 and 7919 share no factor, so k takes each value from 0 to 2999 once.
                    // For i = 1 it is 1919: the name is File0639.dat, which k = 1917 has too, and
                    // the size is 489.
                    const int k = (i * 7919) % 3000; // names and sizes in no order of FicID
                    const QString name = QString(k % 2 ? "File%1.dat" : "file%1.txt").arg(k / 3, 4, 10, QChar('0'));
                    if (!w.entry(1, big, name, i % 250 == 0, (k * 31) % 1000, 32,
                                 QDateTime(QDate(2020, 1, 1 + k % 28), QTime(k % 24, 0))))
                        return false;
                }
                return true;
            }));
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(path);
        w.z_SetView(view);
        big = keyId(w.treeModel()->keyOf(w.treeModel()->index(0, 0, w.treeModel()->indexOf("V1"))));
        small = keyId(w.treeModel()->keyOf(w.treeModel()->index(1, 0, w.treeModel()->indexOf("V1"))));
        db::Database *d = ctx.catalogue().database();
        // The folder's rows straight from the stored query in ascending order, in the same form as
        // shown() gives them.
        const auto queried = [&](qint32 id, int column) {
            QStringList out;
            db::DbError e;
            db::Statement st = d->openQuery(listQueryName(makeKey(u'D', id), column, true),
                                            {{QStringLiteral("ID"), id}}, &e);
            while (st.next())
                out << QStringList{makeKey(st.int64(u"FicDirectory") ? u'D' : u'L', qint32(st.int64(u"FicID"))),
                                   st.text(u"FicShortName"),
                                   sizeColumnText(qint32(st.int64(u"FicAttribute")), st.int64(u"FicSize"))}
                           .join(u'|');
            return out;
        };
        const auto shown = [&] {
            QStringList out;
            for (int r = 0; r < w.listModel()->rowCount(); ++r)
                out << QStringList{w.listModel()->keyAt(r), w.listModel()->textAt(r, 0), w.listModel()->textAt(r, 2)}
                           .join(u'|');
            return out;
        };
        const QStringList byName = queried(big, 1);
        QCOMPARE(byName.size(), 3000);
        const QString objects = u' ' + LoadText(text::Objects);

        w.tree()->setFocus();
        w.treeNodeClick(w.treeModel()->indexOf(makeKey(u'D', big)));
        w.z_Refresh();
        // The list has to come back before everything is read; if the whole folder were there at
        // once, the actions below would test nothing.
        QVERIFY(w.listingLoading());
        const QStringList first = shown();
        QVERIFY(!first.isEmpty() && first.size() < 3000);
        // The first rows are already the final ones, so their order does not change when the rest
        // arrives.
        QCOMPARE(first, byName.mid(0, first.size()));
        QCOMPARE(w.panel(0)->text(), QString::number(3000) + objects); // the folder's count, not the rows read
        // A row chosen while the rest is read stays chosen.
        QAbstractItemView *list = w.listView();
        // Row 2 is chosen while most rows are still to come; adding them must not reset the
        // current row, which the events case checks.
        list->selectionModel()->setCurrentIndex(w.listModel()->index(2, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QString chosen = w.listModel()->keyAt(2);

        QStringList expected = byName;
        if (then == "end") {
            list->setFocus();
            // The End key can only reach row 2999 when the remaining rows are read before the key
            // takes effect.
            QTest::keyClick(list, Qt::Key_End);
            QCOMPARE(list->currentIndex().row(), 2999);
        } else if (then == "events") {
            // Here the rest comes in through the event loop alone, without an action that forces
            // it.
            QTRY_VERIFY(!w.listingLoading());
            QCOMPARE(w.listModel()->keyAt(list->currentIndex().row()), chosen);
            QVERIFY(list->selectionModel()->isRowSelected(2, {}));
            w.tree()->setFocus();
            // A refresh of a folder already read has to be complete on return, because no events
            // run before the check after the branches.
            w.z_Refresh();
        } else if (then == "resort") {
            // The rows read so far are the first by name, not by size, so the unfinished load has
            // to give way to the whole folder in size order.
            w.z_SetSortCol(3);
            expected = queried(big, 3);
        } else if (then == "again further down") {
            // Shown again from where the view was scrolled to: every row is there at once.
            QScrollBar *bar = static_cast<QAbstractScrollArea *>(list)->verticalScrollBar();
            // Scrolling to the bottom finishes the load. The offset is taken afterwards, when the
            // bar's range covers 3000 rows, and has to be found again after a visit to the small
            // folder.
            bar->setValue(bar->maximum());
            QVERIFY(!w.listingLoading());
            const int offset = bar->value();
            w.treeNodeClick(w.treeModel()->indexOf(makeKey(u'D', small)));
            w.treeNodeClick(w.treeModel()->indexOf(makeKey(u'D', big)));
            QCOMPARE(bar->value(), offset);
        } else if (then == "scroll") {
            QScrollBar *bar = static_cast<QAbstractScrollArea *>(list)->verticalScrollBar();
            QVERIFY(bar->maximum() > 0);
            // Reaching the end of the rows read so far has to bring in the others before the call
            // returns.
            bar->setValue(bar->maximum());
        } else {
            // Leaving the folder has to drop its unfinished load; otherwise rows of the big folder
            // would be added to the level now shown.
            if (then == "up")
                w.z_GoUp();
            else
                w.treeNodeClick(w.treeModel()->indexOf(makeKey(u'D', small)));
            expected = then == "up" ? QStringList() : queried(small, 1);
        }
        QVERIFY(!w.listingLoading());
        for (int i = 0; i < 20; ++i) // nothing left to come in
            QCoreApplication::processEvents();
        // After going up, the list shows the volume's root, where Big is the first row.
        if (then == "up")
            QCOMPARE(w.listModel()->keyAt(0), makeKey(u'D', big));
        else
            QCOMPARE(shown(), expected);
        if (then == "events")
            QCOMPARE(w.panel(0)->text(), QString::number(3000) + objects);
    }

    // Names whose bytes are no UTF-8 read with loss: such a folder is sorted by its query.
    void aFolderWithUndecodableNamesStillSortsAsItsQuery()
    {
        const QString path = m_dir.filePath("BYTES.VDB");
        QVERIFY(writeCatalogue(path, [&](CatalogueWriter &w) {
            if (!w.volume(1, "Disk", 3, "C"))
                return false;
            for (const char *n : {"m1", "m2", "m3", "m4"})
                if (!w.entry(1, 0, n, false, 5))
                    return false;
            return true;
        }));
        {
            db::DbError e;
            auto d = db::Database::open(path, &e);
            QVERIFY(d);
            // A stray continuation byte reads as U+0080, whose UTF-8 sorts elsewhere.
            QVERIFY(d->connection().exec(QStringLiteral("UPDATE Fichiers SET FicShortName = CAST(x'80' AS TEXT) "
                                                        "WHERE FicShortName = 'm2'")));
            // C2 BF is valid UTF-8 and reads as U+00BF, so one name beyond ASCII stays intact
            // beside the broken one.
            QVERIFY(d->connection().exec(QStringLiteral("UPDATE Fichiers SET FicShortName = CAST(x'c2bf' AS TEXT) "
                                                        "WHERE FicShortName = 'm3'")));
        }
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(path);
        w.treeNodeClick(w.treeModel()->indexOf("V1"));
        // Going to the size order and back makes column 1 a sort step on rows already held, not a
        // first fill.
        w.z_SetSortCol(3);
        w.z_SetSortCol(1);
        QStringList keys, expected;
        for (int r = 0; r < w.listModel()->rowCount(); ++r)
            keys << w.listModel()->keyAt(r);
        db::Statement st = ctx.catalogue().database()->openQuery(u"rqRep_GetRootFiles1Asc", {{"ID", 1}});
        // Every entry here is a file, so the key letter is L throughout.
        while (st.next())
            expected << u'L' + QString::number(st.int64(u"FicID"), 16).toUpper();
        QCOMPARE(keys, expected);
    }

    // Expanding a volume loads the next level of every root folder, as the stored query gives
    // each: with fewer folders in the file than entries below them, and with more.
    void theTreeLevelHoldsEachFoldersSubFolders()
    {
        // With 1400 files in each folder the entries far outnumber the folders; with none, the
        // catalogue holds folders only.
        for (const int files : {1400, 0}) {
            const QString path = m_dir.filePath(QStringLiteral("LEVEL%1.VDB").arg(files));
            QVERIFY(writeCatalogue(path, [&](CatalogueWriter &w) {
                if (!w.volume(1, "Disk", 3, "C") || !w.volume(2, "Other", 3, "D"))
                    return false;
                for (const char *top : {"A", "B", "C"}) {
                    const qint32 t = w.entry(1, 0, top, true, 0, 16);
                    for (int i = 0; i < files; ++i)
                        if (!w.entry(1, t, QStringLiteral("f%1").arg(i), false, i))
                            return false;
                    // B gets no subfolder, and the names are written from z to x so that the order
                    // of writing is not the order of names. The folder called deep sits one level
                    // too low to be loaded.
                    if (top[0] != 'B')
                        for (const char *sub : {"z", "y", "x"})
                            if (const qint32 s = w.entry(1, t, sub, true, 0, 16); !s || !w.entry(1, s, "deep", true))
                                return false;
                }
                // Folders of another volume, with the same names.
                return w.entry(2, w.entry(2, 0, "A", true, 0, 16), "other", true) != 0;
            }));
            ScriptedPrompt prompt(ctx.prompt());
            frmMain w(ctx);
            w.a_Start(path);
            const QModelIndex volume = w.treeModel()->indexOf("V1");
            w.tree()->expand(volume);
            // Expanding and loading are both asked for explicitly, so the result does not hang on
            // events that have not run yet.
            w.z_LoadNode(volume);
            db::Database *d = ctx.catalogue().database();
            QCOMPARE(w.treeModel()->rowCount(volume), 3);
            for (int r = 0; r < 3; ++r) {
                const QModelIndex top = w.treeModel()->index(r, 0, volume);
                QStringList tree, query;
                for (int c = 0; c < w.treeModel()->rowCount(top); ++c) {
                    const QModelIndex sub = w.treeModel()->index(c, 0, top);
                    tree << w.treeModel()->keyOf(sub) + u' ' + w.treeModel()->textOf(sub);
                    QCOMPARE(w.treeModel()->rowCount(sub), 0); // one level ahead only
                }
                // The query is run once per folder, however the tree has fetched its level; the
                // two have to agree on order too.
                db::Statement st = d->openQuery(u"rqRep_GetRepRep",
                                                {{"ParentID", w.treeModel()->keyOf(top).mid(1).toInt(nullptr, 16)}});
                while (st.next())
                    query << QString("D%1 %2").arg(st.int64(u"FicID"), 0, 16).toUpper().arg(st.text(u"FicShortName"));
                QCOMPARE(tree, query);
                // Row 1 is B. The fixed counts also catch the case where tree and query are both
                // empty.
                QCOMPARE(tree.size(), r == 1 ? 0 : 3);
            }
            QVERIFY(prompt.messages.isEmpty());
        }
    }
};

// Supplies main and a QApplication, which the window, clipboard and screen calls above need.
QTEST_MAIN(BrowserCatalogueTest)
#include "BrowserCatalogueTest.moc"
