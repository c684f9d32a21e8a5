// SearchWindow: how the rest of the program opens and closes the search window.
//
// One search window at a time. appState().SearchOpen is true from ShowSearch loading it
// until it unloads (or until the user agreed to stop a running search to close it).
#pragma once

#include <QtGlobal>

class QWidget;

namespace korvane {

class BrowserTreeModel;
struct BrowserHooks;
class frmFind;

// Opens the window when it is not loaded (scope list filled from `tree`, `volId` chosen,
// 0 for all volumes) and shows it, bringing it to the front; an open window keeps its scope
// list and choice. `owner` (the browser window) keeps it above itself.
void ShowSearch(QWidget *owner, const BrowserTreeModel &tree, qint32 volId);

// True when no search window is loaded any more: it was not, or it closed now. False when
// a search runs and the user chose to let it go on; the caller then drops its command.
// Every command that replaces or changes the catalogue calls it first.
bool CloseSearch();

// The loaded window, or nullptr.
frmFind *searchWindow();

// Plugs ShowSearch and CloseSearch into the browser's hooks.
void connectSearchWindow(BrowserHooks &hooks);

} // namespace korvane
