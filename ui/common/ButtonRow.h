// ButtonRow: the OK and Cancel buttons of the program's dialogs, built one way. Each is a
// push button of the dialog at its design rectangle in twips, with the text number (10 OK,
// 11 Cancel) that TranslateForm replaces, and calls what the dialog does on a click. OK is
// the default button; Cancel never takes Enter from it unless the style says so. A button
// with the focus shows it, also before any key was pressed.
#pragma once

#include <functional>

class QPushButton;
class QWidget;

namespace korvane {

// The designs' button size, and the step from one button's left edge to the next one's (twips).
inline constexpr int kButtonWidth = 1155;
inline constexpr int kButtonHeight = 375;
inline constexpr int kButtonStep = 1260;

struct ButtonRowStyle {
    // Named cmdOk and cmdCancel, the names the tests and the automation library look for.
    bool named = true;
    // A Cancel with the focus answers Enter (Qt's auto-default), as in the export windows.
    bool cancelTakesEnter = false;
};

struct ButtonRow {
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
};

// OK at (left, top) and Cancel one step to its right, both of the designs' size.
ButtonRow okCancelRow(QWidget *dialog, int left, int top, std::function<void()> onOk, std::function<void()> onCancel,
                      ButtonRowStyle style = {});

// A dialog's only OK or only Cancel.
QPushButton *okButton(QWidget *dialog, int left, int top, std::function<void()> onOk, ButtonRowStyle style = {},
                      int width = kButtonWidth);
QPushButton *cancelButton(QWidget *dialog, int left, int top, std::function<void()> onCancel,
                          ButtonRowStyle style = {});

} // namespace korvane
