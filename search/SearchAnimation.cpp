/*
 * Shows a standard icon over the host as a label; the playing flag decides whether a resize draws
 * it again.
 */
#include "search/SearchAnimation.h"

#include <QApplication>
#include <QStyle>

namespace korvane {

SearchAnimation::SearchAnimation(QWidget *host, int clip) : QLabel(host), m_clip(clip)
{
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(host->rect());
    clear();
}

void SearchAnimation::start()
{
    m_playing = true;
    // Leaves 8 pixels of the shorter side free but asks for at least 16: a 100x60 label gives 52,
    // a 20x20 one 16.
    const int side = qMax(16, qMin(width(), height()) - 8);
    setPixmap(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(side, side));
}

void SearchAnimation::stop()
{
    m_playing = false;
    clear();
}

void SearchAnimation::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (m_playing)
        start();
}

SearchAnimation *createSearchAnimation(QWidget *host, int clip)
{
    auto *a = new SearchAnimation(host, clip);
    a->show();
    return a;
}

} // namespace korvane
