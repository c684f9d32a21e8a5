// Korvane's side of the utility library: start-up, the helpers called by name, the
// file-type association, and Qt windows acted on through WindowObject.
#include "platform/component/ServerLibrary.h"
#include "platform/registry/Registry.h"
#include "ui/common/FormStyle.h"
#include "ui/common/ServerObjects.h"
#include "ui/common/WindowHelpers.h"
#include "ui/common/WindowObject.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace korvane;
using namespace platform::com;

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. They all share one started server, so a slot that stops or restarts it
// must leave it running for those that follow.
class KorvaneSideTest : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    ServerObjects server;
    const QString libraryFolder = QFileInfo(QUILLON2_LIBRARY).absolutePath();

    // Reads the unnamed value of a key. A missing key gives a marker text instead of an empty one,
    // so a failed comparison shows which of the two it was.
    static QString classesRoot(const std::string &key)
    {
        platform::Registry reg;
        platform::RegValue v;
        if (reg.queryValue(platform::HKEY_CLASSES_ROOT, key, "", &v) != platform::RegResult::Ok)
            return QStringLiteral("<missing>");
        return QString::fromStdString(v.data);
    }

    // Gives 0 when nothing was raised, so comparing with a non-zero number also fails when the
    // call succeeds. Exceptions of other types pass through.
    template <class F> static int errorOf(F &&f)
    {
        try {
            f();
        } catch (const AutomationError &e) {
            return e.number();
        }
        return 0;
    }

private slots:
    void initTestCase()
    {
        // Has to come before the start, so that the entries written by registration go to the
        // temporary folder and not to the user's own configuration.
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        QString error;
        QVERIFY2(StartServerObjects(server, &error, libraryFolder), qPrintable(error));
    }

    void helpersCallTheLibraryByName()
    {
        QCOMPARE(MakeFullName(server, "/opt/korvane", "KorvaneU.hlp"), QStringLiteral("/opt/korvane/KorvaneU.hlp"));
        QCOMPARE(ExtractPath(server, "/data/MYDISKS.VDB"), QStringLiteral("/data/"));
        QCOMPARE(ExtractName(server, "/data/MYDISKS.VDB"), QStringLiteral("Mydisks.vdb"));
        const QString temp = GetTempFileName(server);
        QVERIFY(QFileInfo(temp).isFile());
        // The call has already created the file, so the caller has to remove it.
        QFile::remove(temp);
        QCOMPARE(SystemDirectory(server), QStringLiteral("/usr/lib"));
        QVERIFY(OSType(server) != 2);
        // The path ends in a slash and holds no name. The library's error reaches the caller of
        // the helper as an exception, not as an empty text.
        QCOMPARE(errorOf([this] { ExtractName(server, "/data/"); }), 5);
    }

    void fileTypeAssociationWritesFourKeys()
    {
        for (int round = 0; round < 2; ++round) { // written at every start, the same each time
            // The extension gives both keys: "vdb" becomes ".vdb", which points to "vdbfile", and
            // the description, icon and command hang below that one. The trailing 0 is the icon
            // index that ends up as ",0". The program path is quoted in the command, so a blank in
            // it does not split it.
            RegisterFileType(server, "/opt/korvane/korvane", "vdb", "Disk Korvane", 0);
            QCOMPARE(classesRoot(".vdb"), QStringLiteral("vdbfile"));
            QCOMPARE(classesRoot("vdbfile"), QStringLiteral("Disk Korvane"));
            QCOMPARE(classesRoot("vdbfile\\DefaultIcon"), QStringLiteral("/usr/lib/iconTarn.dll,0"));
            QCOMPARE(classesRoot("vdbfile\\shell\\open\\command"), QStringLiteral("\"/opt/korvane/korvane\" %1"));
        }
        // The path is that of the running program, here this test, so renaming the test's
        // executable means changing this text as well.
        QVERIFY(ProgramPath(server).endsWith(QStringLiteral("/test_quillon2_korvane")));
    }

    void windowObjectSpeaksTwips()
    {
        QWidget w;
        w.setGeometry(100, 100, 300, 200);
        ObjectRef o = WindowObject::make(&w, ":/nothing.png");
        // At 96 pixels to the inch one pixel is 1440 / 96 = 15 twips, so 6000 twips are the same
        // 400 pixels.
        o.let("Width", twipsToPixelsX(1) ? pixelsToTwipsX(400) : 6000);
        QCOMPARE(w.frameGeometry().width(), 400);
        o.call("Move", {Variant(pixelsToTwipsX(10)), Variant(pixelsToTwipsY(20))});
        QCOMPARE(w.frameGeometry().topLeft(), QPoint(10, 20));
        QCOMPARE(w.frameGeometry().width(), 400); // Move without a size keeps it
        QCOMPARE(o.get("Left").toLong(), pixelsToTwipsX(10));
        QCOMPARE(o.get("ScaleMode").toLong(), 1);
        QCOMPARE(o.get("ScaleWidth").toLong(), pixelsToTwipsX(w.width()));
        // Mode 1 measures in twips and mode 3 in pixels: the same inner width is read in each.
        // Mode 7 is refused with error 380.
        o.let("ScaleMode", 3);
        QCOMPARE(o.get("ScaleWidth").toLong(), w.width());
        QCOMPARE(o.get("ScaleHeight").toLong(), w.height());
        QCOMPARE(errorOf([&] { o.let("ScaleMode", 7); }), 380);
        QCOMPARE(o.get("Picture").toText(), QStringLiteral(":/nothing.png"));
        // The handle travels as a signed 32-bit number. Going through uint32_t keeps a handle with
        // its top bit set from being widened with ones, which would make it differ from winId.
        QCOMPARE(static_cast<WId>(static_cast<uint32_t>(o.get("hWnd").toLong())), w.winId());

        // The widget is deleted while the object still refers to it. The object must notice and
        // raise 424 rather than reach into freed memory.
        auto *gone = new QWidget;
        ObjectRef g = WindowObject::make(gone);
        delete gone;
        QCOMPARE(errorOf([&] { g.get("Width"); }), 424);
    }

    void centerPutsTheWindowInTheMiddleOfTheScreen()
    {
        QWidget w;
        w.resize(300, 200);
        w.show();
        CenterWindow(server, &w);
        const QPoint screen = QGuiApplication::primaryScreen()->geometry().center();
        // One pixel of play, because QRect::center rounds down: a side of 300 pixels has no middle
        // pixel.
        QVERIFY(qAbs(w.frameGeometry().center().x() - screen.x()) <= 1);
        QVERIFY(qAbs(w.frameGeometry().center().y() - screen.y()) <= 1);
    }

    void removeSysMenuByPosition()
    {
        QWidget owner;
        QDialog dialog(&owner);
        dialog.show();
        // Items are removed by position, so the same call has a different effect each time: once
        // the separator is gone, Close has moved up into its place and the second call takes that.
        RemoveSysMenu(server, &dialog); // seven items: only the separator at 5 goes
        QCOMPARE(dialog.property("quillon2SystemMenu").toStringList(),
                 QStringList({"Restore", "Move", "Size", "Minimize", "Maximize", "Close"}));
        // Changing the flags of a Qt window hides it, so both calls must be seen to show it again.
        QVERIFY(dialog.isVisible());
        RemoveSysMenu(server, &dialog); // now Close is at 5
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(dialog.isVisible());

        QWidget top;
        // Without an owner the menu is longer. Six of its nine items remain after the call.
        RemoveSysMenu(server, &top); // a task-bar window: Switch To and both separators go
        QCOMPARE(top.property("quillon2SystemMenu").toStringList(),
                 QStringList({"Restore", "Move", "Size", "Minimize", "Maximize", "Close"}));
    }

    void dialogsGoThroughTheServerOfTheWindowTheyOpenOver()
    {
        QWidget browser;
        // The server is attached to the browser only. The dialog "over" reaches it through its
        // parent, pane, while "alone" has no parent and so no server; the property tells which way
        // each one went.
        setFormServer(&browser, &server);
        QWidget pane(&browser);
        QDialog over(&pane), alone;
        over.show();
        alone.show();
        removeSystemMenu(&over);
        removeSystemMenu(&alone);
        QVERIFY(over.property("quillon2SystemMenu").isValid());   // the library's Form.RemoveSysMenu
        QVERIFY(!alone.property("quillon2SystemMenu").isValid()); // the same flags, set locally
        QVERIFY(!(alone.windowFlags() & Qt::WindowSystemMenuHint));
    }

    void formMembersOnChildWindows()
    {
        QWidget parent;
        parent.resize(400, 300);
        QLabel child(&parent);
        child.setGeometry(0, 0, 100, 50);
        ObjectRef p = WindowObject::make(&parent), c = WindowObject::make(&child);
        const ObjectRef &form = server.SrvForm;
        // The pixel results can be worked out by hand. Centring gives (400 - 100) / 2 = 150 and
        // (300 - 50) / 2 = 125; a margin of 10 on each side leaves 400 - 20 = 380 by 300 - 20 =
        // 280.
        form.call("CenterChild", {Variant(p.get()), Variant(c.get())});
        QCOMPARE(child.pos(), QPoint(150, 125));

        form.call("ResizeAutoOneControl", {Variant(p.get()), Variant(c.get()), Variant(10)});
        QCOMPARE(child.geometry(), QRect(10, 10, 380, 280));
        QCOMPARE(p.get("ScaleMode").toLong(), 1); // restored
        // Arguments that are not objects are passed over silently here, whereas Center at the end
        // of this test raises 424 for one.
        QVERIFY_THROWS_NO_EXCEPTION(form.call("ResizeAutoOneControl", {Variant(5), Variant(6)}));

        form.call("TopMost", {Variant(p.get()), Variant::boolean(true)});
        QVERIFY(parent.windowFlags() & Qt::WindowStaysOnTopHint);
        // Nothing has shown the parent before this, so it is TopMost that makes it visible.
        QVERIFY(parent.isVisible());
        form.call("TopMost", {Variant(p.get()), Variant::boolean(false)});
        QVERIFY(!(parent.windowFlags() & Qt::WindowStaysOnTopHint));

        QElapsedTimer t;
        // FlashWindow returns only when the flashing is over, so the time around the call is the
        // time it took.
        t.start();
        form.call("FlashWindow", {Variant(p.get()), Variant(3)});
        QVERIFY(t.elapsed() >= 740);
        QCOMPARE(errorOf([&] { form.call("Center", {Variant(12)}); }), 424);
    }

    void aboutFormShowsTheGivenIcon()
    {
        const QString png = home.filePath("icon.png");
        QPixmap pm(32, 32);
        pm.fill(Qt::red);
        QVERIFY(pm.save(png));
        QWidget holder;
        ObjectRef icon = WindowObject::make(&holder, png);
        bool hasIcon = false;
        // AboutForm does not return until its box is closed, so the box has to be examined from
        // inside its event loop. The timer is set before the call and fires once that loop runs.
        QTimer::singleShot(0, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box)
                return;
            auto *pic = box->findChild<QLabel *>("PicIcon");
            hasIcon = pic && !pic->pixmap().isNull();
            // Closes the box; without the click the call below would never return.
            box->findChild<QPushButton *>("cmdOk")->click();
        });
        server.SrvForm.call("AboutForm", {"T", "A", "D", "E", "V", Variant(13), Variant(icon.get())});
        QVERIFY(hasIcon);
    }

    void startFailsCleanlyWithoutTheLibrary()
    {
        QString error;
        QVERIFY(!StartServerObjects(server, &error, home.filePath("nowhere")));
        QVERIFY(error.contains("libQuillon2.so"));
        // A failed start also clears the objects of the earlier, successful one, so no stale
        // reference is left to call.
        QVERIFY(!server.SrvFile);
        // The later slots and cleanupTestCase use the same server, so it is started again here.
        QVERIFY(StartServerObjects(server, &error, libraryFolder));
        QVERIFY(server.SrvFile);
    }

    void theLibraryIsFoundByItsSoname()
    {
        // A file of that name in the current folder is not what a bare name means.
        QTemporaryDir elsewhere;
        QFile bogus(elsewhere.filePath(QStringLiteral(QUILLON2_SONAME)));
        QVERIFY(bogus.open(QIODevice::WriteOnly) && bogus.write("not a library") > 0);
        bogus.close();
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        std::string why;
        ServerLibrary *lib = ServerLibrary::load(QUILLON2_SONAME, &why);
        // Put back before the checks, because a failing QVERIFY2 leaves the slot at once and would
        // strand the following ones in a folder about to be deleted.
        QDir::setCurrent(before);
        QVERIFY2(lib, why.c_str());
        QCOMPARE(QString::fromStdString(lib->path()), QFileInfo(QUILLON2_LIBRARY).canonicalFilePath());

        // As korvane starts: no folder, the loader finds it (beside the program here, by its
        // RUNPATH), and the registration names the soname link, which survives an upgrade.
        QString error;
        QVERIFY2(StartServerObjects(server, &error), qPrintable(error));
        const std::string clsid = classesRoot("Quillon2.File\\CLSID").toStdString();
        QCOMPARE(classesRoot("CLSID\\" + clsid + "\\InprocServer32"),
                 QDir(libraryFolder).canonicalPath() + QStringLiteral("/" QUILLON2_SONAME));
    }

    void cleanupTestCase() { ReleaseServerObjects(server); }
};

QTEST_MAIN(KorvaneSideTest)
#include "KorvaneSideTest.moc"
