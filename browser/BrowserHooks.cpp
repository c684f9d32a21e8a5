#include "browser/BrowserHooks.h"

#include "search/SearchWindow.h"

namespace korvane {

BrowserHooks &browserHooks()
{
    static BrowserHooks hooks;
    return hooks;
}

void connectExternalCommands(BrowserHooks &hooks)
{
    // Each window sets its hook here as it lands:
    //   closeSearch, showSearch      the search window
    //   closeAllSheets, showProperty the property sheets
    //   showOptions                  the options dialog
    //   chooseExport, writeExport    the export dialog and writer
    //   volAdd/volDelete/volUpdate/volRename, and the explorer's
    //   waitDriveReady/driveLabel/storedLabel/driveFolder   the drives and volume commands
    connectSearchWindow(hooks);
}

} // namespace korvane
