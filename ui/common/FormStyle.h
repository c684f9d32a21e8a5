// FormStyle: how the program's own windows present themselves.
//
// removeSystemMenu and centerOnScreen call the utility server's Form.RemoveSysMenu and
// Form.Center, through the server of the window the form is opened over (setFormServer);
// without one (tests, tools) they apply the same window flags and placement.
#pragma once

#include <QIcon>

class QWidget;

namespace korvane {

struct ServerObjects;

// The forms opened over `owner` (and `owner` itself) go through `server` (borrowed; it must
// outlive `owner`, nullptr for none).
void setFormServer(QWidget *owner, const ServerObjects *server);

// Takes away the window menu and the close button of a dialog's title bar.
void removeSystemMenu(QWidget *form);
// Centres a window on the screen it is on (the primary one before it is shown).
void centerOnScreen(QWidget *form);
// The program's icon in all its sizes (the hicolor ones installed for the desktop); a stock
// picture when the resources are missing.
QIcon applicationIcon();

} // namespace korvane
