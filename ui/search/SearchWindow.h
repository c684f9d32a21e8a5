// SearchWindow: how the rest of the program opens and closes the search window.
//
// One search window at a time: an object of this class, owned by the start-up, keeps it.
// The context's state.SearchOpen is true from show loading the window until it unloads (or
// until the user agreed to stop a running search to close it). The browser reaches it
// through the hooks the wiring in ui/app fills in.
#pragma once

#include "ui/search/frmFind.h"

#include <QPointer>

class QWidget;

namespace korvane {

class AppContext;

class SearchWindow {
public:
    explicit SearchWindow(AppContext &ctx) : m_ctx(ctx) {}
    SearchWindow(const SearchWindow &) = delete;
    SearchWindow &operator=(const SearchWindow &) = delete;

    // Opens the window when it is not loaded (scope list filled with `volumes`, `volId`
    // chosen, 0 for all volumes) and shows it, bringing it to the front; an open window keeps
    // its scope list and choice. `owner` (the browser window) keeps it above itself.
    void show(QWidget *owner, const QList<SearchScopeVolume> &volumes, qint32 volId);

    // True when no search window is loaded any more: it was not, or it closed now. False when
    // a search runs and the user chose to let it go on; the caller then drops its command.
    // Every command that replaces or changes the catalogue calls it first.
    bool close();

    // The loaded window, or nullptr.
    frmFind *window() const;

private:
    AppContext &m_ctx;
    QPointer<frmFind> m_window;
};

} // namespace korvane
