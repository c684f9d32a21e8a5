// Form: acts on the caller's windows, passed as objects whose properties (hWnd, Left, Top,
// Width, Height in twips, ScaleMode, ScaleWidth, ScaleHeight, Picture) and methods (Move,
// Show) are reached by name. hWnd is the window's native identifier; members that need the
// window itself (RemoveSysMenu, TopMost, FlashWindow, owners of boxes) find it among this
// process's Qt widgets and leave other windows alone. No state.
//
// The system menu of a window is modelled as the original platform's list: Restore, Move,
// Size, Minimize, Maximize, separator, Close and, for a window the task bar lists (a
// top-level window without an owner), separator and "Switch To". RemoveSysMenu removes by
// position from that list (remembered on the window) and takes away what the window
// manager offers in their place: the buttons and resizing for the window items, the task
// bar and pager entry for "Switch To" (X11 only); separators have no equivalent.
// A Picture is the location of an image Qt can read (a file, or a ":/" resource path).
#pragma once

#include "quillon2/ServerObject.h"

#include <QPixmap>
#include <QStringList>
#include <optional>

class QWidget;

namespace quillon2 {

class Form final : public ServerObject {
public:
    Form();

    // Builds the about box from its template and shows it modally (Flags bits: 1 template 1
    // else 2, 4 centred else at 600,600 twips, 8 bold title, 16 French texts).
    static void aboutForm(const QString &appTitle, const QString &author, QString description, const QString &email,
                          const QString &version, int flags, const std::optional<QPixmap> &icon);
    static QPixmap libraryIcon();

    static QStringList systemMenu(QWidget *w);
    static void removeSysMenu(QWidget *w);
    // The widget of this process with that native identifier, or nullptr.
    static QWidget *widgetOf(int32_t hWnd);
};

} // namespace quillon2
