// WindowObject: a Qt window seen as an object called by member name, so the utility
// library's Form members can act on it.
//
// Members: hWnd (the native window identifier, as a Long), Left, Top, Width, Height (the
// frame of a top-level window in twips; the geometry of a control in the scale of the window
// containing it), ScaleMode (1 twips or 3 pixels, kept on the window itself so every adapter
// of it agrees; 1 at first), ScaleWidth, ScaleHeight (the inside, in the scale mode),
// Move(left, top[, width, height]) in the units of Left, Show(), Picture (the location of
// the window's picture, given at construction, "" when none).
//
// The object holds the window by a guarded pointer: the window may be destroyed first, and
// members then raise "Object required". Create it with make(); it lives as long as references
// to it do.
#pragma once

#include "platform/component/DispatchObject.h"
#include "platform/component/ObjectRef.h"

#include <QPointer>
#include <QWidget>

namespace korvane {

class WindowObject final : public platform::com::DispatchObject {
public:
    static platform::com::ObjectRef make(QWidget *window, const QString &picture = QString());

private:
    WindowObject(QWidget *target, QString picture);
    QWidget *window() const;
    QRect outer() const;
    double toScale(int pixels, bool horizontal) const;
    bool inPixels() const;
    int toPixels(double v, bool horizontal) const;
    double fromPixels(int v, bool horizontal) const;

    QPointer<QWidget> m_window;
    QString m_picture;
};

} // namespace korvane
