/*
 * Asks for one line of text and returns it, or an empty string when the user cancels. The
 * constructor builds the form and ties the OK button to the field's content; ShowModal then fills
 * in the default text and picture, runs the dialog and reads the result. Since empty text cannot
 * be accepted, an empty result can only mean a cancel.
 */
#include "ui/drives/frmVolumeName.h"

#include "ui/common/BrowserIcons.h"
#include "ui/common/ButtonRow.h"
#include "ui/common/DialogDriver.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace korvane {

frmVolumeName::frmVolumeName(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmVolumeName"));
    setWindowTitle(QStringLiteral("2100"));
    setFixedSize(designX(5670), designY(1710));

    picIco = new QLabel(this);
    picIco->setObjectName(QStringLiteral("picIco"));
    picIco->setGeometry(twipsRect(300, 300, 570, 570));
    picIco->setAlignment(Qt::AlignCenter);

    zlbl = new QLabel(QStringLiteral("2101"), this);
    zlbl->setObjectName(QStringLiteral("zlbl"));
    zlbl->setGeometry(twipsRect(1020, 300, 3855, 255));

    txt = new QLineEdit(this);
    txt->setObjectName(QStringLiteral("txt"));
    txt->setGeometry(twipsRect(1020, 600, 4275, 315));
    txt->setMaxLength(MaxLength);
    zlbl->setBuddy(txt);

    const ButtonRow row = okCancelRow(
        this, 1620, 1140,
        [this] {
            if (txt->text().isEmpty())
                return; // Enter on an empty text: the default button is disabled
            // The text is copied only on acceptance, so whatever was typed before a cancel is
            // dropped.
            m_result = txt->text();
            accept();
        },
        [this] { reject(); });
    cmdOk = row.ok;
    cmdCancel = row.cancel;
    connect(txt, &QLineEdit::textChanged, this, [this](const QString &t) { cmdOk->setEnabled(!t.isEmpty()); });

    TranslateForm(this);
    // This desktop's font may set the prompt wider than the design allowed: widen the window
    // rather than cut the text.
    if (const int extra = zlbl->sizeHint().width() - zlbl->width(); extra > 0) {
        // If the prompt needs 30 pixels more, the window, prompt and field grow by 30 and the
        // buttons move by 15.
        setFixedWidth(width() + extra);
        zlbl->resize(zlbl->width() + extra, zlbl->height());
        txt->resize(txt->width() + extra, txt->height());
        for (QPushButton *b : {cmdOk, cmdCancel})
            b->move(b->x() + extra / 2, b->y());
    }
    CenterOver(owner, this);
    removeSystemMenu(this);
}

QString frmVolumeName::ShowModal(QWidget *owner, const QString &def, int picture)
{
    frmVolumeName w(owner);
    if (picture > 0)
        w.picIco->setPixmap(pictureIcon(picture).pixmap(32, 32));
    // A default of 60 characters is cut to its first 50, the same limit the field puts on typing.
    w.txt->setText(def.left(MaxLength));
    // Set by hand because an empty default leaves the field unchanged, and textChanged is then not
    // emitted.
    w.cmdOk->setEnabled(!w.txt->text().isEmpty());
    // With everything selected, typing replaces the default at once.
    w.txt->selectAll();
    DialogDriver<frmVolumeName>::exec(w);
    return w.m_result;
}

} // namespace korvane
