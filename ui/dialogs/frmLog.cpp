/*
 * Builds a read-only text dialog and runs it from one static call: ShowLog fills the box, centres
 * the window and blocks until it closes, while resizeEvent keeps the box stretched through
 * layoutText.
 */
#include "ui/dialogs/frmLog.h"

#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"

#include <QApplication>
#include <QPlainTextEdit>

namespace korvane {

frmLog::frmLog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("2206"));
    setWindowIcon(QApplication::windowIcon());
    setSizeGripEnabled(true);
    // Sized before txtLog exists: Qt holds back the resize event of a hidden window until it is
    // shown, so layoutText does not run on an unset pointer.
    resize(designX(5955), designY(4320));
    txtLog = new QPlainTextEdit(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setReadOnly(true);
    txtLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TranslateForm(this);
    removeSystemMenu(this);
    layoutText();
}

void frmLog::layoutText() { txtLog->setGeometry(0, 0, width(), height()); }

void frmLog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutText();
}

void frmLog::ShowLog(QWidget *frmParent, const QString &msg)
{
    frmLog w(frmParent);
    // Cut before it reaches the box: a message of 40000 characters shows its first 32000, a
    // shorter one is shown whole.
    w.txtLog->setPlainText(msg.left(kMaxText));
    if (frmParent)
        CenterOver(frmParent, &w);
    w.layoutText();
    w.exec();
}

} // namespace korvane
