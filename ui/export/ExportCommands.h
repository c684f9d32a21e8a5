// ExportCommands: plugs the export dialogs into the browser window's File_Export.
#pragma once

namespace korvane {

struct BrowserHooks;

void connectExportCommands(BrowserHooks &hooks);

} // namespace korvane
