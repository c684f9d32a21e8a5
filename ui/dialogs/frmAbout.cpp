/*
 * Builds the about box from labels at fixed design positions, runs it modally and paints its two
 * separator lines. The constructor first creates the labels with text numbers, then translates
 * them, then fills in the version and fits the labels to their texts. That order matters, because
 * each step works on what the one before it left.
 */
#include "ui/dialogs/frmAbout.h"

#include "core/app/AppState.h"
#include "ui/common/ButtonRow.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"

#include <QLabel>
#include <QPainter>

namespace korvane {

namespace {
QLabel *plainLabel(QWidget *parent, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText); // "&" is a plain character
    l->move(designX(x), designY(y));
    return l;
}
} // namespace

frmAbout::frmAbout(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("1100"));
    setFixedSize(designX(6525), designY(3180));

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image1"));
    icon->setGeometry(twipsRect(240, 240, 480, 480));
    icon->setPixmap(applicationIcon().pixmap(icon->size()));

    QLabel *title = plainLabel(this, QStringLiteral("1"), 960, 240);
    title->setObjectName(QStringLiteral("lbltxt0"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    plainLabel(this, QStringLiteral("4"), 960, 540)->setObjectName(QStringLiteral("lbltxt1"));
    QLabel *caption = plainLabel(this, QStringLiteral("Version"), 120, 2460);
    caption->setObjectName(QStringLiteral("zlbl5"));
    caption->setFont(bold);
    caption->resize(designX(795), designY(195) + 4);
    m_version = plainLabel(this, QString(), 960, 2460);
    m_version->setObjectName(QStringLiteral("lbltxt2"));

    okButton(
        this, 5040, 60, [this] { accept(); }, {}, 1395);

    // Loading: texts, version, place, and no system menu.
    TranslateForm(this);
    // Set after TranslateForm(), which would take leading digits in a version for a text number.
    // The namespace is written out because the member of the same name would be found first.
    m_version->setText(korvane::versionLabel());
    for (QLabel *l : findChildren<QLabel *>())
        if (l != icon)
            l->adjustSize(); // sized to its text
    CenterOver(owner, this);
    removeSystemMenu(this);
}

void frmAbout::ShowModal(QWidget *owner)
{
    // The box lives on the stack: exec() returns once it is closed, and it is destroyed on
    // leaving.
    frmAbout box(owner);
    box.exec(); // Esc rejects, which closes the box as OK does
}

void frmAbout::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    const int x0 = designX(60), x1 = designX(6450);
    // Each separator is a grey line with a white one 15 twips below, which looks engraved. At 96
    // dpi and scale 1 the first pair falls on pixels 64 and 65.
    for (int y : {960, 2340}) {
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawLine(x0, designY(y), x1, designY(y));
        p.setPen(Qt::white);
        p.drawLine(x0, designY(y + 15), x1, designY(y + 15));
    }
}

} // namespace korvane
