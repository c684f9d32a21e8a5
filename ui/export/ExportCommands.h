// ExportCommands: plugs the export dialogs into the browser window's File_Export.
#pragma once

namespace korvane {

class AppContext;
struct BrowserHooks;

void connectExportCommands(AppContext &ctx, BrowserHooks &hooks);

} // namespace korvane
