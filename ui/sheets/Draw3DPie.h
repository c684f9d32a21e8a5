// Draw3DPie: the flat cylinder of used (blue) and free (magenta) space on the volume sheet.
//
// Drawn in pixels with the painter's current device, centred at (cx, cy) with horizontal
// radius Rayon and vertical radius 0.4 x Rayon, 10 pixels thick. Nothing is cleared first:
// a new pie covers an old one of the same place entirely. Angles on the ellipse are
// parametric (the point at t is cx + r cos t, cy - 0.4 r sin t), so a slice's share of the
// top's area equals its share of the turn.
#pragma once

class QPainter;

namespace korvane {

void Draw3DPie(QPainter &painter, int LibrePercent, int cx, int cy, int Rayon);

} // namespace korvane
