// The browser on real catalogue files.
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/ScriptedPrompt.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/browser/frmMain.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <sys/stat.h>

using namespace korvane;
using namespace korvane::test;

class BrowserCatalogueTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_sample;
    AppContext ctx;

    QStringList column(frmMain &w, int c)
    {
        QStringList out;
        for (int r = 0; r < w.listModel()->rowCount(); ++r)
            out << w.listModel()->textAt(r, c);
        return out;
    }

private slots:
    void initTestCase()
    {
        setLanguageOffset(0);
        ctx.state.AppName = "Korvane";
        m_sample = m_dir.filePath("SAMPLE.VDB");
        QVERIFY(writeSampleCatalogue(m_sample));
    }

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
            QCOMPARE(w.windowTitle(), QString("Korvane - Sample.vdb"));
            QCOMPARE(column(w, 0), (QStringList{"Backup", "Archive", "Games"}));
            QCOMPARE(column(w, 1), (QStringList{"1.41 Mb", "1.41 Mb", SizeText(2048000000.0)}));

            // Descending on column 1 reads the query stored with a lower-case "desc".
            w.columnClick(1);
            QCOMPARE(column(w, 0), (QStringList{"Games", "Archive", "Backup"}));
            w.z_SetSortSens(true);

            w.tree()->setFocus();
            w.treeNodeClick(w.treeModel()->indexOf("V10"));
            QCOMPARE(column(w, 0), (QStringList{"PROGRAMS", "WINDOWS", "autoexec.bat"}));
            QCOMPARE(column(w, 2), (QStringList{"Folder", "Folder", "512"}));
            QCOMPARE(column(w, 3).last(), QString("01-01-2018 00:00:00"));
            QCOMPARE(w.lblList()->text(), QString("Contains of 'C:\\'"));

            w.openRow(w.listModel()->keyAt(1)); // WINDOWS
            w.openRow(w.listModel()->keyAt(0)); // SYSTEM
            QCOMPARE(w.lblList()->text(), QString("Contains of 'C:\\WINDOWS\\SYSTEM\\'"));
            QCOMPARE(column(w, 1), (QStringList{"", "RA"}));
            QCOMPARE(column(w, 2).last(), QString("1 234 567"));
            const QString kernel = w.listModel()->keyAt(1);
            QVERIFY(kernel.startsWith('L'));
            QCOMPARE(w.GetEntryFolder(kernel.mid(1).toInt(nullptr, 16)), QString("c:\\windows\\system"));
            QCOMPARE(w.z_GetRepertoire(kernel), QString("C:\\WINDOWS\\SYSTEM\\"));
            // The floppy's root has a file but no folder: no expand button.
            QCOMPARE(w.treeModel()->rowCount(w.treeModel()->indexOf("V20")), 0);
        }
        QCOMPARE(ctx.catalogue().database(), nullptr); // the window closed the file
    }

    void newFileIsEmptyAndReplacesTheOpenOne()
    {
        ScriptedPrompt prompt(ctx.prompt());
        frmMain w(ctx);
        w.a_Start(m_sample);
        const QString fresh = m_dir.filePath("Fresh.vdb");
        prompt.choose(fresh);
        w.File_New();
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(ctx.state.CurrentFile, fresh);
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
        QCOMPARE(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
        w.File_Open(other);
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].text, "Can't open file : " + other + " (" + journal + " is not a regular file)");
        QCOMPARE(ctx.state.CurrentFile, m_sample);
        QCOMPARE(w.listModel()->rowCount(), 3);
    }
};

QTEST_MAIN(BrowserCatalogueTest)
#include "BrowserCatalogueTest.moc"
