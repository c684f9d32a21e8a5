/*
 * Holds one shared BrowserHooks object, created empty on first use.
 */
#include "ui/browser/BrowserHooks.h"

namespace korvane {

BrowserHooks &browserHooks()
{
    static BrowserHooks hooks;
    return hooks;
}

} // namespace korvane
