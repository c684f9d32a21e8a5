// The search window's further criteria and the duplicates and single-copies windows, on
// the copies catalogue, opened from the browser as a user does.
#include "tests/support/CopiesFixture.h"
#include "tests/support/ScriptedPrompt.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/catalogue/RowFormat.h"
#include "core/common/Settings.h"
#include "core/common/Texts.h"
#include "core/db/NodeKey.h"
#include "core/search/NameIndexCache.h"
#include "ui/app/ConnectCommands.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/frmMain.h"
#include "ui/search/SearchResultModel.h"
#include "ui/search/SearchWindow.h"
#include "ui/search/frmCopies.h"
#include "ui/search/frmFind.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace korvane;
using namespace korvane::test;

// The tests share one catalogue file and one AppContext, and each opens its own Session. Expected
// texts go through LoadText and digitGroups, so they follow the wording and number format of the
// program.
class QuestionsWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    CopiesFixtureIds m_ids;
    AppContext ctx;

    // The search window comes before the browser because the browser's hooks are connected to it;
    // on destruction the browser goes first, while the search window still exists.
    struct Session {
        SearchWindow searchWindow;
        frmMain browser;
        // Static, as it runs in the initializer list, before the browser exists: the browser takes
        // its hooks ready made.
        static BrowserHooks hooksFor(AppContext &c, SearchWindow &s)
        {
            BrowserHooks h;
            connectSearchWindow(s, h);
            connectCopiesWindows(c, h);
            return h;
        }
        Session(AppContext &context, const QString &path)
            : searchWindow(context), browser(context, hooksFor(context, searchWindow))
        {
            browser.a_Start(path);
        }
        // Runs while both members are still alive. Without an event loop a deferred deletion would
        // wait, so it is carried out here, before the windows lose what they refer to. A test that
        // never searched has no window to close.
        ~Session()
        {
            if (frmFind *f = searchWindow.window())
                f->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The copies windows are children of the browser, known by object name; the result is null
        // if none was opened.
        frmCopies *copies(const char *name) { return browser.findChild<frmCopies *>(QLatin1String(name)); }
    };

    static QStringList names(frmFind &f)
    {
        QStringList out;
        for (int r = 0; r < f.results()->rowCount(); ++r)
            out << f.results()->row(r).name;
        return out;
    }
    // Reads one level only: the copies below a group line, or the files of a flat list when given
    // the invisible root.
    static QStringList texts(const QTreeWidgetItem *parent, int column)
    {
        QStringList out;
        for (int i = 0; i < parent->childCount(); ++i)
            out << parent->child(i)->text(column);
        return out;
    }

private slots:
    // Qt Test calls this once, before the first test, so the catalogue is written a single time.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath("copies.vdb");
        QVERIFY(writeCopiesCatalogue(m_path, &m_ids));
    }

    // Runs before each test. Settings on disk, settings in memory and the name indexes all outlive
    // a Session, so all three are cleared, or a test could start with what the last one left.
    void init()
    {
        QFile::remove(SettingsStore::defaultPath());
        ctx.state.settings = Settings{};
        ctx.nameIndexes().clear();
    }

    void criteriaAreClosedAtFirstAndLeaveTheWindowAsDesigned()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_path);
        s.browser.Util_Search("Main");
        frmFind &f = *s.searchWindow.window();
        f.show();
        QVERIFY(!f.moreCriteria()->isChecked());
        QVERIFY(f.criteriaGroup()->isHidden());
        // Taken with the criteria closed, to be compared after opening and closing them.
        const QRect list = f.lstResult()->geometry();
        const int height = f.height();

        f.moreCriteria()->trigger();
        QVERIFY(!f.criteriaGroup()->isHidden());
        QVERIFY(f.lstResult()->y() > f.criteriaGroup()->geometry().bottom());
        QCOMPARE(f.lstResult()->height(), list.height()); // the window grew instead
        // Closed again, the window is as it was, and a ticked box asks nothing.
        f.findChild<QCheckBox *>("chkSizeMin")->setChecked(true);
        f.moreCriteria()->trigger();
        QVERIFY(f.criteriaGroup()->isHidden());
        QCOMPARE(f.lstResult()->geometry(), list);
        QCOMPARE(f.height(), height);
        // chkSizeMin is still ticked, but criteria in a closed group do not count.
        QVERIFY(f.criteria().isEmpty());
    }

    void criteriaCombineWithThePattern()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_path);
        s.browser.Util_Search("Main");
        frmFind &f = *s.searchWindow.window();
        f.setCriteriaShown(true);
        f.findChild<QCheckBox *>("chkSizeMin")->setChecked(true);
        // Found in order of creation: the first belongs to the least size, the second to the
        // greatest.
        const auto spins = f.criteriaGroup()->findChildren<QSpinBox *>();
        QCOMPARE(spins.size(), 2);
        spins[0]->setValue(600); // MB, the unit shown first
        f.cboSearch()->setEditText("*.mkv");
        f.cmdSearch_Click();
        QCOMPARE(names(f), (QStringList{"Movie.mkv", "Movie.mkv", "MOVIE.MKV"}));
        f.cboSearch()->setEditText("*");
        // The 600 stays in its box, but without the tick it no longer narrows the search, so small
        // files can be found again below.
        f.findChild<QCheckBox *>("chkSizeMin")->setChecked(false);
        f.findChild<QComboBox *>("cboKind")->setCurrentIndex(2);
        f.cmdSearch_Click();
        QCOMPARE(names(f), (QStringList{"old", "Photos"}));
        f.findChild<QCheckBox *>("chkBefore")->setChecked(true);
        // The second date box goes with chkBefore. nodate.bin is not found either, since a file
        // without a date meets no date bound.
        f.criteriaGroup()->findChildren<QDateEdit *>().value(1)->setDate(QDate(2019, 12, 31));
        f.findChild<QComboBox *>("cboKind")->setCurrentIndex(0);
        f.cmdSearch_Click();
        QCOMPARE(names(f), (QStringList{"notes.txt"})); // folders are dated 2020
        QVERIFY(prompt.messages.isEmpty());
    }

    // The first question runs with the window as it opens, all three volumes ticked. In the tree
    // the top lines are groups and the lines below them copies, with the name in column 0, the
    // folder in 2 and the volume in 3.
    void duplicatesShowGroupsTheirCopiesAndWhatCanBeReclaimed()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_path);
        s.browser.action("Util_Duplicates")->trigger();
        frmCopies *w = s.copies("frmDuplicates");
        QVERIFY(w);
        QCOMPARE(w->volumes()->count(), 3);
        w->cmdFind_Click();
        QTreeWidget *t = w->tree();
        QCOMPARE(t->topLevelItemCount(), 3);
        QCOMPARE(texts(t->topLevelItem(1), 0), (QStringList{"Movie.mkv", "Movie.mkv", "MOVIE.MKV"}));
        QCOMPARE(texts(t->topLevelItem(1), 2), (QStringList{"c:\\", "d:\\old", "e:\\"}));
        QCOMPARE(texts(t->topLevelItem(1), 3), (QStringList{"Main", "Backup", "Spare"}));
        QCOMPARE(w->total()->text(),
                 LoadText(text::DuplicatesTotal).arg("3", digitGroups(5120 * MB + 1400 * MB + 5 * MB)));
        QCOMPARE(w->grouping()->text(), LoadText(text::GroupedByName));

        // Only Main and Backup, files of 10 MB or more: the movie alone.
        w->volumes()->item(2)->setCheckState(Qt::Unchecked);
        // Without Spare big.iso has no second copy, and the trips have only 5 MB.
        w->minSize()->setValue(10);
        w->cmdFind_Click();
        QCOMPARE(t->topLevelItemCount(), 1);
        QCOMPARE(t->topLevelItem(0)->childCount(), 2);

        // A group line is no copy; a copy goes to the browser.
        t->setCurrentItem(t->topLevelItem(0));
        QVERIFY(!w->cmdShow()->isEnabled());
        t->setCurrentItem(t->topLevelItem(0)->child(1));
        QVERIFY(w->cmdShow()->isEnabled());
        w->cmdShow()->click();
        // The button is judged by its effect: the current row of the browser has to be Backup's
        // movie, the second copy in the group.
        const int row = s.browser.listView()->currentIndex().row();
        QCOMPARE(s.browser.listModel()->keyAt(row), db::entryKey(m_ids.backupMovie, false));

        // Asking again brings the same window back.
        s.browser.action("Util_Duplicates")->trigger();
        QCOMPARE(s.browser.findChildren<frmCopies *>().size(), 1);
        QVERIFY(prompt.messages.isEmpty());
    }

    // The volume asked about is not offered for comparison, so three volumes leave two to tick.
    // The total is the sum of the files listed: 4 MB + 2 MB + 2048 bytes.
    void singleCopiesCompareWithTheVolumesTicked()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_path);
        s.browser.hooks().showSingleCopies(s.browser, 0x10);
        frmCopies *w = s.copies("frmSingleCopies");
        QVERIFY(w);
        QCOMPARE(w->cboVolume()->currentText(), QStringLiteral("Main"));
        QCOMPARE(w->volumes()->count(), 2); // the others: Backup, Spare
        w->cmdFind_Click();
        QCOMPARE(texts(w->tree()->invisibleRootItem(), 0), (QStringList{"nodate.bin", "unique.doc", "notes.txt"}));
        QCOMPARE(w->total()->text(), LoadText(text::SingleTotal).arg("3", digitGroups(6 * MB + 2048)));
        // One file left: the total says so in the singular.
        w->minUnit()->setCurrentText(QStringLiteral("MB"));
        w->minSize()->setValue(3);
        w->cmdFind_Click();
        QCOMPARE(texts(w->tree()->invisibleRootItem(), 0), (QStringList{"nodate.bin"}));
        QCOMPARE(w->total()->text(), LoadText(text::SingleTotalOne).arg(digitGroups(4 * MB)));
        // Back to no least size, or the next questions would still leave out the files under 3 MB.
        w->minSize()->setValue(0);

        // Only Spare is left to compare with. It has the movie and big.iso but no trip, so
        // Trip.JPG joins the list.
        w->volumes()->item(0)->setCheckState(Qt::Unchecked); // Backup does not count
        w->cmdFind_Click();
        QCOMPARE(texts(w->tree()->invisibleRootItem(), 0),
                 (QStringList{"Trip.JPG", "nodate.bin", "unique.doc", "notes.txt"}));
        QCOMPARE(texts(w->tree()->invisibleRootItem(), 2), (QStringList{"c:\\photos", "c:\\", "c:\\", "c:\\photos"}));

        // With no volume ticked the question is not asked; one message says so.
        w->volumes()->item(1)->setCheckState(Qt::Unchecked);
        w->cmdFind_Click();
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].text, LoadText(text::QuestionNoVolume));

        // Another volume asked about: the compare list follows it.
        w->cboVolume()->setCurrentIndex(w->cboVolume()->findText("Spare"));
        QCOMPARE(w->volumes()->count(), 2);
        w->cmdFind_Click();
        QCOMPARE(w->tree()->topLevelItemCount(), 0); // Spare's files all have copies
    }

    void theWindowsCloseWhenTheCatalogueChanges()
    {
        ScriptedPrompt prompt(ctx.prompt());
        Session s(ctx, m_path);
        s.browser.action("Util_Duplicates")->trigger();
        // A QPointer turns null when its window is deleted, so the last check can tell a deleted
        // window from a hidden one.
        QPointer<frmCopies> w = s.copies("frmDuplicates");
        QVERIFY(w);
        w->show();
        QVERIFY(ctx.catalogue().closeFile());
        // No event loop runs here, so the deletion the window asked for on closing has to be
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w);
    }
};

// Supplies main with the QApplication that widgets need. The moc file is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(QuestionsWindowTest)
#include "QuestionsWindowTest.moc"
