/*
 * Registers, in one constructor, the members by which a caller reads and changes a Qt window by
 * name. Apart from Picture, which returns a stored string, the handlers reach the window through
 * window(), so a destroyed one raises an error instead of being touched. Positions are read from
 * outer() through fromPixels() and written through toPixels() to setOuter(), with pixels in
 * between. The scale mode is a dynamic property of the widget itself.
 */
#include "ui/common/WindowObject.h"

#include "ui/common/WindowHelpers.h"

#include <cmath>

using namespace platform::com;

namespace korvane {

namespace {

const Guid kWindowObjectIid = *Guid::parse("{0B7E2C41-6A1D-4F0E-9C55-3D2A8E1F7B90}");

constexpr const char *kScaleModeProperty = "korvaneScaleMode";

// A null widget, or one whose mode was never set, counts as twips (1).
int scaleModeOf(const QWidget *w)
{
    const QVariant v = w ? w->property(kScaleModeProperty) : QVariant();
    return v.isValid() ? v.toInt() : 1;
}

enum Id : DispId { hWnd = 1, Left, Top, Width, Height, ScaleMode, ScaleWidth, ScaleHeight, Move, Show, Picture };

} // namespace

ObjectRef WindowObject::make(QWidget *window, const QString &picture)
{
    return ObjectRef::adopt(new WindowObject(window, picture));
}

QWidget *WindowObject::window() const
{
    if (!m_window)
        throw AutomationError::standard(err::ObjectRequired);
    return m_window.data();
}

QRect WindowObject::outer() const
{
    QWidget *w = window();
    // A control has no frame of its own, and its geometry is relative to its parent, which is also
    // what move() expects for it.
    return w->isWindow() ? w->frameGeometry() : w->geometry();
}

double WindowObject::toScale(int pixels, bool horizontal) const
{
    // The inside is measured in the window's own mode, whereas inPixels() asks the parent's mode
    // for a control's position and size.
    if (scaleModeOf(window()) == 3)
        return pixels;
    return horizontal ? pixelsToTwipsX(pixels) : pixelsToTwipsY(pixels);
}

// A window is placed in twips; a control in the scale of the window that contains it.
bool WindowObject::inPixels() const
{
    QWidget *w = window();
    return !w->isWindow() && scaleModeOf(w->parentWidget()) == 3;
}

int WindowObject::toPixels(double v, bool horizontal) const
{
    if (inPixels())
        return static_cast<int>(std::lround(v));
    return horizontal ? twipsToPixelsX(v) : twipsToPixelsY(v);
}

double WindowObject::fromPixels(int v, bool horizontal) const
{
    if (inPixels())
        return v;
    return horizontal ? pixelsToTwipsX(v) : pixelsToTwipsY(v);
}

WindowObject::WindowObject(QWidget *target, QString picture)
    : DispatchObject(kWindowObjectIid, QStringLiteral("Korvane.Window")), m_window(target),
      m_picture(std::move(picture))
{
    // Asking for winId() makes Qt create the native window if there is none yet, so even this read
    // can have an effect.
    addMember("hWnd", hWnd, InvokeGet, 0, 0,
              [this](std::vector<Variant> &) { return Variant(static_cast<int32_t>(window()->winId())); });

    // Position and size in twips. The frame may be larger than the inside: sizes given for
    // the frame are turned into the inside size Qt sets.
    auto setOuter = [this](int x, int y, int w, int h) {
        QWidget *win = window();
        const QRect o = outer();
        // What the frame adds to the inside; 0 for a control. With a frame 816 wide around an
        // inside of 800, a requested width of 1000 sets the inside to 984. Sizes smaller than the
        // borders stop at 0.
        const int dw = o.width() - win->width(), dh = o.height() - win->height();
        win->move(x, y);
        win->resize(std::max(0, w - dw), std::max(0, h - dh));
    };
    // `part` indexes x, y, width, height in that order, so even parts are horizontal and odd ones
    // vertical. The getter and the setter share one id and differ by their invoke kind.
    auto coordinate = [this, setOuter](const char *name, Id id, int part) {
        addMember(name, id, InvokeGet, 0, 0, [this, part](std::vector<Variant> &) {
            const QRect o = outer();
            const int v[] = {o.x(), o.y(), o.width(), o.height()};
            return Variant(fromPixels(v[part], part % 2 == 0));
        });
        addMember(name, id, InvokeLet, 1, 1, [this, part, setOuter](std::vector<Variant> &a) {
            QRect o = outer();
            const double t = a[0].toDouble();
            const int px = toPixels(t, part % 2 == 0);
            // Only the named value changes; the other three go back as the pixels just read, so
            // they are not rounded through twips.
            int v[] = {o.x(), o.y(), o.width(), o.height()};
            v[part] = px;
            setOuter(v[0], v[1], v[2], v[3]);
            return Variant();
        });
    };
    coordinate("Left", Left, 0);
    coordinate("Top", Top, 1);
    coordinate("Width", Width, 2);
    coordinate("Height", Height, 3);

    addMember("ScaleMode", ScaleMode, InvokeGet, 0, 0,
              [this](std::vector<Variant> &) { return Variant::integer(static_cast<int16_t>(scaleModeOf(window()))); });
    addMember("ScaleMode", ScaleMode, InvokeLet, 1, 1, [this](std::vector<Variant> &a) {
        const int mode = a[0].toInteger();
        // Checked before the write, so a refused mode leaves the earlier one in force.
        if (mode != 1 && mode != 3)
            throw AutomationError(380, QStringLiteral("Invalid property value"));
        window()->setProperty(kScaleModeProperty, mode);
        return Variant();
    });
    addMember("ScaleWidth", ScaleWidth, InvokeGet, 0, 0,
              [this](std::vector<Variant> &) { return Variant(toScale(window()->width(), true)); });
    addMember("ScaleHeight", ScaleHeight, InvokeGet, 0, 0,
              [this](std::vector<Variant> &) { return Variant(toScale(window()->height(), false)); });
    addMember("Move", Move, InvokeMethod, 2, 4, [this, setOuter](std::vector<Variant> &a) {
        const QRect o = outer();
        // An omitted size keeps the present one in pixels. The count is tested first because a[2]
        // and a[3] exist only when the caller passed that many arguments.
        const int w = a.size() > 2 && !a[2].isMissing() ? toPixels(a[2].toDouble(), true) : o.width();
        const int h = a.size() > 3 && !a[3].isMissing() ? toPixels(a[3].toDouble(), false) : o.height();
        setOuter(toPixels(a[0].toDouble(), true), toPixels(a[1].toDouble(), false), w, h);
        return Variant();
    });
    addMember("Show", Show, InvokeMethod, 0, 0, [this](std::vector<Variant> &) {
        window()->show();
        return Variant();
    });
    addMember("Picture", Picture, InvokeGet, 0, 0, [this](std::vector<Variant> &) { return Variant(m_picture); });
}

} // namespace korvane
