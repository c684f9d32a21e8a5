// BrowserStatusText: writes a window's two status panes and puts back what they showed.
//
// One object per operation, bound to the two labels of the panes (not owned; they must
// outlive it). Panes are numbered 1 and 2. Saved texts are "" until TextSave, so a
// TextRestore without a TextSave empties the pane.
#pragma once

#include <QString>

class QLabel;

namespace korvane {

class BrowserStatusText {
public:
    BrowserStatusText(QLabel *pane1, QLabel *pane2);
    void TextSave(int index);
    void TextRestore(int index);
    // Shows at once, even while the caller keeps the event loop busy.
    void Text(int index, const QString &value);

private:
    QLabel *pane(int index) const;
    QLabel *m_panes[2];
    QString m_saved[2];
};

} // namespace korvane
