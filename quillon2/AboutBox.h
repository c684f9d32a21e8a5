// AboutBox: the two about-box templates of Form.AboutForm, built with Qt widgets.
//
// Template 1 has the button-face background, template 2 the window background (and so has
// its picture box). Both have a fixed dialog border, no minimise or maximise box, pixel
// positions, and are designed with text numbers as captions (101 the window, 108 the button)
// that translate() replaces from the library's small string table. Controls are named as the
// layout refers to them: PicIcon, cmdOk, zlbl0-zlbl5, zline0-zline3.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <array>

namespace quillon2 {

class AboutBox : public QDialog {
public:
    explicit AboutBox(int templateNumber, QWidget *parent = nullptr);

    // Replaces every caption that starts with a number other than 0 by the text of
    // (number + offset) taken as a 16-bit number; a number without a text raises
    // AutomationError "Invalid procedure call or argument".
    void translate(int offset);

    QLabel *picIcon;
    QPushButton *cmdOk;
    std::array<QLabel *, 6> zlbl;
    std::array<QWidget *, 4> zline;

    // The library's string table: French under 101 and 108, English under the same + 15000.
    static QString tableText(int number, bool *found);
};

} // namespace quillon2
