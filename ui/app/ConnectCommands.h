// ConnectCommands: the one place where the feature windows are plugged into the browser.
#pragma once

namespace korvane {

struct BrowserHooks;

// Plugs the other windows in. Called once by the entry procedure before the browser window
// is created.
void connectExternalCommands(BrowserHooks &hooks);

} // namespace korvane
