// PiePoints: where to look at a drawn pie, and the colours to expect there.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <cmath>

namespace korvane::test {

inline const QColor kBlue(0, 0, 255), kMagenta(255, 0, 255), kDarkBlue(0, 0, 128), kDarkMagenta(128, 0, 128);

// A point of the top, at 60 % of the radius, in the direction `degrees` (counter-clockwise
// from 3 o'clock as seen on the screen).
inline QPoint topPoint(int cx, int cy, int r, double degrees)
{
    const double t = degrees * M_PI / 180;
    return QPoint(int(std::floor(cx + 0.6 * r * std::cos(t))), int(std::floor(cy - 10 - 0.6 * 0.4 * r * std::sin(t))));
}

// A point of the front wall under the rim at `degrees` (180-360), halfway down the wall.
inline QPoint wallPoint(int cx, int cy, int r, double degrees)
{
    const double t = degrees * M_PI / 180;
    return QPoint(int(std::floor(cx + r * std::cos(t))), int(std::floor(cy - 5 + 0.4 * r * std::fabs(std::sin(t)))));
}

inline QColor colourAt(const QImage &image, QPoint p) { return QColor(image.pixel(p)); }

} // namespace korvane::test
