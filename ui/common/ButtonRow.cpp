// The dialogs' OK and Cancel buttons: see ButtonRow.h.
#include "ui/common/ButtonRow.h"

#include "ui/common/WindowHelpers.h"

#include <QPushButton>

namespace korvane {

namespace {

QPushButton *button(QWidget *dialog, const char *text, const char *name, int left, int top, int width,
                    std::function<void()> onClick)
{
    auto *b = new QPushButton(QString::fromLatin1(text), dialog);
    if (name)
        b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(twipsRect(left, top, width, kButtonHeight));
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
    if (!style.cancelTakesEnter)
        cancel->setAutoDefault(false);
    return cancel;
}

ButtonRow okCancelRow(QWidget *dialog, int left, int top, std::function<void()> onOk, std::function<void()> onCancel,
                      ButtonRowStyle style)
{
    ButtonRow row;
    row.ok = okButton(dialog, left, top, std::move(onOk), style);
    row.cancel = cancelButton(dialog, left + kButtonStep, top, std::move(onCancel), style);
    return row;
}

} // namespace korvane
