#include "ui/common/WindowHelpers.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace korvane {

ScreenMetrics screenMetrics()
{
    ScreenMetrics m;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return m;
    m.twipsPerPixelX = twipsPerPixel(screen->logicalDotsPerInchX());
    m.twipsPerPixelY = twipsPerPixel(screen->logicalDotsPerInchY());
    const QSize size = screen->size();
    m.widthTwips = static_cast<int>(std::lround(size.width() * m.twipsPerPixelX));
    m.heightTwips = static_cast<int>(std::lround(size.height() * m.twipsPerPixelY));
    return m;
}

int twipsToPixelsX(double twips) { return static_cast<int>(std::lround(twips / screenMetrics().twipsPerPixelX)); }
int twipsToPixelsY(double twips) { return static_cast<int>(std::lround(twips / screenMetrics().twipsPerPixelY)); }
int pixelsToTwipsX(double pixels) { return static_cast<int>(std::lround(pixels * screenMetrics().twipsPerPixelX)); }
int pixelsToTwipsY(double pixels) { return static_cast<int>(std::lround(pixels * screenMetrics().twipsPerPixelY)); }

QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
}

void CenterOver(const QWidget *parent, QWidget *form)
{
    if (!parent || !form)
        return;
    const QRect p = parent->frameGeometry();
    const QRect f = form->frameGeometry();
    form->move(p.left() + (p.width() - f.width()) / 2, p.top() + (p.height() - f.height()) / 2);
}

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
