#include "ui/search/SearchWindow.h"

#include "core/app/AppState.h"
#include "ui/browser/BrowserHooks.h"
#include "ui/browser/frmMain.h"
#include "ui/search/frmFind.h"

#include <QPointer>

namespace korvane {

namespace {
QPointer<frmFind> &current()
{
    static QPointer<frmFind> window;
    return window;
}
} // namespace

frmFind *searchWindow() { return appState().SearchOpen ? current().data() : nullptr; }

void ShowSearch(QWidget *owner, const BrowserTreeModel &tree, qint32 volId)
{
    frmFind *w = searchWindow();
    if (!w) {
        appState().SearchOpen = true;
        w = new frmFind(owner);
        current() = w;
        w->FillSearchScope(tree, volId);
    }
    w->show();
    w->raise();
    w->activateWindow();
}

bool CloseSearch()
{
    frmFind *w = searchWindow();
    if (!w)
        return true;
    w->close();
    return searchWindow() == nullptr;
}

void connectSearchWindow(BrowserHooks &hooks)
{
    hooks.showSearch = [](frmMain &browser, qint32 volId) { ShowSearch(&browser, *browser.treeModel(), volId); };
    hooks.closeSearch = [] { return CloseSearch(); };
}

} // namespace korvane
