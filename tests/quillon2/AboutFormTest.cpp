// Form.AboutForm on the offscreen platform: the box is inspected while it is shown modally,
// then closed with its OK button.
#include "platform/component/ObjectRef.h"
#include "platform/component/ServerLibrary.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace platform::com;

namespace {

// Holds copies of what the box showed, because its widgets may be gone once it closes; shown stays
// false if no modal box was found.
struct Seen {
    QString title, ok, zlbl[6];
    bool titleBold = false, versionBold = false;
    QRect geometry, frame;
    QRect labels[6];
    QColor background;
    int okRight = 0;
    bool shown = false;
};

Seen showAndClose(const std::function<void()> &open)
{
    Seen s;
    // Queued before open(), which blocks while the box is modal; the zero timer then fires inside
    // the box's own event loop. What is passed as open must therefore run such a loop before it
    // returns.
    QTimer::singleShot(0, [&s] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        s.shown = true;
        s.title = box->windowTitle();
        auto *ok = box->findChild<QPushButton *>("cmdOk");
        s.ok = ok ? ok->text() : QString();
        // QRect::right() is left plus width less 1, so 1 is added to get the outer edge: left 10
        // and width 80 give 89, stored as 90.
        s.okRight = ok ? ok->geometry().right() + 1 : 0;
        for (int i = 0; i < 6; ++i) {
            auto *l = box->findChild<QLabel *>(QStringLiteral("zlbl%1").arg(i));
            s.zlbl[i] = l->text();
            s.labels[i] = l->geometry();
            if (i == 0)
                s.titleBold = l->font().bold();
            if (i == 3)
                s.versionBold = l->font().bold();
        }
        s.geometry = box->geometry();
        s.frame = box->frameGeometry();
        s.background = box->palette().color(QPalette::Window);
        // Comes last, because the click ends the modal loop and lets open() return.
        if (ok)
            ok->click();
    });
    open();
    return s;
}

} // namespace

class AboutFormTest : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    ObjectRef form;

    // rest holds the optional arguments after the version; an empty list leaves the form to its
    // defaults.
    void about(const QString &description, const std::vector<Variant> &rest, Seen *out,
               const QString &title = "Korvane")
    {
        std::vector<Variant> args{title, "Ann Author", description, "ann@example.org", "1.21.0001"};
        args.insert(args.end(), rest.begin(), rest.end());
        *out = showAndClose([&] { form.call("AboutForm", args); });
    }

private slots:
    void initTestCase()
    {
        // Set before the library registers, so that a registry at the default path lies in the
        // temporary directory and not among the user's own settings.
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        std::string why;
        ServerLibrary *lib = ServerLibrary::load(QUILLON2_LIBRARY, &why);
        QVERIFY2(lib, why.c_str());
        QCOMPARE(lib->registerServer(), hr::Ok);
        form = ObjectRef::create("Quillon2.Form");
    }

    void defaultsAreTemplateOneCentredBoldEnglish()
    {
        Seen s;
        about("Catalogues disks", {}, &s);
        QVERIFY(s.shown);
        QCOMPARE(s.title, QStringLiteral("About..."));
        QCOMPARE(s.ok, QStringLiteral("OK"));
        QVERIFY(s.titleBold);
        QVERIFY(s.versionBold);
        QCOMPARE(s.zlbl[3], QStringLiteral("Version :"));
        QCOMPARE(s.zlbl[4], QStringLiteral("1.21.0001"));
        QCOMPARE(s.background, QApplication::palette().color(QPalette::Button));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // One pixel of slack covers the integer rounding of QRect::center(): a width of 800
        // starting at 0 has its centre at 399.
        QVERIFY(qAbs(s.frame.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(s.frame.center().y() - screen.center().y()) <= 1);
        // The window is as wide as the widest label's right edge plus 100 pixels.
        int right = 0;
        // Labels 0 to 2 alone set the width. With outer edges at 150, 210 and 180 the window is
        // 310 wide and the button ends at 295.
        for (int i : {0, 1, 2})
            right = std::max(right, s.labels[i].right() + 1 + 100);
        QCOMPARE(s.geometry.width(), right);
        QCOMPARE(s.okRight, right - 15);
        QCOMPARE(s.labels[5].right() + 1, right - 15); // the contact line ends at the right margin
    }

    void flagsChooseTemplateLanguageAndPlace()
    {
        Seen s;
        about("x", {Variant(16 | 2)}, &s); // template 2, French, not centred, not bold
        QCOMPARE(s.title, QStringLiteral("A Propos de..."));
        QVERIFY(!s.titleBold);
        QCOMPARE(s.background, QApplication::palette().color(QPalette::Base));
        // 1440 twips make an inch, so 600 / 1440 * 96 = 40 pixels; it is the frame's corner that
        // lands there, not the client area's.
        QCOMPARE(s.frame.topLeft(), QPoint(40, 40)); // 600 twips at 96 dpi
    }

    void descriptionLineEndAndSize()
    {
        Seen plain, withEnd, onlyEnd, longer, wide;
        about("one line", {}, &plain);
        about("one line\r\n", {}, &withEnd);
        // A description that is nothing but a line end is kept as it is, while one line end after
        // text is dropped.
        about("\r\n", {}, &onlyEnd);
        about("one line\nand another\nand a third", {}, &longer);
        // 120 wide letters make the title the widest label, so the window width follows from label
        // 0 alone.
        about("one line", {}, &wide, QString(120, u'W'));
        QCOMPARE(withEnd.zlbl[2], QStringLiteral("one line"));
        QCOMPARE(withEnd.geometry.height(), plain.geometry.height());
        QCOMPARE(onlyEnd.zlbl[2], QStringLiteral("\r\n"));
        QVERIFY(longer.geometry.height() > plain.geometry.height());
        QVERIFY(wide.geometry.width() > plain.geometry.width());
        QCOMPARE(wide.geometry.width(), wide.labels[0].right() + 1 + 100);
    }

    void applicationAboutUsesItsOwnTexts()
    {
        ObjectRef app = ObjectRef::create("Quillon2.Application");
        const Seen s = showAndClose([&] { app.call("About"); });
        QVERIFY(s.shown);
        QCOMPARE(s.zlbl[0], QStringLiteral("Quillon 2.0"));
        QCOMPARE(s.zlbl[2], QStringLiteral("Development Functions Server :-)"));
        QCOMPARE(s.zlbl[4], QStringLiteral("2.00.0015"));
    }

    // form is shared by the tests, so it is released here, once, after the last of them.
    void cleanupTestCase() { form.reset(); }
};

QTEST_MAIN(AboutFormTest)
#include "AboutFormTest.moc"
