// Mouse: the pointer and the mouse settings, through the X display. No state of its own.
//
// Positions are screen pixels. Without a display every read is 0 or false and every write
// does nothing. DoubleClickTime is the toolkit's setting of this process (400 ms when the
// process has no toolkit application). Visible keeps the display counter the original
// platform had, for this process: the pointer shows over this process's windows while the
// counter is 0 or more.
#pragma once

#include "quillon2/ServerObject.h"

namespace quillon2 {

class Mouse final : public ServerObject {
public:
    Mouse();

    static bool position(int32_t *x, int32_t *y);
    static void moveTo(int32_t x, int32_t y);
    static int32_t buttons();
    static bool swapped();
    static void setSwapped(bool swap);
    // Raises (+1) or lowers (-1) the display counter and returns its new value.
    static int showCursor(int step);
};

} // namespace quillon2
