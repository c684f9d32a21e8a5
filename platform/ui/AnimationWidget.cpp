/*
 * Draws the frames of three built-in clips and shows them one by one on a timer. Opening a clip
 * renders all its frames into m_frames at once, so playing only moves an index. A clip must be
 * open before playing has any effect; from then on each timeout steps m_current and asks for a
 * repaint, which draws that frame. Stopping leaves the current frame on show.
 */
#include "platform/ui/AnimationWidget.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace platform {

namespace {

QImage blank()
{
    QImage img(AnimationWidget::clipSize(), QImage::Format_ARGB32_Premultiplied);
    // A QImage created from a size has uninitialised pixels, so the fill is what makes the
    // background transparent.
    img.fill(Qt::transparent);
    return img;
}

// A disk turning under a read head; the lit sector goes round once in 13 frames.
QImage diskFrame(int i, int n)
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disk(5, 5, 40, 40);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(90, 90, 110));
    p.drawEllipse(disk);
    p.setBrush(QColor(250, 210, 60));
    p.setPen(Qt::NoPen);
    // Qt pie angles are in sixteenths of a degree and positive is anticlockwise, so the minus sign
    // turns the sector clockwise. With n = 13, frame 1 starts at -443, about 27.7 degrees round.
    const int start = -i * 360 * 16 / n;
    p.drawPie(disk.adjusted(3, 3, -3, -3), start, 50 * 16);
    p.setBrush(QColor(200, 200, 200));
    p.drawEllipse(QPointF(25, 25), 5, 5);
    p.setPen(QPen(QColor(30, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(47, 47), QPointF(33, 30)); // the head
    return img;
}

// A magnifier circling over a page of lines.
QImage searchFrame(int i, int n)
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(8, 4, 30, 40);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    for (int y = 10; y < 40; y += 5)
        p.drawLine(12, y, 34, y);
    // Frame n would coincide with frame 0, so the loop closes without a jump.
    const double a = 2 * M_PI * i / n;
    const QPointF c(24 + 8 * std::cos(a), 22 + 8 * std::sin(a));
    p.setPen(QPen(QColor(60, 40, 20), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(6, 6), c + QPointF(14, 14));
    p.setPen(QPen(QColor(20, 20, 120), 2));
    p.setBrush(QColor(180, 220, 255, 140));
    p.drawEllipse(c, 8, 8);
    return img;
}

// A sheet flying from a folder to a page that fills with lines.
QImage exportFrame(int i, int n)
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(2, 28, 18, 14);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(30, 14, 18, 30);
    // With n = 32 this runs from 0 to 5, so one to six lines are drawn, the lowest at y = 39,
    // inside the page.
    const int lines = (i * 6) / n;
    p.setPen(QPen(QColor(80, 80, 80), 1));
    for (int k = 0; k <= lines; ++k)
        p.drawLine(33, 19 + 4 * k, 45, 19 + 4 * k);
    const double t = double(i % 8) / 8.0; // eight flights in the clip
    // The sine lifts the sheet into an arc: t = 0 gives (6, 24) and t = 0.5 gives (20, 6).
    const QPointF at(6 + 28 * t, 24 - 18 * std::sin(M_PI * t));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(at, QSizeF(9, 11)));
    return img;
}

} // namespace

AnimationWidget::AnimationWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_timer, &QTimer::timeout, this, &AnimationWidget::advance);
}

bool AnimationWidget::open(int clip)
{
    int count = 0, fps = 0;
    QImage (*draw)(int, int) = nullptr;
    switch (clip) {
    case 100:
        count = 13;
        fps = 10;
        draw = diskFrame;
        break;
    case 200:
        count = 13;
        fps = 10;
        draw = searchFrame;
        break;
    case 300:
        count = 32;
        fps = 5;
        draw = exportFrame;
        break;
    // An unknown number returns before anything is touched, so a clip already open stays loaded
    // and keeps playing.
    default: return false;
    }
    stop();
    m_frames.clear();
    for (int i = 0; i < count; ++i)
        m_frames.append(draw(i, count));
    m_clip = clip;
    m_fps = fps;
    // Painting indexes m_frames without a check, so the index must be reset when a shorter clip
    // replaces a longer one.
    m_current = 0;
    update();
    return true;
}

void AnimationWidget::play(int from, int to, int repeat)
{
    if (m_frames.isEmpty())
        return;
    const int last = frameCount() - 1;
    m_from = qBound(0, from, last);
    // The lower bound is the clamped m_from, so the range is never reversed: play(5, 2) holds
    // frame 5.
    m_to = to < 0 ? last : qBound(m_from, to, last);
    m_repeat = repeat;
    m_current = m_from;
    m_timer.start(1000 / m_fps);
    update();
}

void AnimationWidget::stop() { m_timer.stop(); }

QImage AnimationWidget::frame(int index) const
{
    return index >= 0 && index < frameCount() ? m_frames[index] : QImage();
}

void AnimationWidget::advance()
{
    if (m_current < m_to) {
        // Frames left in the pass come first; the repeat count matters only at m_to. A negative
        // count short-circuits and is never decremented. Counts of 0 and 1 both end after one
        // pass, resting on m_to.
        ++m_current;
    } else if (m_repeat < 0 || --m_repeat > 0) {
        m_current = m_from;
    } else {
        m_timer.stop();
    }
    update();
}

void AnimationWidget::paintEvent(QPaintEvent *)
{
    if (m_frames.isEmpty())
        return;
    QPainter p(this);
    const QImage &img = m_frames[m_current];
    p.drawImage((width() - img.width()) / 2, (height() - img.height()) / 2, img);
}

} // namespace platform
