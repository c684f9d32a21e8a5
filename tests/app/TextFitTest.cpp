// Every window and dialog at its default size, in English and French, offscreen: no label,
// push button, check box, option button, column header or list value has a text wider than
// its control, measured with the control's font against its geometry.
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/ScriptedPrompt.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Settings.h"
#include "core/common/Texts.h"
#include "core/db/NodeKey.h"
#include "platform/drives/DriveTable.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/browser/frmMain.h"
#include "ui/common/BrowserIcons.h"
#include "ui/common/WindowHelpers.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/dialogs/frmAbout.h"
#include "ui/dialogs/frmLog.h"
#include "ui/dialogs/frmOptions.h"
#include "ui/dialogs/frmStartUp.h"
#include "ui/drives/frmVolumeAdd.h"
#include "ui/drives/frmVolumeChoose.h"
#include "ui/drives/frmVolumeName.h"
#include "ui/drives/frmVolumeUpdateName.h"
#include "ui/export/frmExport.h"
#include "ui/export/frmExportCreate.h"
#include "ui/search/frmFind.h"
#include "ui/sheets/PropertySheet.h"
#include "ui/sheets/sProperty.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace korvane;
using namespace korvane::test;

namespace {

QString shownText(QString text)
{
    // A single "&" marks the mnemonic and takes no room; "&&" shows one.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // The doubled ones are hidden behind \x01 by now, so this drops mnemonic marks alone: "Cut &&
    // &Paste" ends as "Cut & Paste".
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Names a control in a failure line as window/control; one without an object name goes by its
// class, such as QLabel.
QString where(const QWidget *w)
{
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return w->window()->objectName() + QLatin1Char('/') + name;
}

// The texts of `window` that do not fit their controls, one line each.
QStringList clippedTexts(QWidget *window)
{
    QStringList out;
    auto report = [&out](const QWidget *w, const QString &text, int need, int have) {
        if (need > have)
            out << QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(where(w), text).arg(need).arg(have);
    };
    for (QLabel *l : window->findChildren<QLabel *>()) {
        // isVisibleTo leaves out controls hidden inside the window, whose texts nobody sees.
        // Wrapped labels are skipped because they break onto further lines instead of being cut at
        // the side.
        if (!l->isVisibleTo(window) || l->text().isEmpty() || l->wordWrap() || l->textFormat() == Qt::RichText)
            continue;
        report(l, l->text(), l->sizeHint().width(), l->width());
    }
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisibleTo(window) || b->text().isEmpty() || qobject_cast<QToolButton *>(b))
            continue;
        if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
            // The sizeHint of these two includes the indicator beside the text, which a bare text
            // width would miss.
            report(b, b->text(), b->sizeHint().width(), b->width());
        } else {
            // A style may pad a push button's sizeHint to a minimum width, so the text itself is
            // measured, without its mnemonic mark, and the style's margin added.
            const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
            report(b, b->text(), b->fontMetrics().horizontalAdvance(shownText(b->text())) + margin, b->width());
        }
    }
    for (QHeaderView *h : window->findChildren<QHeaderView *>()) {
        if (!h->isVisibleTo(window) || !h->model())
            continue;
        // The metric covers one side, hence twice: a 50 pixel text with a metric of 4 needs 58.
        const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int c = 0; c < h->count(); ++c) {
            if (h->isSectionHidden(c))
                continue;
            const QString text = h->model()->headerData(c, h->orientation()).toString();
            report(h, text, h->fontMetrics().horizontalAdvance(text) + margin, h->sectionSize(c));
        }
    }
    // The values of the report lists, first rows.
    for (QTreeView *v : window->findChildren<QTreeView *>()) {
        if (!v->isVisibleTo(window) || v->isHeaderHidden() || !v->model())
            continue;
        const QAbstractItemModel *m = v->model();
        // Qt's common style leaves the focus frame margin plus one pixel on either side of an
        // item's text; a metric of 2 gives 2 * (2 + 1) = 6.
        const int margin = 2 * (v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1);
        for (int r = 0; r < qMin(20, m->rowCount()); ++r) {
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex i = m->index(r, c);
                const QString text = i.data().toString();
                if (text.isEmpty() || v->isColumnHidden(c))
                    continue;
                const bool picture = !i.data(Qt::DecorationRole).isNull();
                // A picture brings margins of its own: with a 16 pixel icon and a margin of 6, a
                // 60 pixel text needs 60 + 6 + 22 = 88.
                const int icon = picture ? v->iconSize().width() + margin : 0;
                report(v, text, v->fontMetrics().horizontalAdvance(text) + margin + icon, v->columnWidth(c));
            }
        }
    }
    return out;
}

// Pictures are made when the function is called and not here, because this constant is built
// before QApplication exists and pixmaps need it.
const ImageList kIcons{[](int n) { return pictureIcon(n); }, QSize(32, 32)};

} // namespace

// Runs one row for each window in each language. The catalogue file and the drive setting are made
// once, and the prompt, sheets and main window anew for each row; ctx is shared, so what one row
// changes in it is seen by the next.
class TextFitTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    AppContext ctx;

    // What a window opens over: the browser showing the catalogue, with its context.
    struct Scene {
        AppContext &ctx;
        frmMain &main;
        sProperty &sheets;
        std::vector<std::unique_ptr<QWidget>> keep;

        // The widgets also have the main window as parent, so they must be destroyed before it: a
        // child deleted here leaves its parent's list, whereas a parent going first would delete
        // the child and leave a dangling pointer in keep.
        QWidget *owned(QWidget *w)
        {
            keep.emplace_back(w);
            w->show();
            return w;
        }
        // Opens V10, the volume written as 0x10 in initTestCase, and returns the key of a row of
        // its list; a negative row means the last one.
        QString listKey(int row)
        {
            main.treeNodeClick(main.treeModel()->indexOf("V10"));
            return main.listModel()->keyAt(row < 0 ? main.listModel()->rowCount() - 1 : row);
        }
    };
    // Each window as a user first sees it; returns the window to measure.
    using Opener = QWidget *(*)(Scene &);

    // The position in this list is the row data: the _data function stores an index and the test
    // calls the opener at that index.
    static QList<std::pair<const char *, Opener>> windows()
    {
        return {
            {"frmMain volumes", [](Scene &s) -> QWidget * { return &s.main; }},
            {"frmMain folder",
             [](Scene &s) -> QWidget * {
                 // Called for its click alone, which switches the list from the volumes to the
                 // content of V10; the key is not needed.
                 s.listKey(0);
                 return &s.main;
             }},
            {"frmFind", [](Scene &s) { return s.owned(new frmFind(s.ctx, &s.main)); }},
            {"frmOptions", [](Scene &s) { return s.owned(new frmOptions(s.ctx, &s.main)); }},
            {"frmAbout", [](Scene &s) { return s.owned(new frmAbout(&s.main)); }},
            {"frmStartUp", [](Scene &s) { return s.owned(new frmStartUp(&s.main)); }},
            {"frmLog", [](Scene &s) { return s.owned(new frmLog(&s.main)); }},
            {"frmVolumeAdd", [](Scene &s) { return s.owned(new frmVolumeAdd(&s.main)); }},
            {"frmVolumeName", [](Scene &s) { return s.owned(new frmVolumeName(&s.main)); }},
            {"frmVolumeUpdateName", [](Scene &s) { return s.owned(new frmVolumeUpdateName(&s.main)); }},
            {"frmVolumeChoose", [](Scene &s) { return s.owned(new frmVolumeChoose(&s.main, s.ctx.drives())); }},
            {"frmExport", [](Scene &s) { return s.owned(new frmExport(s.ctx.prompt(), &s.main)); }},
            {"frmExportCreate", [](Scene &s) { return s.owned(new frmExportCreate(&s.main)); }},
            {"frmPropMain",
             [](Scene &s) -> QWidget * {
                 // Sheets are looked up by key through sProperty and closed by its CloseAll, so
                 // they do not go through owned.
                 s.sheets.Main_Show(&s.main, kIcons, ImageList{kIcons.icon, QSize(16, 16)});
                 return s.sheets.sheet(QString::fromLatin1(db::MainKey));
             }},
            {"frmPropDisque",
             [](Scene &s) -> QWidget * {
                 s.sheets.Disque_Show(&s.main, kIcons, "V10");
                 return s.sheets.sheet("V10");
             }},
            {"frmPropRepertoire",
             [](Scene &s) -> QWidget * {
                 const QString key = s.listKey(0);
                 s.sheets.Repertoire_Show(&s.main, kIcons, key);
                 return s.sheets.sheet(key);
             }},
            {"frmPropFile",
             [](Scene &s) -> QWidget * {
                 // Picks the last row for the file, as the folder sheet picks row 0; this relies
                 // on the list placing the folder before the file.
                 const QString key = s.listKey(-1);
                 s.sheets.File_Show(&s.main, kIcons, key);
                 return s.sheets.sheet(key);
             }},
            {"HelpWindow",
             [](Scene &s) -> QWidget * {
                 // The help file's name is itself a text of the current language, so it is set
                 // again for each row.
                 HelpWindow::setHelpFile("/opt/korvane/" + LoadText(text::HelpFileName));
                 return HelpWindow::showContents(s.ctx, &s.main);
             }},
        };
    }

private slots:
    void initTestCase()
    {
        ctx.state.AppName = "Korvane";
        m_path = m_dir.filePath("Wide.vdb");
        // Values as wide as the ones users meet: sizes in the hundreds of gigabytes, every
        // attribute letter, two-digit hours, French names.
        QVERIFY(writeCatalogue(m_path, [](CatalogueWriter &w) {
            // A volume that cannot be written makes the lambda return false; QVERIFY then fails
            // initTestCase, and QtTest runs no row without its catalogue.
            if (!w.volume(0x10, "Réveillon du Nouvel An", 3, "K", 988776655443.0, 264212500000.0, "REVEILLON")
                || !w.volume(0x1234ABCD, "Sauvegarde", 2, "D", 1440000, 700000, "BACKUP"))
                return false;
            const QDateTime late(QDate(2026, 12, 20), QTime(23, 58, 59));
            w.entry(0x10, 0, "Réveillon 2026", true, 0, 16, late);
            return w.entry(0x10, 0, "Réveillon.mp3", false, 2147483000, 1 | 2 | 4 | 32, late) != 0;
        }));
        QDir().mkpath(m_dir.filePath("K"));
        SettingsStore store;
        store.write("Drives", "K", m_dir.filePath("K"));
        store.write("Drives", "KLabel", "REVEILLON");
        store.sync();
    }

    // QtTest calls this after each row, also a failed one. The language offset and the help window
    // outlive the test function and would otherwise carry over into the next row.
    void cleanup()
    {
        setLanguageOffset(0);
        HelpWindow::closeWindow();
    }

    void everyTextFitsItsControl_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("window");
        const auto all = windows();
        for (int i = 0; i < all.size(); ++i) {
            QTest::addRow("%s English", all[i].first) << 0 << i;
            QTest::addRow("%s French", all[i].first) << 10000 << i;
        }
    }

    void everyTextFitsItsControl()
    {
        QFETCH(int, language);
        QFETCH(int, window);
        // Has to precede the windows, so that texts loaded while they are built come in this
        // language.
        setLanguageOffset(language);
        SettingsStore store;
        ctx.state.settings.LoadSettings(store, screenMetrics()); // the defaults, as at start-up
        ScriptedPrompt prompt(ctx.prompt());
        sProperty sheets(ctx.catalogue());
        {
            frmMain main(ctx);
            main.a_Start(m_path);
            main.z_SetView(3);
            main.show();
            Scene scene{ctx, main, sheets, {}};
            // QPointer turns null if the window is deleted meanwhile, so the check below stops the
            // row before anything is measured.
            QPointer<QWidget> w = windows()[window].second(scene);
            QVERIFY(w);
            QVERIFY(QTest::qWaitForWindowExposed(w));
            // KORVANE_SHOTS=folder keeps a picture of each window, to look at.
            if (const QString shots = qEnvironmentVariable("KORVANE_SHOTS"); !shots.isEmpty())
                w->grab().save(
                    QDir(shots).filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".png"));
            // Measured while the windows exist but judged after they are closed: QVERIFY2 returns
            // at once on failure, and a failing row thus gets the same teardown as a passing one.
            const QStringList clipped = clippedTexts(w);
            scene.keep.clear();
            sheets.CloseAll();
            QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
        }
        // Checked after the block, so a message raised while the main window is destroyed counts
        // as well.
        QVERIFY(prompt.messages.isEmpty());
    }
};

QTEST_MAIN(TextFitTest)
#include "TextFitTest.moc"
