/*
 * Draws the separators on each repaint, converting their stored twips to pixels only then, so a
 * line added later appears with the next repaint.
 */
#include "ui/sheets/SheetPanel.h"

#include "ui/common/WindowHelpers.h"

#include <QPainter>

namespace korvane {

void SheetPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (int y : m_separators) {
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawLine(0, designY(y), width() - 1, designY(y));
        p.setPen(QColor(0xFF, 0xFF, 0xFF));
        p.drawLine(0, designY(y + 15), width() - 1, designY(y + 15));
    }
}

} // namespace korvane
