/*
 * Pairs XOpenDisplay with XCloseDisplay, so a failed or skipped open leaves a null pointer that is
 * not closed.
 */
#include "quillon2/XDisplay.h"

#include <X11/Xlib.h>
#include <cstdlib>

namespace quillon2 {

XDisplay::XDisplay()
{
    const char *name = std::getenv("DISPLAY");
    if (name && *name)
        m_display = XOpenDisplay(name);
}

XDisplay::~XDisplay()
{
    if (m_display)
        XCloseDisplay(m_display);
}

} // namespace quillon2
