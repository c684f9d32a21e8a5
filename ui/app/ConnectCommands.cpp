#include "ui/app/ConnectCommands.h"

#include "ui/browser/BrowserHooks.h"

#include "ui/dialogs/frmOptions.h"
#include "ui/common/BrowserIcons.h"
#include "ui/browser/frmMain.h"
#include "ui/drives/VolumeCommands.h"
#include "ui/export/ExportCommands.h"
#include "ui/sheets/sProperty.h"
#include "ui/search/SearchWindow.h"

namespace korvane {

namespace {

void showProperty(frmMain &frm, const QString &key)
{
    const ImageList imgLarge{pictureIcon, QSize(32, 32)};
    const ImageList imgSmall{pictureIcon, QSize(16, 16)};
    if (key.isEmpty())
        return;
    sProperty &sheets = sProperty::instance();
    try {
        switch (key.front().unicode()) {
        case u'M': sheets.Main_Show(&frm, imgLarge, imgSmall); break;
        case u'V': sheets.Disque_Show(&frm, imgLarge, key); break;
        case u'D': sheets.Repertoire_Show(&frm, imgLarge, key); break;
        case u'L': sheets.File_Show(&frm, imgLarge, key); break;
        default: break;
        }
    } catch (const SheetError &e) {
        // A record gone or a database error: no sheet, the browser goes on.
        qWarning("properties of %s: %s", qPrintable(key), e.what());
    }
}

} // namespace

void connectExternalCommands(BrowserHooks &hooks)
{
    // Each window sets its hook here as it lands:
    //   closeSearch, showSearch      the search window
    //   closeAllSheets, showProperty, and sheetVolumeChanged/sheetsMainChanged/sheetCloseOne
    //                                the property sheets
    //   showOptions                  the options dialog
    //   chooseExport, writeExport    the export dialog and writer
    //   volAdd/volDelete/volUpdate/volRename, and the explorer's
    //   waitDriveReady/driveLabel/storedLabel/driveFolder   the drives and volume commands
    hooks.showProperty = showProperty;
    hooks.closeAllSheets = [] { sProperty::instance().CloseAll(); };
    hooks.sheetVolumeChanged = [](const QString &key) { sProperty::instance().Disque_UpdateIfNeed(key); };
    hooks.sheetsMainChanged = [] { sProperty::instance().Main_UpdateIfNeed(); };
    hooks.sheetCloseOne = [](const QString &key) { sProperty::instance().CloseOne(key); };
    hooks.showOptions = [](frmMain &w) { return frmOptions::ShowModal(&w); };
    connectExportCommands(hooks);
    connectVolumeCommands(hooks);
    connectSearchWindow(hooks);
}

} // namespace korvane
