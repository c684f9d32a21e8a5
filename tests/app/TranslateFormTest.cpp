/*
 * Checks, on widgets built in code, that captions made of a number are replaced by the text of
 * that number while other captions stay, and covers the window helpers and start-up steps around
 * it. Each translation row sets the language offset, builds a form, runs TranslateForm once and
 * compares the captions with LoadText under the same offset. That offset is shared by the whole
 * process, so it has to be put back after every test function. The start-up test also redirects
 * the configuration folder through the environment.
 */
#include "ui/common/TranslateForm.h"
#include "core/app/AppContext.h"
#include "core/common/Texts.h"
#include "tests/support/ScriptedPrompt.h"
#include "ui/app/EntryProcedure.h"
#include "ui/common/WindowHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace korvane;

class TranslateFormTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot after each test function and each data row, also after a failed one,
    // so a French row cannot leak into the next test.
    void cleanup() { setLanguageOffset(0); }

    void numericCaptionsAreTranslated_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("English") << 0;
        QTest::newRow("French") << 10000;
    }

    void numericCaptionsAreTranslated()
    {
        QFETCH(int, offset);
        setLanguageOffset(offset);
        QMainWindow form;
        form.setWindowTitle("1600");
        auto *central = new QWidget(&form);
        form.setCentralWidget(central);
        auto *lay = new QVBoxLayout(central);
        auto *label = new QLabel("1602", central);
        auto *literal = new QLabel("x.x.x", central);
        auto *empty = new QLabel("", central);
        auto *group = new QGroupBox("3003", central);
        auto *button = new QPushButton("1606", central);
        auto *check = new QCheckBox("3004", central);
        auto *edit = new QLineEdit("1603", central); // "*" is a text like any other
        auto *tabs = new QTabWidget(central);
        tabs->addTab(new QWidget, "3001");
        tabs->setTabToolTip(0, "3002");
        auto *tree = new QTreeWidget(central);
        tree->setHeaderLabels({"1613", "1614", "Literal"});
        auto *view = new QTreeView(central);
        auto *model = new QStandardItemModel(0, 2, view);
        model->setHorizontalHeaderLabels({"1300", "-"});
        view->setModel(model);
        for (QWidget *w :
             std::initializer_list<QWidget *>{label, literal, empty, group, button, check, edit, tabs, tree, view})
            lay->addWidget(w);
        QMenu *file = form.menuBar()->addMenu("1201");
        QAction *newItem = file->addAction("1202");
        file->addSeparator();
        QAction *view2 = form.menuBar()->addMenu("&Affichage")->menuAction();
        QToolBar *bar = form.addToolBar("tBar");
        QAction *tool = bar->addAction("1250");
        tool->setToolTip("1251");
        // The browser's buttons carry one number as text, tooltip and description.
        QAction *same = bar->addAction("1252");
        same->setToolTip("1252");
        same->setStatusTip("1252");

        TranslateForm(&form);

        // Reads the text under the offset of the current row, so one list of expectations serves
        // both languages.
        auto t = [](int n) { return LoadText(n); };
        QCOMPARE(form.windowTitle(), t(1600));
        QCOMPARE(label->text(), t(1602));
        QCOMPARE(literal->text(), QString("x.x.x"));
        QCOMPARE(empty->text(), QString());
        QCOMPARE(group->title(), t(3003));
        QCOMPARE(button->text(), t(1606));
        QCOMPARE(check->text(), t(3004));
        QCOMPARE(edit->text(), t(1603));
        QCOMPARE(tabs->tabText(0), t(3001));
        QCOMPARE(tabs->tabToolTip(0), t(3002));
        QCOMPARE(tree->headerItem()->text(0), t(1613));
        QCOMPARE(tree->headerItem()->text(2), QString("Literal"));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), t(1300));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("-"));
        QCOMPARE(file->title(), t(1201));
        QCOMPARE(newItem->text(), t(1202));
        QCOMPARE(view2->text(), QString("&Affichage"));
        QCOMPARE(tool->text(), t(1250));
        QCOMPARE(tool->toolTip(), t(1251));
        QCOMPARE(same->toolTip(), t(1252));
        QCOMPARE(same->statusTip(), t(1252));
        // No tooltip was set on this action, so Qt derives one from its text without the ampersand
        // and the dots; it has to follow the translated text and not stay at 1202.
        QCOMPARE(newItem->toolTip(), QString(t(1202)).remove(u'&').remove(QStringLiteral("...")));
        // A fixed word guards against both sides of the comparisons reading the wrong language.
        if (offset == 10000)
            QCOMPARE(file->title(), QString("&Fichier"));
    }

    void missingTextReachesTheCaller()
    {
        QWidget form;
        // No text has the number 9999, so the error must pass through TranslateForm instead of the
        // caption being left as it is.
        auto *label = new QLabel("9999", &form);
        Q_UNUSED(label);
        bool thrown = false;
        try {
            TranslateForm(&form);
        } catch (const TextError &) {
            thrown = true;
        }
        QVERIFY(thrown);
    }

    void centerOverAndEnabling()
    {
        QWidget parent, child;
        parent.setGeometry(100, 100, 400, 300);
        child.resize(100, 50);
        CenterOver(&parent, &child);
        const QRect p = parent.frameGeometry(), c = child.frameGeometry();
        // Halving both centres allows for a pixel of rounding: the parent's centre is at x = 299,
        // and 298 and 299 both give 149.
        QCOMPARE(c.center().x() / 2, p.center().x() / 2);
        QCOMPARE(c.center().y() / 2, p.center().y() / 2);

        QWidget box;
        auto *b = new QPushButton(&box);
        box.setEnabled(false);
        // The button already reports disabled because its box is, so the helper must look at the
        // button's own state; otherwise the call would do nothing and the button would come back
        // with its box.
        SetEnabledIfChanged(b, false); // own state was enabled: changes
        box.setEnabled(true);
        QVERIFY(!b->isEnabled());
        SetEnabledIfChanged(b, true);
        QVERIFY(b->isEnabled());
    }

    void badSettingStopsStartup()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + "/Korvane");
        QFile ini(dir.path() + "/Korvane/Korvane.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Main]\nLanguage=10000\n[List]\nIconState=big\n");
        ini.close();
        const QByteArray old = qgetenv("XDG_CONFIG_HOME");
        // The variable must point to the temporary folder before the settings are read, so that
        // the broken Korvane.ini is the one found.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        AppContext ctx;
        test::ScriptedPrompt answers(ctx.prompt());
        QString file = "untouched";
        const bool ok = prepareStartup(ctx, "/some/file.vdb", &file);
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // later tests with the temporary folder.
        qputenv("XDG_CONFIG_HOME", old);
        QVERIFY(!ok);
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY(answers.messages[0].text.contains("List/IconState"));
        QVERIFY(answers.messages[0].text.contains("big"));
        QCOMPARE(answers.messages[0].icon, MsgIcon::Critical);
        QCOMPARE(ctx.state.AppName, QString("Korvane"));
    }

    void startFileChoice()
    {
        // A given file wins and is passed on untouched, blanks and quotes included; the last file
        // counts only when the flag is set, and may itself be empty.
        QCOMPARE(chooseStartFile("  \"/a b.vdb\" ", true, "/last.vdb"), QString("  \"/a b.vdb\" "));
        QCOMPARE(chooseStartFile("", true, "/last.vdb"), QString("/last.vdb"));
        QCOMPARE(chooseStartFile("", false, "/last.vdb"), QString());
        QCOMPARE(chooseStartFile("", true, ""), QString());
    }
};

// Supplies main with a QApplication; the moc output has to be included because the Q_OBJECT class
// is declared in a source file.
QTEST_MAIN(TranslateFormTest)
#include "TranslateFormTest.moc"
