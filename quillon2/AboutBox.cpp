/*
 * Builds a dialog whose title and button caption start out as text-table numbers, then swaps those
 * numbers for real text. The constructor creates the icon label, the OK button, six empty labels
 * and four thin lines, all owned by the dialog as child widgets. Translation must run after the
 * captions are set, and it selects the language by adding an offset to each number.
 */
#include "quillon2/AboutBox.h"

#include "platform/component/AutomationError.h"

#include <QAbstractButton>
#include <QRegularExpression>

namespace quillon2 {

namespace {

int leadingNumber(const QString &text)
{
    // Text without leading digits, or with a number too large for int, gives 0, which the caller
    // treats as nothing to translate.
    const auto m = QRegularExpression(QStringLiteral("^\\s*(\\d+)")).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

QString AboutBox::tableText(int number, bool *found)
{
    *found = true;
    switch (number) {
    case 101: return QStringLiteral("A Propos de...");
    case 108: return QStringLiteral("OK");
    case 15101: return QStringLiteral("About...");
    case 15108: return QStringLiteral("OK");
    }
    *found = false;
    return QString();
}

AboutBox::AboutBox(int templateNumber, QWidget *parent) : QDialog(parent)
{
    // CustomizeWindowHint drops the default decorations, leaving only those listed here, so no
    // minimise or maximise button is requested.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("101"));
    setWindowIcon(QIcon()); // the templates show no window icon
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, templateNumber == 1 ? pal.color(QPalette::Button) : pal.color(QPalette::Base));
    setPalette(pal);

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("PicIcon"));
    picIcon->setGeometry(16, 16, 32, 32); // 240,240 and 480x480 twips at 15 twips a pixel
    picIcon->setAutoFillBackground(templateNumber == 2);

    cmdOk = new QPushButton(QStringLiteral("108"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);

    for (int i = 0; i < 6; ++i) {
        zlbl[i] = new QLabel(this);
        zlbl[i]->setObjectName(QStringLiteral("zlbl%1").arg(i));
    }
    for (int i = 0; i < 4; ++i) {
        zline[i] = new QWidget(this);
        zline[i]->setObjectName(QStringLiteral("zline%1").arg(i));
        // A plain QWidget paints no background by default; without this the line would be
        // invisible.
        zline[i]->setAutoFillBackground(true);
        zline[i]->setGeometry(0, 0, 1000, 1);
    }
}

void AboutBox::translate(int offset)
{
    // Offset 0 turns "108" into entry 108, and 15000 turns it into 15108. Replaced captions no
    // longer begin with a digit, so a second call leaves them alone.
    auto replace = [offset](const QString &text, QString *out) {
        const int n = leadingNumber(text);
        if (n == 0)
            return false;
        bool found = false;
        *out = tableText(static_cast<int16_t>(n + offset), &found);
        // A number missing from the table ends the whole pass, while texts replaced earlier keep
        // their new wording.
        if (!found)
            throw platform::com::AutomationError::standard(platform::com::err::InvalidArgument);
        return true;
    };
    QString t;
    if (replace(windowTitle(), &t))
        setWindowTitle(t);
    for (QLabel *l : findChildren<QLabel *>())
        if (replace(l->text(), &t))
            l->setText(t);
    for (QAbstractButton *b : findChildren<QAbstractButton *>())
        if (replace(b->text(), &t))
            b->setText(t);
}

} // namespace quillon2
