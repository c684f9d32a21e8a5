/*
 * Shows a frameless splash window with labels over a painted backdrop, and undoes its side effects
 * in two steps. The constructor records what it changes in m_savedOwner and m_cursorShown;
 * closeEvent uses the first to detach the window, and the destructor uses the second to release
 * the wait cursor. Closing alone therefore does not bring the normal pointer back.
 */
#include "ui/dialogs/frmStartUp.h"

#include "core/app/AppState.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace korvane {

namespace {
constexpr Qt::WindowFlags kSplashFlags = Qt::SplashScreen | Qt::FramelessWindowHint;

// Builds a see-through label, so the gradient from paintEvent shows behind the text.
QLabel *label(QWidget *parent, const QString &text, int x, int y, int w, int h, const QFont &font,
              const QColor &colour = Qt::black)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setGeometry(designX(x), designY(y), designX(w), designY(h));
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}
} // namespace

frmStartUp::frmStartUp(QWidget *browserWindow) : QWidget(nullptr, kSplashFlags)
{
    setObjectName(QStringLiteral("frmStartUp"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursorShown = true;
    // Read before setParent below, so it holds the owner to return to; here that is null, since
    // the base was constructed without a parent.
    m_savedOwner = parentWidget();
    if (browserWindow)
        setParent(browserWindow, kSplashFlags); // stays above the browser window
    setFixedSize(designX(6360), designY(3525)); // the picture's size

    QFont title(QStringLiteral("Arial"));
    title.setPointSize(24);
    title.setBold(true);
    // The grey copy lies 30 units up and left of the black one, which is created second and so
    // drawn on top.
    label(this, QStringLiteral("1"), 2490, 1410, 3615, 675, title, QColor(0x80, 0x80, 0x80))
        ->setObjectName(QStringLiteral("zlbl0"));
    label(this, QStringLiteral("1"), 2520, 1440, 3615, 675, title)->setObjectName(QStringLiteral("zlbl3"));
    QFont maker(QStringLiteral("Arial"));
    maker.setPointSizeF(8.25);
    label(this, QStringLiteral("4"), 2580, 2040, 3615, 615, maker)->setObjectName(QStringLiteral("zlbl4"));
    QFont bold = font();
    bold.setBold(true);
    label(this, QStringLiteral("Version :"), 240, 3060, 795, 255, bold)->setObjectName(QStringLiteral("zlbl5"));
    m_version = label(this, QString(), 1080, 3060, 2175, 195, font());
    m_version->setObjectName(QStringLiteral("lblVersion"));
    m_version->resize(m_version->width(), std::max(m_version->height(), m_version->sizeHint().height()));

    TranslateForm(this);
    // Fonts here may be wider than the design's: let a label grow, never clip it.
    for (QLabel *l : findChildren<QLabel *>())
        if (l->sizeHint().width() > l->width())
            l->resize(l->sizeHint().width(), l->height());
    // right() is the last pixel column inside the caption. If that is 100 and the version label
    // starts at 98, the label moves to 104, leaving three free columns.
    if (const QLabel *caption = findChild<QLabel *>(QStringLiteral("zlbl5"));
        caption->geometry().right() >= m_version->x())
        m_version->move(caption->geometry().right() + 4, m_version->y());
    centerOnScreen(this);
    // Qualified because the member versionLabel() would otherwise hide the free function of that
    // name.
    m_version->setText(korvane::versionLabel());
}

frmStartUp::~frmStartUp()
{
    if (m_cursorShown)
        QApplication::restoreOverrideCursor();
}

// Detaching also settles ownership: while the browser window is the parent, Qt would delete the
// splash together with it.
void frmStartUp::closeEvent(QCloseEvent *event)
{
    if (parentWidget() != m_savedOwner.data()) {
        const bool visible = isVisible();
        setParent(m_savedOwner.data(), kSplashFlags);
        if (visible)
            hide();
    }
    event->accept();
}

void frmStartUp::paintEvent(QPaintEvent *)
{
    // The picture: a quiet gradient with the program's icon on the left.
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0xdf, 0xe8, 0xf1));
    g.setColorAt(1, QColor(0x9d, 0xb7, 0xd0));
    p.fillRect(rect(), g);
    p.setPen(QColor(0x2f, 0x5d, 0x8a));
    // A one-pixel pen draws one pixel beyond the rectangle's size, so a window 100 wide needs 99
    // here to keep its right edge visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const int side = designX(1440);
    p.drawPixmap(designX(600), designY(1200), applicationIcon().pixmap(side, side));
}

} // namespace korvane
