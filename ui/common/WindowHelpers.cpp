/*
 * Converts between pixels and twips on the primary screen, enlarges design sizes to the current
 * application font, and places windows. The conversions ask screenMetrics() afresh each time, and
 * the design functions multiply by designScale() before converting, so results follow a change of
 * screen or font. The placing functions work in pixels on window frames.
 */
#include "ui/common/WindowHelpers.h"

#include <QAction>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace korvane {

ScreenMetrics screenMetrics()
{
    ScreenMetrics m;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return m;
    // These two come first because the sizes below are multiplied by them: at 96 dpi a pixel is 15
    // twips, so 1920 pixels make 28800.
    m.twipsPerPixelX = twipsPerPixel(screen->logicalDotsPerInchX());
    m.twipsPerPixelY = twipsPerPixel(screen->logicalDotsPerInchY());
    const QSize size = screen->size();
    m.widthTwips = static_cast<int>(std::lround(size.width() * m.twipsPerPixelX));
    m.heightTwips = static_cast<int>(std::lround(size.height() * m.twipsPerPixelY));
    m.designScale = designScale();
    return m;
}

int twipsToPixelsX(double twips) { return static_cast<int>(std::lround(twips / screenMetrics().twipsPerPixelX)); }
int twipsToPixelsY(double twips) { return static_cast<int>(std::lround(twips / screenMetrics().twipsPerPixelY)); }
int pixelsToTwipsX(double pixels) { return static_cast<int>(std::lround(pixels * screenMetrics().twipsPerPixelX)); }
int pixelsToTwipsY(double pixels) { return static_cast<int>(std::lround(pixels * screenMetrics().twipsPerPixelY)); }

double designScale()
{
    constexpr double kDesignLineHeight = 13.0; // pixels at 96 dpi
    constexpr double kDesignLetterWidth = 5.7; // mean advance of A-Z and a-z
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpiX = screen ? screen->logicalDotsPerInchX() : 96.0;
    const double dpiY = screen ? screen->logicalDotsPerInchY() : 96.0;
    const QFontMetricsF fm(QGuiApplication::font());
    // Dividing by the dpi leaves the font's own growth, since the twip conversion already allows
    // for the dpi. At 96 dpi a mean advance of 6.84 pixels gives 6.84 / 5.7 = 1.2.
    const double wide = fm.horizontalAdvance(letters) / letters.size() / (kDesignLetterWidth * dpiX / 96.0);
    const double high = fm.height() / (kDesignLineHeight * dpiY / 96.0);
    return std::max({1.0, wide, high});
}

int designX(double twips) { return twipsToPixelsX(twips * designScale()); }
int designY(double twips) { return twipsToPixelsY(twips * designScale()); }
int designPixels(double pixels) { return static_cast<int>(std::lround(pixels * designScale())); }

QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(designX(left), designY(top), designX(width), designY(height));
}

QRect clampToScreen(const QRect &geometry)
{
    const QScreen *screen = QGuiApplication::screenAt(geometry.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return geometry;
    const QRect area = screen->availableGeometry();
    QRect g(geometry.topLeft(), geometry.size().boundedTo(area.size()));
    // right() is the last pixel inside, hence the + 1: in an area from 0 to 1919 a window 800 wide
    // starts at 1120 at most. std::clamp needs a low bound not above the high one, which
    // boundedTo() ensures.
    g.moveLeft(std::clamp(g.left(), area.left(), area.right() + 1 - g.width()));
    g.moveTop(std::clamp(g.top(), area.top(), area.bottom() + 1 - g.height()));
    return g;
}

void keepOnScreen(QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect fitted = clampToScreen(frame);
    if (fitted == frame)
        return;
    // resize() sets the inside, so the borders are taken off first: a frame of 816x639 around
    // 800x600, fitted to 816x600, gets an inside of 800x561.
    window->resize(fitted.size() - (frame.size() - window->geometry().size()));
    window->move(fitted.topLeft()); // move() places the frame
}

void CenterOver(const QWidget *parent, QWidget *form)
{
    if (!parent || !form)
        return;
    const QRect p = parent->frameGeometry();
    const QRect f = form->frameGeometry();
    form->move(p.left() + (p.width() - f.width()) / 2, p.top() + (p.height() - f.height()) / 2);
}

// The attribute means "disabled", the opposite of `value`, so equality is what calls for a write:
// attribute true and value true is a disabled control to enable.
void SetEnabledIfChanged(QWidget *control, bool value)
{
    // The control's own state, not the one it inherits from a disabled parent.
    if (control && control->testAttribute(Qt::WA_ForceDisabled) == value)
        control->setEnabled(value);
}

void SetEnabledIfChanged(QAction *control, bool value)
{
    if (control && control->isEnabled() != value)
        control->setEnabled(value);
}

} // namespace korvane
