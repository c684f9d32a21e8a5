/*
 * Shows texts in two labels and keeps one saved text for each, with every index passing one range
 * check that throws.
 */
#include "browser/BrowserStatusText.h"

#include <QLabel>
#include <stdexcept>

namespace korvane {

BrowserStatusText::BrowserStatusText(QLabel *pane1, QLabel *pane2) : m_panes{pane1, pane2} {}

QLabel *BrowserStatusText::pane(int index) const
{
    if (index != 1 && index != 2)
        throw std::out_of_range("status pane index");
    return m_panes[index - 1];
}

void BrowserStatusText::TextSave(int index)
{
    // The right side is evaluated first, so a bad index throws before m_saved is subscripted.
    m_saved[index - 1] = pane(index)->text();
}

void BrowserStatusText::TextRestore(int index)
{
    pane(index); // checks the index before it is used
    Text(index, m_saved[index - 1]);
}

void BrowserStatusText::Text(int index, const QString &value)
{
    QLabel *p = pane(index);
    p->setText(value);
    p->repaint();
}

} // namespace korvane
