// PropertySheet: what the four property-sheet windows share.
//
// A fixed-size, modeless dialog owned by the window it was opened over (so it stays above it
// and out of the task bar): the tab strip tabGene with one tab, the row box panel(), the
// hidden label lblVol and cmdOk. OK, Esc and the window manager's close all unload the
// sheet: it hides and deletes itself later, so holders keep it in a QPointer. Rows are
// placed in twips inside the row box; captions are text numbers until TranslateForm, which
// the manager runs on load, before anything is filled in.
#pragma once

#include "korvane/TextIds.h" // the text:: names of the sheets' captions

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;

namespace korvane {

class SheetPanel;

class PropertySheet : public QDialog {
    Q_OBJECT
public:
    // `tabText` is the text number of the tab's caption; its tooltip is the next number.
    PropertySheet(QWidget *owner, const char *name, int tabText);

    // "V" + hexadecimal VolID of the object's volume on folder and file sheets, else "".
    QString volumeKey() const;
    void setVolumeKey(const QString &key);

    // Hides the window and deletes it once control is back in the event loop.
    void unload();
    // Labels designed without a width take the width of their (translated) text.
    void fitTexts();

    SheetPanel *panel() const { return m_panel; }
    QTabWidget *tabGene() const { return m_tab; }
    QPushButton *cmdOk() const { return m_ok; }

    void reject() override { unload(); }

protected:
    void closeEvent(QCloseEvent *event) override;

    // Row helpers, in twips inside the row box. A width of 0 sizes the label to its text.
    QLabel *label(const char *name, const QString &text, int x, int y, int width = 0, bool bold = false);
    QLabel *value(const char *name, int x, int y, int width, bool bold = false, bool right = false);
    QLabel *picture(const char *name, int x, int y, int w, int h);
    // The five attribute boxes, 300 twips apart, captioned with texts firstText.. in a
    // disabled frame at (x, y): the user sees them but cannot change them.
    QList<QCheckBox *> attributeBoxes(const char *frameName, const char *boxName, int firstText, int x, int y);

private:
    QTabWidget *m_tab = nullptr;
    SheetPanel *m_panel = nullptr;
    QLabel *m_lblVol = nullptr;
    QPushButton *m_ok = nullptr;
};

// The attribute bits behind the five boxes, in box order: archive, read only, hidden,
// system, compressed.
inline constexpr qint32 kAttributeBits[5] = {32, 1, 2, 4, 2048};

} // namespace korvane
