/*
 * Lays out the volume sheet at fixed design positions and later widens its size columns. The
 * constructor creates empty value labels and captions holding text numbers; the manager translates
 * the captions, writes the values and then calls fitSizeColumns(). That method measures texts, so
 * calling it earlier would fit the columns to empty labels. The value labels are reached by index,
 * with 8 to 13 holding byte and megabyte figures in pairs.
 */
#include "ui/sheets/frmPropDisque.h"

#include "ui/common/WindowHelpers.h"
#include "ui/sheets/PieBox.h"
#include "ui/sheets/SheetPanel.h"

#include <QFrame>
#include <QLabel>

namespace korvane {

namespace {
QFrame *colourBox(QWidget *parent, const char *name, int y, const QColor &colour)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFrameShape(QFrame::Box);
    box->setGeometry(designX(180), designY(y), designX(195), designY(195));
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, colour);
    pal.setColor(QPalette::WindowText, Qt::black);
    box->setPalette(pal);
    // A plain frame does not fill its background by itself; without this the colour would not
    // show.
    box->setAutoFillBackground(true);
    return box;
}
} // namespace

frmPropDisque::frmPropDisque(QWidget *owner) : PropertySheet(owner, "frmPropDisque", text::PropVolTab)
{
    auto lbl = [this](int i, int x, int y, int w, bool bold = false, bool right = false) {
        m_lbl[i] = value(qPrintable(QStringLiteral("LblDisque%1").arg(i)), x, y, w, bold, right);
    };
    int z = 0;
    // Names the captions zlbl0, zlbl1 and so on in the order of the calls, so a caption inserted
    // between others renumbers those after it. The lambda does not hide the text:: constants,
    // because a name before :: is looked up only among namespaces and types.
    auto text = [this, &z](int number, int x, int y) {
        return label(qPrintable(QStringLiteral("zlbl%1").arg(z++)), QString::number(number), x, y);
    };

    m_picDisque0 = picture("picDisque0", 180, 120, 510, 510);
    text(text::PropVolId, 840, 120);
    lbl(0, 1680, 120, 855);
    text(text::PropVolLabel, 2580, 120);
    lbl(1, 3300, 120, 1575);
    text(text::PropVolFiles, 840, 420);
    lbl(7, 1680, 420, 855);
    text(text::PropVolDrive, 2580, 420);
    lbl(5, 3300, 420, 1575);

    text(text::PropVolDescription, 420, 900);
    lbl(2, 1680, 900, 3315, true);
    text(text::PropVolType, 420, 1200);
    lbl(4, 1680, 1200, 3315);
    text(text::PropVolSystem, 420, 1500);
    lbl(3, 1680, 1500, 3315);
    text(text::PropVolUpdated, 420, 1800);
    lbl(6, 1680, 1800, 3315);

    colourBox(panel(), "zpic0", 2280, QColor(0, 0, 255));
    colourBox(panel(), "zpic1", 2640, QColor(255, 0, 255));
    // bytes is the label index of the byte figure, and the megabyte figure takes the next one: the
    // free row uses 10 and 11.
    const struct {
        int y;
        int text;
        int bytes;
    } sizes[] = {
        {2280, text::PropVolUsedSize, 8}, {2640, text::PropVolFreeSize, 10}, {3060, text::PropVolTotalSize, 12}};
    for (int i = 0; i < 3; ++i) {
        const auto &s = sizes[i];
        m_sizeCaption[i] = text(s.text, 480, s.y);
        lbl(s.bytes, 1620, s.y, 1275, false, true);
        m_bytesUnit[i] = text(text::UnitBytes, 3000, s.y);
        lbl(s.bytes + 1, 3600, s.y, 555, false, true);
        m_mbUnit[i] = text(text::UnitMb, 4260, s.y);
    }

    m_picDisque1 = new PieBox(panel());
    m_picDisque1->setObjectName(QStringLiteral("picDisque1"));
    m_picDisque1->setGeometry(designX(60), designY(3420), designX(4995), designY(1335));
    m_lbl[14] = new QLabel(m_picDisque1);
    m_lbl[14]->setObjectName(QStringLiteral("LblDisque14"));
    m_lbl[14]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lbl[14]->setGeometry(designX(3600), designY(1020), designX(555), designY(255));
    auto *free = new QLabel(QStringLiteral("2614"), m_picDisque1);
    free->setObjectName(QStringLiteral("zlblFree"));
    free->move(designX(4200), designY(1020));
    // Marks the caption for fitTexts(), as it is made here without label().
    free->setProperty("autoSize", true);
    free->resize(designX(300), designY(255));

    for (int y : {780, 2100, 2940})
        panel()->addSeparator(y);
}

// Works from left to right, with the designed position as the lower limit at each step. In twips,
// leaving pixel rounding aside: with captions ending at 1900 and figures 1400 wide, the byte
// column's right edge moves from 2895 to 1900 + 45 + 1400 = 3345, and its unit from 3000 to 3390.
// Since the limits are the design's constants and not the present positions, a second call with
// shorter figures moves the columns back.
void frmPropDisque::fitSizeColumns()
{
    const int gap = designX(45);
    auto widest = [](std::initializer_list<QLabel *> labels) {
        int w = 0;
        for (QLabel *l : labels)
            w = std::max(w, l->sizeHint().width());
        return w;
    };
    auto place = [](QLabel *l, int left, int width) { l->setGeometry(left, l->y(), width, l->height()); };

    const int captionsEnd = designX(480) + widest({m_sizeCaption[0], m_sizeCaption[1], m_sizeCaption[2]});
    const int bytesWidth = std::max(designX(1275), widest({m_lbl[8], m_lbl[10], m_lbl[12]}));
    const int bytesRight = std::max(designX(1620 + 1275), captionsEnd + gap + bytesWidth);
    const int bytesUnit = std::max(designX(3000), bytesRight + gap);
    const int mbWidth = std::max(designX(555), widest({m_lbl[9], m_lbl[11], m_lbl[13]}));
    const int mbLeftmost = bytesUnit + widest({m_bytesUnit[0], m_bytesUnit[1], m_bytesUnit[2]}) + gap;
    const int mbRight = std::max(designX(3600 + 555), mbLeftmost + mbWidth);
    const int mbUnit = std::max(designX(4260), mbRight + gap);
    for (int i = 0; i < 3; ++i) {
        place(m_lbl[8 + 2 * i], bytesRight - bytesWidth, bytesWidth);
        m_bytesUnit[i]->move(bytesUnit, m_bytesUnit[i]->y());
        place(m_lbl[9 + 2 * i], mbRight - mbWidth, mbWidth);
        m_mbUnit[i]->move(mbUnit, m_mbUnit[i]->y());
    }
}

} // namespace korvane
