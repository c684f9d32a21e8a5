/*
 * Builds the folder sheet's rows with the base class helpers: name, type, date and path values,
 * then the attribute boxes, with the captions left as text numbers for translation.
 */
#include "ui/sheets/frmPropRepertoire.h"

#include "ui/sheets/SheetPanel.h"

#include <QCheckBox>
#include <QLabel>

namespace korvane {

frmPropRepertoire::frmPropRepertoire(QWidget *owner) : PropertySheet(owner, "frmPropRepertoire", text::PropFolderTab)
{
    m_picRep = picture("picRep0", 240, 120, 510, 510);
    m_lblRep[0] = value("lblRep0", 1140, 300, 3615, true);
    const struct {
        int y;
        int text;
    } rows[] = {{960, text::PropFolderType}, {1260, text::PropFolderDate}, {1560, text::PropFolderPath}};
    for (int i = 0; i < 3; ++i) {
        label(qPrintable(QStringLiteral("zlbl%1").arg(i)), QString::number(rows[i].text), 180, rows[i].y);
        m_lblRep[i + 1] = value(qPrintable(QStringLiteral("lblRep%1").arg(i + 1)), 1140, rows[i].y, 3615);
    }
    m_lblRep[1]->setText(QStringLiteral("2514")); // "Folder", translated on load
    label("zlbl3", QStringLiteral("2506"), 180, 2040);
    // The frame starts 60 twips above the caption's 2040, which puts the first box, 60 twips down
    // inside it, level with the caption.
    m_chkRep = attributeBoxes("zfrm0", "chkRep", text::PropFolderArchive, 1080, 1980);
    for (int y : {780, 1860})
        panel()->addSeparator(y);
}

} // namespace korvane
