/*
 * Shows about boxes and changes windows that clients hand over as automation objects. Some methods
 * read the object's hWnd and look up the Qt widget with widgetOf(); those that centre or resize
 * work through the object's own properties and its Move method instead. The window menu is
 * modelled as a list of captions stored on the widget, from which removeSysMenu() derives the
 * title bar buttons. Client objects are mostly measured in twips and widgets in pixels, with
 * twipsPerPixelX() and twipsPerPixelY() between them.
 */
#include "quillon2/Form.h"

#include "platform/component/ObjectRef.h"
#include "quillon2/AboutBox.h"
#include "quillon2/XDisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QVariant>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstring>

using namespace platform::com;

namespace quillon2 {

namespace {

constexpr const char *kMenuProperty = "quillon2SystemMenu";
const QString kSeparator = QStringLiteral("-");
const QString kSwitchTo = QStringLiteral("Switch To");

// Called before a dialog is built, because Qt ends the process when a widget is created without a
// QApplication. Here the client gets an error it can handle.
QApplication *widgetApp()
{
    QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        throw AutomationError(err::InvalidArgument, QStringLiteral("This process has no window system"));
    return app;
}

// A twip is 1/1440 inch: at 96 dots per inch one pixel is 1440 / 96 = 15 twips, which is also the
// value used without a screen.
double twipsPerPixelX()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? 1440.0 / s->logicalDotsPerInchX() : 15.0;
}

double twipsPerPixelY()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? 1440.0 / s->logicalDotsPerInchY() : 15.0;
}

QSize screenPixels()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1920, 1080);
}

// Reads the object's Picture property as the name of an image file. A file that cannot be loaded
// counts as no icon, so the box still appears.
std::optional<QPixmap> pictureOf(const Variant &icon)
{
    if (icon.isMissing() || icon.type() == VarType::Empty)
        return std::nullopt;
    ObjectRef o(icon.toObject());
    const QPixmap p(o.get(QStringLiteral("Picture")).toText());
    if (p.isNull())
        return std::nullopt;
    return p;
}

// Asks the window manager to leave the window out of the task bar and the pager.
void skipTaskbar(QWidget *w)
{
    // The message is an X11 convention for windows already on screen, so other platforms and
    // hidden widgets are left alone.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !w->isVisible())
        return;
    XDisplay d;
    if (!d)
        return;
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(w->winId());
    e.xclient.message_type = XInternAtom(d.get(), "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1; // add
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d.get(), "_NET_WM_STATE_SKIP_TASKBAR", False));
    e.xclient.data.l[2] = static_cast<long>(XInternAtom(d.get(), "_NET_WM_STATE_SKIP_PAGER", False));
    e.xclient.data.l[3] = 1;
    // It goes to the root window with these two masks because that is where the window manager
    // listens for such requests.
    XSendEvent(d.get(), DefaultRootWindow(d.get()), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d.get(), False);
}

// Works in twips, ScaleMode 1, and puts the client's own mode back at the end. A screen 1920
// pixels wide at 15 twips each is 28800; a window of 4800 then gets left = (28800 - 4800) / 2 =
// 12000.
void center(const ObjectRef &w)
{
    const Variant mode = w.get(QStringLiteral("ScaleMode"));
    w.let(QStringLiteral("ScaleMode"), Variant(1));
    const double width = w.get(QStringLiteral("Width")).toDouble();
    const double height = w.get(QStringLiteral("Height")).toDouble();
    const QSize screen = screenPixels();
    const double left = (screen.width() * twipsPerPixelX() - width) / 2;
    const double top = (screen.height() * twipsPerPixelY() - height) / 2;
    w.call(QStringLiteral("Move"), {Variant(left), Variant(top)});
    w.let(QStringLiteral("ScaleMode"), mode);
}

} // namespace

QWidget *Form::widgetOf(int32_t hWnd)
{
    if (!hWnd || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // Automation passes the handle as a signed 32-bit number. Going through uint32_t keeps a
    // handle with the top bit set from being sign-extended to a different 64-bit id.
    return QWidget::find(static_cast<WId>(static_cast<uint32_t>(hWnd)));
}

QStringList Form::systemMenu(QWidget *w)
{
    // The full menu applies until removeSysMenu() has stored a shorter one on the widget.
    const QVariant stored = w->property(kMenuProperty);
    if (stored.isValid())
        return stored.toStringList();
    QStringList items{QStringLiteral("Restore"),  QStringLiteral("Move"),     QStringLiteral("Size"),
                      QStringLiteral("Minimize"), QStringLiteral("Maximize"), kSeparator,
                      QStringLiteral("Close")};
    // Only a top-level window without a parent gets these two entries, at positions 7 and 8.
    if (w->isWindow() && !w->parentWidget())
        items << kSeparator << kSwitchTo;
    return items;
}

void Form::removeSysMenu(QWidget *w)
{
    QStringList items = systemMenu(w);
    QStringList removed;
    // Runs from the back so that a removal does not shift the positions still to come. On a full
    // menu 8 is Switch To, 7 the separator before it and 5 the separator before Close. The shorter
    // list is stored, so a second call counts in it, and there position 5 is Close.
    for (int position : {8, 7, 5})
        if (position < items.size())
            removed << items.takeAt(position);
    w->setProperty(kMenuProperty, items);

    if (removed.contains(kSwitchTo))
        skipTaskbar(w);
    const bool buttons = removed.contains(QStringLiteral("Minimize")) || removed.contains(QStringLiteral("Maximize"))
                         || removed.contains(QStringLiteral("Restore")) || removed.contains(QStringLiteral("Close"));
    if (removed.contains(QStringLiteral("Size")))
        w->setFixedSize(w->size());
    if (!buttons || !w->isWindow())
        return;
    Qt::WindowFlags f = w->windowFlags();
    // CustomizeWindowHint switches off Qt's default title bar, so the title, the menu and each
    // button must be asked for by name.
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    f.setFlag(Qt::WindowMinimizeButtonHint, items.contains(QStringLiteral("Minimize")));
    f.setFlag(Qt::WindowMaximizeButtonHint,
              items.contains(QStringLiteral("Maximize")) && items.contains(QStringLiteral("Restore")));
    f.setFlag(Qt::WindowCloseButtonHint, items.contains(QStringLiteral("Close")));
    // setWindowFlags() hides the widget, so a visible one is shown again, and unchanged flags are
    // not set at all to spare the flicker.
    if (f != w->windowFlags()) {
        const bool visible = w->isVisible();
        w->setWindowFlags(f);
        if (visible)
            w->show();
    }
}

QPixmap Form::libraryIcon()
{
    QPixmap p(32, 32);
    // A new pixmap has undefined content; without this the corners outside the rounded square
    // could show rubbish.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(0, 0, 112));
    g.setPen(Qt::NoPen);
    g.drawRoundedRect(1, 1, 30, 30, 6, 6);
    g.setPen(Qt::white);
    QFont f = g.font();
    f.setBold(true);
    f.setPixelSize(15);
    g.setFont(f);
    g.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("Q2"));
    return p;
}

// Bits of flags: 1 picks template 1 over template 2, 4 centres the box on the screen, 8 makes the
// title bold, 16 keeps the French captions instead of the English ones at 15000. The usual 13 is 8
// + 4 + 1: template 1, centred, bold title, English. The call returns once the user has closed the
// box.
void Form::aboutForm(const QString &appTitle, const QString &author, QString description, const QString &email,
                     const QString &version, int flags, const std::optional<QPixmap> &icon)
{
    widgetApp();
    AboutBox box((flags & 1) ? 1 : 2);
    box.translate((flags & 16) ? 0 : 15000);
    // A final line end would add an empty line and make the box taller.
    if (description.size() > 2 && description.endsWith(QLatin1String("\r\n")))
        description.chop(2);

    // The layout grows downward: bottom and right hold the lowest and rightmost extent so far, and
    // each label is placed from them, so the order of the calls below matters. If the author label
    // ends at 52, the separator lines lie at 63 and 64 and the description starts at 75.
    int bottom = 0, right = 0;
    auto place = [](QLabel *l, const QString &text, bool bold, int left, int top) {
        l->setAutoFillBackground(false);
        QFont f = l->font();
        f.setBold(bold);
        l->setFont(f);
        l->setText(text);
        l->adjustSize();
        l->move(left, top);
    };
    auto account = [&](QLabel *l) {
        bottom = std::max(bottom, l->y() + l->height());
        // The extra 100 pixels leave a free column on the right for the button.
        right = std::max(right, l->x() + l->width() + 100);
    };
    // A grey line directly above a white one looks like an engraved groove. Both are 1000 pixels
    // long, and a narrower box cuts them off at its edge.
    auto separator = [&](int a, int b) {
        QPalette grey = box.zline[a]->palette(), white = box.zline[b]->palette();
        grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        white.setColor(QPalette::Window, Qt::white);
        box.zline[a]->setPalette(grey);
        box.zline[b]->setPalette(white);
        box.zline[a]->setGeometry(0, bottom + 11, 1000, 1);
        box.zline[b]->setGeometry(0, bottom + 12, 1000, 1);
    };

    place(box.zlbl[0], appTitle, flags & 8, 64, 16);
    account(box.zlbl[0]);
    place(box.zlbl[1], author, false, 64, bottom + 4);
    account(box.zlbl[1]);
    separator(0, 1);
    place(box.zlbl[2], description, false, 64, bottom + 23);
    account(box.zlbl[2]);
    separator(2, 3);
    // The size is settled before the bottom row is placed, so the version and the e-mail text do
    // not widen the box.
    box.setFixedSize(right, bottom + 63);
    place(box.zlbl[3], QStringLiteral("Version :"), true, 10, bottom + 18);
    place(box.zlbl[4], version, false, 64, bottom + 18);
    place(box.zlbl[5], email, true, right, bottom + 18);
    box.zlbl[5]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The width is known only after place() has adjusted the label, so it is moved a second time
    // to end 15 pixels from the edge, level with the button: right - 80 + 65 is right - 15.
    box.zlbl[5]->move(right - box.zlbl[5]->width() - 15, box.zlbl[5]->y());
    box.cmdOk->setGeometry(right - 80, 16, 65, 25);
    if (icon)
        box.picIcon->setPixmap(icon->scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    auto position = [&box, flags] {
        if (flags & 4) {
            const QSize s = screenPixels();
            box.move((s.width() - box.frameGeometry().width()) / 2, (s.height() - box.frameGeometry().height()) / 2);
        } else {
            // 600 twips from the top left corner, which is 40 pixels at 15 twips each.
            box.move(static_cast<int>(600 / twipsPerPixelX()), static_cast<int>(600 / twipsPerPixelY()));
        }
    };
    position();
    removeSysMenu(&box);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    position(); // again, now that the frame around the box is known
    box.exec();
}

// The two numbers after each name are the fewest and the most arguments; optional ones are tested
// with isMissing().
Form::Form() : ServerObject(ClassKind::Form)
{
    method("RemoveSysMenu", 1, 1, [](Args &a) {
        ObjectRef w(a[0].toObject());
        if (QWidget *widget = widgetOf(w.get(QStringLiteral("hWnd")).toLong()))
            removeSysMenu(widget);
        return Variant();
    });
    method("WinAboutBox", 4, 4, [](Args &a) {
        ObjectRef w(a[0].toObject());
        // Null when the handle is 0 or belongs to no widget of this process; the message box then
        // simply has no owner.
        QWidget *owner = widgetOf(w.get(QStringLiteral("hWnd")).toLong());
        const QString title = a[1].toText(), info = a[2].toText();
        const auto icon = pictureOf(a[3]);
        widgetApp();
        QMessageBox box(owner);
        box.setWindowTitle(QStringLiteral("About %1").arg(title));
        box.setText(title);
        box.setInformativeText(info);
        if (icon)
            box.setIconPixmap(*icon);
        box.exec();
        return Variant();
    });
    method("AboutForm", 5, 7, [](Args &a) {
        const int flags = a[5].isMissing() ? 13 : a[5].toLong();
        aboutForm(a[0].toText(), a[1].toText(), a[2].toText(), a[3].toText(), a[4].toText(), flags, pictureOf(a[6]));
        return Variant();
    });
    method("TopMost", 2, 2, [](Args &a) {
        ObjectRef w(a[0].toObject());
        const bool onTop = a[1].toBool();
        if (QWidget *widget = widgetOf(w.get(QStringLiteral("hWnd")).toLong())) {
            // Changing a window flag hides the widget, so it has to be shown again. The attribute
            // keeps show() from taking the focus and gets its former value back afterwards.
            const bool quiet = widget->testAttribute(Qt::WA_ShowWithoutActivating);
            widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
            widget->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
            widget->show();
            widget->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
        }
        return Variant();
    });
    method("CenterChild", 2, 2, [](Args &a) {
        ObjectRef parent(a[0].toObject()), child(a[1].toObject());
        const double pw = parent.get(QStringLiteral("Width")).toDouble(),
                     ph = parent.get(QStringLiteral("Height")).toDouble();
        const double cw = child.get(QStringLiteral("Width")).toDouble(),
                     ch = child.get(QStringLiteral("Height")).toDouble();
        // Whole-number halving rounds the difference, not each size, to a Long first.
        const Variant left(static_cast<double>(Variant(pw - cw).toLong() / 2));
        // Integer division cuts toward zero: a difference of 1001 gives 500, and -1001, for a
        // child larger than its parent, gives -500.
        const Variant top(static_cast<double>(Variant(ph - ch).toLong() / 2));
        // The parent's own position is not added, so the coordinates count from the parent's
        // corner.
        child.call(QStringLiteral("Move"), {Variant::integer(left.toInteger()), Variant::integer(top.toInteger())});
        return Variant();
    });
    method("FlashWindow", 1, 2, [](Args &a) {
        ObjectRef w(a[0].toObject());
        const int times = a[1].isMissing() ? 1 : a[1].toLong();
        QWidget *widget = widgetOf(w.get(QStringLiteral("hWnd")).toLong());
        // Each round sleeps a quarter of a second on the calling thread, even without a widget, so
        // 4 flashes hold the client for one second. Zero or a negative count does nothing.
        for (int i = 0; i < times; ++i) {
            if (widget)
                QApplication::alert(widget, 250);
            QThread::msleep(250);
        }
        return Variant();
    });
    method("Center", 1, 1, [](Args &a) {
        center(ObjectRef(a[0].toObject()));
        return Variant();
    });
    method("ResizeAutoOneControl", 2, 3, [](Args &a) {
        // Error-tolerant: every step is tried, whatever failed before it.
        auto attempt = [](auto &&f) {
            try {
                f();
            } catch (const std::exception &) {
            }
        };
        Dispatch *source = nullptr, *control = nullptr;
        attempt([&] { source = a[0].toObject(); });
        attempt([&] { control = a[1].toObject(); });
        ObjectRef form(source), ctl(control);
        double margin = 0;
        // A margin that cannot be converted leaves the 0 set above.
        attempt([&] { margin = a[2].isMissing() ? 0 : a[2].toDouble(); });
        Variant mode(0);
        attempt([&] { mode = form.get(QStringLiteral("ScaleMode")); });
        // ScaleMode 3 measures in pixels, so the margin is in pixels too: with a ScaleWidth of 200
        // and a margin of 10 the control becomes 200 - 2 * 10 = 180 wide.
        attempt([&] { form.let(QStringLiteral("ScaleMode"), Variant(3)); });
        attempt([&] {
            const double w = form.get(QStringLiteral("ScaleWidth")).toDouble();
            const double h = form.get(QStringLiteral("ScaleHeight")).toDouble();
            ctl.call(QStringLiteral("Move"),
                     {Variant(margin), Variant(margin), Variant(w - 2 * margin), Variant(h - 2 * margin)});
        });
        // Its own attempt, so the client's mode is put back even when the Move before it failed.
        attempt([&] { form.let(QStringLiteral("ScaleMode"), mode); });
        return Variant();
    });
}

} // namespace quillon2
