// SheetPanel: the borderless box that holds a property sheet's rows, with its separators.
//
// A separator is a grey line with a white line 15 twips under it, across the whole box.
#pragma once

#include <QList>
#include <QWidget>

namespace korvane {

class SheetPanel : public QWidget {
    Q_OBJECT
public:
    explicit SheetPanel(QWidget *parent = nullptr) : QWidget(parent) {}
    void addSeparator(int yTwips) { m_separators.append(yTwips); }
    const QList<int> &separators() const { return m_separators; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<int> m_separators; // in twips from the top
};

} // namespace korvane
