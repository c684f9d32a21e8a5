#include "ui/sheets/PieBox.h"

#include <QPainter>

namespace korvane {

PieBox::PieBox(QWidget *parent) : QWidget(parent) {}

QImage &PieBox::canvas()
{
    if (m_canvas.size() != size()) {
        QImage grown(size(), QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent); // the box shows what lies under it until drawn on
        if (!m_canvas.isNull()) {
            QPainter p(&grown);
            p.drawImage(0, 0, m_canvas);
        }
        m_canvas = grown;
    }
    return m_canvas;
}

void PieBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, canvas());
}

void PieBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    canvas(); // the drawing so far is kept in the new size
}

} // namespace korvane
