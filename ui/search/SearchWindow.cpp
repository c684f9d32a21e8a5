/*
 * Creates the search window on demand and hands back the same one while it is open. The SearchOpen
 * flag and the guarded pointer together decide whether a window counts as loaded.
 */
#include "ui/search/SearchWindow.h"

#include "core/app/AppContext.h"

namespace korvane {

frmFind *SearchWindow::window() const { return m_ctx.state.SearchOpen ? m_window.data() : nullptr; }

void SearchWindow::show(QWidget *owner, const QList<SearchScopeVolume> &volumes, qint32 volId)
{
    frmFind *w = window();
    if (!w) {
        m_ctx.state.SearchOpen = true;
        w = new frmFind(m_ctx, owner);
        m_window = w;
        // Not when a new window has taken over meanwhile.
        QObject::connect(w, &frmFind::unloaded, w, [this, w] {
            if (window() == w)
                m_ctx.state.SearchOpen = false;
        });
        w->FillSearchScope(volumes, volId);
    }
    w->show();
    w->raise();
    w->activateWindow();
}

bool SearchWindow::close()
{
    frmFind *w = window();
    if (!w)
        return true;
    w->close();
    // The close may be refused, so the state is looked at again.
    return window() == nullptr;
}

} // namespace korvane
