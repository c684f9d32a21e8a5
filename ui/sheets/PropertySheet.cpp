/*
 * Builds the common dialog and gives the derived sheets their row helpers. The constructor lays
 * out the tab, the row box and the OK button; a derived constructor then adds rows through
 * label(), value(), picture() and attributeBoxes(), which create their widgets inside the row box.
 * fitTexts() must wait until the captions are translated, since it measures their text. The OK
 * button, reject() and closeEvent() end in unload().
 */
#include "ui/sheets/PropertySheet.h"

#include "ui/common/ButtonRow.h"
#include "ui/common/WindowHelpers.h"
#include "ui/sheets/SheetPanel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

namespace korvane {

namespace {
constexpr int kRowHeight = 255; // twips

void makeBold(QWidget *w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}
} // namespace

PropertySheet::PropertySheet(QWidget *owner, const char *name, int tabText)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QString::fromLatin1(name));
    setModal(false);
    setFixedSize(designX(5370), designY(5910));

    m_tab = new QTabWidget(this);
    m_tab->setObjectName(QStringLiteral("tabGene"));
    m_tab->setGeometry(twipsRect(60, 120, 5235, 5235));
    const int tab = m_tab->addTab(new QWidget, QString::number(tabText));
    m_tab->setTabToolTip(tab, QString::number(tabText + 1));
    m_tab->setFocusPolicy(Qt::NoFocus);

    // The row box lies over the tab's page, as the design has it.
    m_panel = new SheetPanel(this);
    m_panel->setObjectName(QStringLiteral("Picture1"));
    m_panel->setGeometry(twipsRect(120, 480, 5115, 4815));
    m_panel->raise();

    m_lblVol = new QLabel(this);
    m_lblVol->setObjectName(QStringLiteral("lblVol"));
    m_lblVol->hide();

    m_ok = okButton(this, 4140, 5460, [this] { unload(); });
}

QString PropertySheet::volumeKey() const { return m_lblVol->text(); }
void PropertySheet::setVolumeKey(const QString &key) { m_lblVol->setText(key); }

// Deletion is put off because the call can come from the OK button's own handler, and deleting the
// sheet there would destroy the button while its click is still being delivered. Until the event
// loop runs, a QPointer to the sheet stays set, so a holder has to test isVisible() too.
void PropertySheet::unload()
{
    hide();
    deleteLater();
}

// findChildren searches deeply, so labels inside nested boxes are fitted as well.
void PropertySheet::fitTexts()
{
    for (QLabel *l : m_panel->findChildren<QLabel *>())
        if (l->property("autoSize").toBool())
            l->resize(l->sizeHint().width(), l->height());
}

void PropertySheet::closeEvent(QCloseEvent *event)
{
    event->accept();
    unload();
}

// A width of 0 gives a provisional 300 twips and the autoSize mark that fitTexts() looks for.
// Plain text is forced so that markup characters in a name appear as written.
QLabel *PropertySheet::label(const char *name, const QString &text, int x, int y, int width, bool bold)
{
    auto *l = new QLabel(text, m_panel);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    if (bold)
        makeBold(l);
    l->setGeometry(twipsRect(x, y, width > 0 ? width : 300, kRowHeight));
    l->setProperty("autoSize", width == 0);
    return l;
}

QLabel *PropertySheet::value(const char *name, int x, int y, int width, bool bold, bool right)
{
    QLabel *l = label(name, QString(), x, y, width, bold);
    l->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return l;
}

QLabel *PropertySheet::picture(const char *name, int x, int y, int w, int h)
{
    auto *l = new QLabel(m_panel);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(twipsRect(x, y, w, h));
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// Box i stands at 60 + 300 * i, so the last starts at 1260 and ends at 1515, inside the frame's
// 1560. The consecutive caption numbers must follow the order of kAttributeBits.
QList<QCheckBox *> PropertySheet::attributeBoxes(const char *frameName, const char *boxName, int firstText, int x,
                                                 int y)
{
    auto *frame = new QFrame(m_panel);
    frame->setObjectName(QString::fromLatin1(frameName));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setGeometry(twipsRect(x, y, 2640, 60 + 5 * 300));
    QList<QCheckBox *> boxes;
    for (int i = 0; i < 5; ++i) {
        auto *b = new QCheckBox(QString::number(firstText + i), frame);
        b->setObjectName(QStringLiteral("%1%2").arg(QString::fromLatin1(boxName)).arg(i));
        b->setGeometry(twipsRect(120, 60 + 300 * i, 2400, kRowHeight));
        boxes.append(b);
    }
    frame->setEnabled(false);
    return boxes;
}

} // namespace korvane
