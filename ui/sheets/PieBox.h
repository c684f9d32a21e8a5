// PieBox: a borderless picture box that keeps what is drawn into it.
//
// Drawing goes into canvas(), which the box shows on every repaint; the canvas starts
// transparent and is never cleared afterwards, so a new drawing lands on
// the old one. Child labels sit on top of the drawing.
#pragma once

#include <QImage>
#include <QWidget>

namespace korvane {

class PieBox : public QWidget {
    Q_OBJECT
public:
    explicit PieBox(QWidget *parent = nullptr);

    // The drawing surface, in the box's pixels (its inner size). Call update() after drawing.
    QImage &canvas();
    int innerWidth() const { return width(); }
    int innerHeight() const { return height(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_canvas;
};

} // namespace korvane
