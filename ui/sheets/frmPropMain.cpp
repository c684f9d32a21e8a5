/*
 * Builds the summary sheet from one table: a row gives its position, picture, caption and value
 * label, and the loop turns it into widgets. The value labels start empty and are written later by
 * index, so the table's value numbers must agree with the ones the manager fills.
 */
#include "ui/sheets/frmPropMain.h"

#include "ui/sheets/SheetPanel.h"

#include <QLabel>

namespace korvane {

frmPropMain::frmPropMain(QWidget *owner) : PropertySheet(owner, "frmPropMain", text::PropMainTab)
{
    m_picMain = picture("picMain0", 180, 120, 510, 510);
    label("zlbl0", QStringLiteral("2403"), 840, 240, 0, true);

    // (row y, picture index or -1, label text, value index, bold)
    struct Row {
        int y;
        int pic;
        int text;
        int value;
        bool bold;
    };
    const Row rows[] = {
        {960, 0, text::PropMainFolders, 0, false},     {1260, 1, text::PropMainFiles, 1, false},
        {1680, -1, text::PropMainTotal, 8, true},      {2220, 2, text::DriveTypeFloppy, 2, false},
        {2520, 3, text::DriveTypeRemovable, 3, false}, {2820, 4, text::DriveTypeHard, 4, false},
        {3120, 5, text::DriveTypeNetwork, 5, false},   {3420, 6, text::DriveTypeCdRom, 6, false},
        {3720, 7, text::DriveTypeMemory, 7, false},    {4140, -1, text::PropMainTotal, 9, true},
    };
    // zlbl0 is the heading above, so the table's captions start at 1.
    int zlbl = 1;
    for (const Row &r : rows) {
        // The two total rows carry -1 and get no picture; the others fill m_picInfo 0 to 7
        // completely.
        if (r.pic >= 0)
            m_picInfo[r.pic] = picture(qPrintable(QStringLiteral("picInfo%1").arg(r.pic)), 180, r.y, 270, 270);
        // Sized to the text: some drive-type names are wider than the design allowed.
        label(qPrintable(QStringLiteral("zlbl%1").arg(zlbl++)), QString::number(r.text), 600, r.y, 0, r.bold);
        m_lblInfo[r.value] = value(qPrintable(QStringLiteral("lblInfo%1").arg(r.value)), 2040, r.y, 1350, r.bold, true);
    }
    for (int y : {780, 1560, 2040, 4020})
        panel()->addSeparator(y);
}

} // namespace korvane
