// TerminationRequest: turns SIGTERM and SIGHUP (a session ending, `kill`) into a clean end.
// The signal handler only writes to a pipe; the rest runs in the event loop, including any
// nested loop of a message box or dialog: each open modal box is dismissed as by Escape,
// then the request set here runs (the browser window closes the way the user would close
// it, so the settings are stored and the catalogue closed). requested() tells code that has
// no event loop yet that it must not start one.
//
// One object at a time, made on the main thread before the first box can show; it owns the
// pipe and its notifier and gives the signals their default action back when it goes.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace korvane {

class TerminationRequest final {
public:
    TerminationRequest();
    ~TerminationRequest();
    TerminationRequest(const TerminationRequest &) = delete;
    TerminationRequest &operator=(const TerminationRequest &) = delete;

    // What a signal does after the boxes are gone; nothing more by default.
    void setRequest(std::function<void()> request) { m_request = std::move(request); }
    bool requested() const { return m_requested; }

private:
    void onSignal();

    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_request;
    bool m_requested = false;
};

} // namespace korvane
