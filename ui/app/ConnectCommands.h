// ConnectCommands: the one place where the feature windows are plugged into the browser.
#pragma once

#include "ui/browser/BrowserHooks.h"

namespace korvane {

class AppContext;
class SearchWindow;
class sProperty;

// The browser's hooks with the other windows plugged in: on `ctx`, the property-sheet
// manager and the search window, all borrowed; the start-up makes them before the browser
// window and keeps them until after it.
BrowserHooks connectExternalCommands(AppContext &ctx, sProperty &sheets, SearchWindow &search);

} // namespace korvane
