// The dialogs' OK and Cancel buttons: see ButtonRow.h.
#include "ui/common/ButtonRow.h"

#include "ui/common/WindowHelpers.h"

#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace korvane {

namespace {

// The style draws a button's focus only after the keyboard moved it, so the OK a dialog
// opens with shows none: this one draws it whenever it has the focus.
class FocusRingButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints first, so the ring lands on top, and its painter is finished
        // before ours opens on the same widget.
        QPushButton::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        // At least 3 pixels, else the frame plus 2: a frame of 1 gives 3, a frame of 2 gives 4.
        // The outline drawn reaches one pixel past the rectangle's width and height, so the extra
        // -1 keeps all four gaps equal.
        const int inset = std::max(3, style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 2);
        p.drawRect(rect().adjusted(inset, inset, -inset - 1, -inset - 1));
    }
};

QPushButton *button(QWidget *dialog, const char *text, const char *name, int left, int top, int width,
                    std::function<void()> onClick)
{
    auto *b = new FocusRingButton(QString::fromLatin1(text), dialog);
    if (name)
        b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(twipsRect(left, top, width, kButtonHeight));
    // The dialog is the connection's context, so the stored callback can't run once the dialog is
    // gone.
    QObject::connect(b, &QPushButton::clicked, dialog, [onClick = std::move(onClick)] { onClick(); });
    return b;
}

} // namespace

QPushButton *okButton(QWidget *dialog, int left, int top, std::function<void()> onOk, ButtonRowStyle style, int width)
{
    QPushButton *ok = button(dialog, "10", style.named ? "cmdOk" : nullptr, left, top, width, std::move(onOk));
    ok->setDefault(true);
    return ok;
}

QPushButton *cancelButton(QWidget *dialog, int left, int top, std::function<void()> onCancel, ButtonRowStyle style)
{
    QPushButton *cancel = button(dialog, "11", style.named ? "cmdCancel" : nullptr, left, top, kButtonWidth,
                                 std::move(onCancel));
    // Push buttons in a QDialog start out auto-default, so only the refusal needs a call.
    if (!style.cancelTakesEnter)
        cancel->setAutoDefault(false);
    return cancel;
}

ButtonRow okCancelRow(QWidget *dialog, int left, int top, std::function<void()> onOk, std::function<void()> onCancel,
                      ButtonRowStyle style)
{
    ButtonRow row;
    row.ok = okButton(dialog, left, top, std::move(onOk), style);
    // A step of 1260 less the width of 1155 leaves 105 twips between the two buttons.
    row.cancel = cancelButton(dialog, left + kButtonStep, top, std::move(onCancel), style);
    return row;
}

} // namespace korvane
