#include "ui/sheets/Draw3DPie.h"

#include <QColor>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <optional>

namespace korvane {

namespace {

constexpr double kAspect = 0.4;
constexpr double kTurn = 2 * M_PI;

// The picture box's circle operation: an ellipse of aspect 0.4, or an arc running
// counter-clockwise from start to end. A negative end stands for its absolute value and
// also draws the radius to that point; with both ends negative the slice is closed and
// filled with the fill colour when the fill style is solid.
class Circle {
public:
    explicit Circle(QPainter &p) : m_p(p) {}
    void fillSolid(const QColor &colour) { m_fill = colour; }
    void fillTransparent() { m_fill.reset(); }

    void ellipse(double x, double y, double r, const QColor &outline)
    {
        m_p.setPen(outline);
        m_p.setBrush(m_fill ? QBrush(*m_fill) : QBrush(Qt::NoBrush));
        m_p.drawEllipse(QPointF(x, y), r, r * kAspect);
    }

    void arc(double x, double y, double r, const QColor &outline, double start, double end)
    {
        const bool fromCentreStart = start < 0, fromCentreEnd = end < 0;
        start = std::fabs(start);
        end = std::fabs(end);
        double span = end - start;
        if (span < 0)
            span += kTurn;
        auto at = [&](double t) { return QPointF(x + r * std::cos(t), y - r * kAspect * std::sin(t)); };
        QPolygonF curve;
        const int steps = std::max(2, int(std::ceil(span * r / 2.0)));
        for (int i = 0; i <= steps; ++i)
            curve << at(start + span * i / steps);

        m_p.setPen(outline);
        if (fromCentreStart && fromCentreEnd) {
            QPolygonF slice;
            slice << QPointF(x, y) << curve;
            m_p.setBrush(m_fill ? QBrush(*m_fill) : QBrush(Qt::NoBrush));
            m_p.drawPolygon(slice);
            return;
        }
        m_p.drawPolyline(curve);
        if (fromCentreStart)
            m_p.drawLine(QPointF(x, y), curve.first());
        if (fromCentreEnd)
            m_p.drawLine(QPointF(x, y), curve.last());
    }

private:
    QPainter &m_p;
    std::optional<QColor> m_fill;
};

} // namespace

void Draw3DPie(QPainter &painter, int LibrePercent, int cx, int cy, int Rayon)
{
    const QColor darkBlue(0, 0, 128), darkMagenta(128, 0, 128), blue(0, 0, 255), magenta(255, 0, 255);
    const QColor black(0, 0, 0);
    const double P = LibrePercent;
    const double a = -(P * 2 / 100) * 3.14 - 3.14 - 0.000000001;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    Circle c(painter);

    // Front wall: slices stacked upwards, each outlined in its own colour.
    auto wall = [&](const QColor &colour, std::initializer_list<int> rises, double start, double end) {
        c.fillSolid(colour);
        for (int d : rises)
            c.arc(cx, cy - d, Rayon, colour, start, end);
    };
    if (P >= 50) {
        wall(darkMagenta, {0, 4, 8}, -3.14, -6.27);
    } else if (P > 25) {
        wall(darkBlue, {0, 4, 8}, a + 0.005, -6.27);
        wall(darkMagenta, {0, 2, 4, 6, 8}, -3.14, a);
    } else if (P > 0) {
        wall(darkMagenta, {0, 4, 8}, -3.14, a);
        wall(darkBlue, {0, 2, 4, 6, 8}, a + 0.005, -6.27);
    } else if (P == 0) {
        wall(darkBlue, {0, 4, 8}, -3.14, -6.27);
    }

    // The lower front edge and the two sides.
    c.fillTransparent();
    c.arc(cx, cy, Rayon, black, 3.14, 0);
    painter.setPen(black);
    painter.drawLine(cx - Rayon, cy, cx - Rayon, cy - 10);
    painter.drawLine(cx + Rayon, cy, cx + Rayon, cy - 10);

    // The top.
    if (P <= 0 || P >= 100) {
        c.fillSolid(P == 100 ? magenta : blue);
        c.ellipse(cx, cy - 10, Rayon, black);
    } else {
        const double v = P <= 50 ? a : -3.14 * (P - 50) / 50 + 0.000000001;
        c.fillSolid(magenta);
        c.arc(cx, cy - 10, Rayon, black, -3.14, v);
        c.fillSolid(blue);
        c.arc(cx, cy - 10, Rayon, black, v + 0.005, -3.14);
    }
    painter.restore();
}

} // namespace korvane
