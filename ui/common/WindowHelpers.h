// WindowHelpers: small routines many windows share: screen twips, the scale of the designs to
// today's font, placing windows and writing enabled states.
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

// The designs' twips and pixel sizes were drawn for an 8-point font (13-pixel lines, letters 5.7
// pixels wide on average at 96 dpi). designScale() is how much larger the application's font is
// (the larger of its width and height ratios, never below 1), so scaled layouts keep their
// proportions and their texts fit. Saved geometry is the user's and is not scaled.
double designScale();
// A design size in twips, in pixels at today's font (designX/designY), and a design size in pixels.
int designX(double twips);
int designY(double twips);
int designPixels(double pixels);

// A design rectangle given in twips (left, top, width, height), in pixels at today's font.
QRect twipsRect(int left, int top, int width, int height);

// `geometry` moved and, when larger, shrunk so that it lies inside the available area of the
// screen holding its centre (the primary one when none does).
QRect clampToScreen(const QRect &geometry);
// The same for a shown window's frame, title bar included.
void keepOnScreen(QWidget *window);

// Moves `form` so that its centre lies on the centre of `parent` (frame geometry).
void CenterOver(const QWidget *parent, QWidget *form);

// Writes the enabled state only when it differs, so toolbars and menus are not repainted.
void SetEnabledIfChanged(QWidget *control, bool value);
void SetEnabledIfChanged(QAction *control, bool value);

} // namespace korvane
