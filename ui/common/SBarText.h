// SBarText: writes a long operation's waiting message into a window's two status panes and
// afterwards puts back what they showed before.
//
// One object per operation, a local of the procedure that runs it. The panes are the two
// QLabel children of the window named "Panel_0" (pane 1) and "Panel_1" (pane 2); the object
// refers to them without owning them and must not outlive the window. Saved texts are ""
// until TextSave runs.
#pragma once

#include <QPointer>
#include <QString>
#include <stdexcept>

class QLabel;
class QWidget;

namespace korvane {

class SBarText {
public:
    static QString paneName(int pane); // "Panel_0" for pane 1, "Panel_1" for pane 2

    // Binds to `frm`'s panes; std::invalid_argument when it does not have both.
    void init(QWidget *frm);
    // Pane 1 or 2; any other Index raises std::out_of_range, so does a call before init.
    void TextRestore(qint16 Index);
    void TextSave(qint16 Index);
    // Sets the pane's caption and repaints it at once, so it shows while the operation
    // keeps the event loop busy.
    void Text(qint16 Index, const QString &value);
    // The same without the repaint: the pane shows it at the window's next paint, or at
    // Show(), so that it can be painted beside other work.
    void TextQuiet(qint16 Index, const QString &value);
    // Repaints both panes at once (and whatever else of the window waits to be painted).
    void Show();

private:
    QLabel *pane(qint16 Index) const;

    QPointer<QLabel> m_panes[2];
    QString m_saved[2];
};

} // namespace korvane
