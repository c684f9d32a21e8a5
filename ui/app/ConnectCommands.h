// ConnectCommands: the one place where the feature windows are plugged into the browser.
//
// The features (ui/drives, ui/export, ui/search, ui/sheets) know nothing of the browser:
// each offers small functions or objects that take a parent window, the context and
// callbacks, and the hooks made here adapt them to the browser window, giving them what
// they need of it (the volumes its tree lists, in its order; whether a search may close).
#pragma once

#include "ui/browser/BrowserHooks.h"

#include <QString>

namespace korvane {

class AppContext;
class DiskWatch;
class SearchWindow;
class frmMain;
class sProperty;

// The browser's hooks with the other windows plugged in: on `ctx`, the property-sheet
// manager and the search window, all borrowed; the start-up makes them before the browser
// window and keeps them until after it.
BrowserHooks connectExternalCommands(AppContext &ctx, sProperty &sheets, SearchWindow &search);

// The bar of disks plugged in, over the browser's list, watching `mountTable`; owned by the
// browser window, the volume commands run over it.
DiskWatch *attachDiskWatch(AppContext &ctx, frmMain &browser, const QString &mountTable);

// The search window's part of those hooks alone (showSearch, closeSearch).
void connectSearchWindow(SearchWindow &search, BrowserHooks &hooks);
// The duplicates and single-copies windows' part (showDuplicates, showSingleCopies).
void connectCopiesWindows(AppContext &ctx, BrowserHooks &hooks);

} // namespace korvane
