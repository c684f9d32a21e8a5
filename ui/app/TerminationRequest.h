// TerminationRequest: turns SIGTERM and SIGHUP (a session ending, `kill`) into a close
// request of the browser window, so the settings are stored and the catalogue closed as
// when the user closes the window. The signal handler only writes to a pipe; the request
// runs in the event loop. Install once, from the main thread, after the window exists.
#pragma once

#include <functional>

namespace korvane {

void onTerminationRequest(std::function<void()> request);

} // namespace korvane
