/*
 * Moves and reads the pointer, its button mapping and its visibility. The constructor binds member
 * names to static functions, most of which talk to the X server through a display obtained for
 * that call. Setting one coordinate reads the position first, so that the other can be kept. The
 * double-click time and the blank cursor go through Qt instead and affect this process. The only
 * state kept here is the display counter, shared by all Mouse objects.
 */
#include "quillon2/Mouse.h"

#include "platform/component/ObjectRef.h"
#include "quillon2/XDisplay.h"

#include <QApplication>
#include <QStyleHints>
#include <QWidget>
#include <X11/Xlib.h>
#include <atomic>
#include <cmath>

using namespace platform::com;

namespace quillon2 {

namespace {

std::atomic<int> g_cursorCounter{0}; // the platform's display counter, per process

// The screen rectangle of a window: one of this process's widgets, else an X window.
bool windowRect(int32_t hWnd, double *left, double *top, double *right, double *bottom)
{
    const WId id = static_cast<WId>(static_cast<uint32_t>(hWnd));
    // Qt's widget lookup is tried only when a QApplication exists; otherwise the identifier goes
    // straight to the X server.
    if (QWidget *w = qobject_cast<QApplication *>(QCoreApplication::instance()) ? QWidget::find(id) : nullptr) {
        // A top-level window is measured with its frame, a child by its own area in screen
        // coordinates. The edges below are summed from position and size because QRect::right()
        // and bottom() lie one pixel short of that.
        const QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
        *left = r.left();
        *top = r.top();
        *right = r.left() + r.width();
        *bottom = r.top() + r.height();
        return true;
    }
    XDisplay d;
    if (!d || !id)
        return false;
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent window, so the window's origin is
    // translated to the root window to get screen coordinates.
    if (!XGetWindowAttributes(d.get(), id, &a)
        || !XTranslateCoordinates(d.get(), id, DefaultRootWindow(d.get()), 0, 0, &x, &y, &child))
        return false;
    *left = x;
    *top = y;
    *right = x + a.width;
    *bottom = y + a.height;
    return true;
}

} // namespace

Mouse::Mouse() : ServerObject(ClassKind::Mouse)
{
    method("CenterCursor", 1, 1, [](Args &a) {
        // The centre is rounded with nearbyint, which by default takes halves to the even number:
        // edges 100 and 401 give 250.5 and thus 250. If no rectangle is found the pointer stays
        // where it is.
        ObjectRef w(a[0].toObject());
        double l, t, r, b;
        if (windowRect(w.get("hWnd").toLong(), &l, &t, &r, &b))
            moveTo(static_cast<int32_t>(std::nearbyint((l + r) / 2)),
                   static_cast<int32_t>(std::nearbyint((t + b) / 2)));
        return Variant();
    });
    property(
        "CurrentX",
        [](Args &) {
            int32_t x = 0, y = 0;
            position(&x, &y);
            return Variant(x);
        },
        [](Args &a) {
            const int32_t to = a[0].toLong(); // converted first, as every Long argument is
            int32_t x = 0, y = 0;
            // Without a known position there is no value for the other coordinate, so the pointer
            // is not moved.
            if (position(&x, &y))
                moveTo(to, y);
            return Variant();
        });
    property(
        "CurrentY",
        [](Args &) {
            int32_t x = 0, y = 0;
            position(&x, &y);
            return Variant(y);
        },
        [](Args &a) {
            const int32_t to = a[0].toLong();
            int32_t x = 0, y = 0;
            if (position(&x, &y))
                moveTo(x, to);
            return Variant();
        });
    property(
        "DoubleClickTime",
        [](Args &) {
            if (!XDisplay())
                return Variant(0);
            return Variant(qGuiApp ? qGuiApp->styleHints()->mouseDoubleClickInterval() : 400);
        },
        [](Args &a) {
            const int32_t ms = a[0].toLong();
            if (qGuiApp && XDisplay())
                qGuiApp->styleHints()->setMouseDoubleClickInterval(ms);
            return Variant();
        });
    property(
        "SwapButtons", [](Args &) { return Variant::boolean(swapped()); },
        [](Args &a) {
            setSwapped(a[0].toBool());
            return Variant();
        });
    getter("NumberOfButtons", [](Args &) { return Variant(buttons()); });
    getter("Present", [](Args &) { return Variant::boolean(buttons() > 0); });
    property(
        "Visible",
        [](Args &) {
            if (!XDisplay())
                return Variant::boolean(false);
            // Raising and then lowering leaves the counter as it was, and the second call returns
            // its value. At -1 it goes to 0 and back to -1, so the result is false.
            showCursor(+1);
            return Variant::boolean(showCursor(-1) >= 0);
        },
        [](Args &a) {
            const bool show = a[0].toBool();
            if (!XDisplay())
                return Variant();
            // Each loop takes at least one step. Showing from -3 takes three steps to 0, but
            // showing from 0 still raises the counter to 1. Hiding from 1 takes two steps, to -1.
            if (show)
                while (showCursor(+1) < 0) {
                }
            else
                while (showCursor(-1) >= 0) {
                }
            return Variant();
        });
    method("Move", 2, 2, [](Args &a) {
        moveTo(a[0].toLong(), a[1].toLong());
        return Variant();
    });
}

// Both outputs are zeroed before anything can fail, which lets the CurrentX and CurrentY getters
// ignore the result. The query also fails when the pointer is on another screen than the default
// root window.
bool Mouse::position(int32_t *x, int32_t *y)
{
    *x = *y = 0;
    XDisplay d;
    if (!d)
        return false;
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    if (!XQueryPointer(d.get(), DefaultRootWindow(d.get()), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return false;
    *x = rx;
    *y = ry;
    return true;
}

void Mouse::moveTo(int32_t x, int32_t y)
{
    XDisplay d;
    if (!d)
        return;
    // With the root window as destination, x and y are absolute. No source window means the move
    // does not depend on where the pointer is now.
    XWarpPointer(d.get(), None, DefaultRootWindow(d.get()), 0, 0, 0, 0, x, y);
    XSync(d.get(), False);
}

int32_t Mouse::buttons()
{
    XDisplay d;
    if (!d)
        return 0;
    unsigned char map[256];
    // The return value is the number of buttons in the mapping; the mapping itself is not used
    // here.
    return XGetPointerMapping(d.get(), map, sizeof map);
}

bool Mouse::swapped()
{
    XDisplay d;
    if (!d)
        return false;
    unsigned char map[256];
    const int n = XGetPointerMapping(d.get(), map, sizeof map);
    // Entry i holds the logical button sent by physical button i + 1, so swapped means the first
    // sends 3 and the third sends 1.
    return n >= 3 && map[0] == 3 && map[2] == 1;
}

void Mouse::setSwapped(bool swap)
{
    XDisplay d;
    if (!d)
        return;
    unsigned char map[256];
    const int n = XGetPointerMapping(d.get(), map, sizeof map);
    if (n < 3)
        return;
    // Only the first and third entries change, so the middle button and any further ones keep
    // their mapping. The map goes back with the length n it was read with, as the server requires.
    map[0] = swap ? 3 : 1;
    map[2] = swap ? 1 : 3;
    XSetPointerMapping(d.get(), map, n);
    XSync(d.get(), False);
}

int Mouse::showCursor(int step)
{
    // fetch_add returns the value before this step, so with concurrent callers just one sees each
    // crossing of zero.
    const int before = g_cursorCounter.fetch_add(step);
    const int after = before + step;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Override cursors form a stack in Qt, so the blank one is pushed only on going from 0 to
        // -1 and popped only on coming back. Lowering further, from -1 to -2, pushes nothing.
        if (before >= 0 && after < 0)
            QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        else if (before < 0 && after >= 0)
            QGuiApplication::restoreOverrideCursor();
    }
    return after;
}

} // namespace quillon2
