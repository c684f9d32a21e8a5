/*
 * Finds a window's two status labels by object name and keeps a saved text for each, so a caller
 * can overwrite them and put them back. After init, the labels are reached through one checked
 * lookup that turns the 1-based index into an array slot and throws on a bad one.
 */
#include "ui/common/SBarText.h"

#include <QLabel>

namespace korvane {

QString SBarText::paneName(int pane) { return QStringLiteral("Panel_%1").arg(pane - 1); }

namespace {

// The pane of `frm` itself: the window's child windows (the search window, the sheets)
// have panes of the same names.
QLabel *ownPane(QWidget *frm, const QString &name)
{
    for (QLabel *l : frm->findChildren<QLabel *>(name))
        if (l->window() == frm->window())
            return l;
    return nullptr;
}

} // namespace

void SBarText::init(QWidget *frm)
{
    if (!frm)
        throw std::invalid_argument("SBarText: no window");
    auto *one = ownPane(frm, paneName(1));
    auto *two = ownPane(frm, paneName(2));
    if (!one || !two)
        throw std::invalid_argument("SBarText: the window has no status panes");
    // Stored only once both are found, so a failed init leaves an earlier binding as it was.
    m_panes[0] = one;
    m_panes[1] = two;
}

QLabel *SBarText::pane(qint16 Index) const
{
    if (Index != 1 && Index != 2)
        throw std::out_of_range("SBarText: pane index must be 1 or 2");
    // A label destroyed since init reads as null through QPointer, so it throws just like a
    // missing init.
    QLabel *l = m_panes[Index - 1];
    if (!l)
        throw std::out_of_range("SBarText: not bound to a window");
    return l;
}

void SBarText::TextSave(qint16 Index)
{
    const QString text = pane(Index)->text(); // checks Index first
    m_saved[Index - 1] = text;
}

void SBarText::TextRestore(qint16 Index)
{
    QLabel *l = pane(Index);
    l->setText(m_saved[Index - 1]);
    l->repaint();
}

void SBarText::Text(qint16 Index, const QString &value)
{
    QLabel *l = pane(Index);
    l->setText(value);
    l->repaint();
}

void SBarText::TextQuiet(qint16 Index, const QString &value) { pane(Index)->setText(value); }

void SBarText::Show()
{
    pane(1)->repaint();
    pane(2)->repaint();
}

} // namespace korvane
