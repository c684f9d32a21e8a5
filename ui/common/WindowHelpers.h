// WindowHelpers: small routines many windows share.
#pragma once

#include "core/common/Settings.h"

#include <QRect>

class QWidget;
class QAction;

namespace korvane {

// The primary screen in twips; a default 1920x1080 at 96 dpi when there is no screen.
ScreenMetrics screenMetrics();

// Twips <-> pixels on the primary screen, horizontally and vertically.
int twipsToPixelsX(double twips);
int twipsToPixelsY(double twips);
int pixelsToTwipsX(double pixels);
int pixelsToTwipsY(double pixels);

// A rectangle given in twips (left, top, width, height), in pixels.
QRect twipsRect(int left, int top, int width, int height);

// Moves `form` so that its centre lies on the centre of `parent` (frame geometry).
void CenterOver(const QWidget *parent, QWidget *form);

// Writes the enabled state only when it differs, so toolbars and menus are not repainted.
void SetEnabledIfChanged(QWidget *control, bool value);
void SetEnabledIfChanged(QAction *control, bool value);

} // namespace korvane
