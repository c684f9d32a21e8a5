/*
 * Builds the file sheet's rows with the base class helpers, leaving the values empty for the
 * manager to fill, and shows or hides the checksum row as a pair of labels.
 */
#include "ui/sheets/frmPropFile.h"

#include "ui/sheets/SheetPanel.h"

#include <QCheckBox>
#include <QLabel>

namespace korvane {

frmPropFile::frmPropFile(QWidget *owner) : PropertySheet(owner, "frmPropFile", text::PropFileTab)
{
    m_picFile = picture("picFile0", 240, 180, 510, 510);
    m_lblFile[0] = value("lblFile0", 1140, 360, 3615, true);
    const struct {
        int y;
        int text;
    } rows[] = {{1020, text::PropFileSize}, {1320, text::PropFileDate}, {1620, text::PropFilePath}};
    // Caption i goes with value i + 1, because value 0 is the name: i = 1 puts zlbl1 and lblFile2
    // on the date row.
    for (int i = 0; i < 3; ++i) {
        label(qPrintable(QStringLiteral("zlbl%1").arg(i)), QString::number(rows[i].text), 180, rows[i].y);
        m_lblFile[i + 1] = value(qPrintable(QStringLiteral("lblFile%1").arg(i + 1)), 1140, rows[i].y, 3615);
    }
    label("zlbl3", QStringLiteral("2304"), 180, 2220);
    m_chkFile = attributeBoxes("zfrm0", "chkFile", text::PropFileArchive, 1080, 2160);
    for (int y : {840, 2040})
        panel()->addSeparator(y);
    // Shown only for a file recorded with its checksum.
    m_lblSumTitle = label("zlblSum", QStringLiteral("3506"), 180, 3960);
    m_lblSum = value("lblFileSum", 180, 4260, 4575);
    m_lblSum->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hides both labels from the start; an explicitly hidden child stays hidden when its window is
    // shown.
    showChecksum(QString());
}

void frmPropFile::showChecksum(const QString &hex)
{
    m_lblSum->setText(hex);
    m_lblSum->setVisible(!hex.isEmpty());
    m_lblSumTitle->setVisible(!hex.isEmpty());
}

} // namespace korvane
