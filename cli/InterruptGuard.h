// InterruptGuard: while it lives, Ctrl+C (SIGINT) and SIGTERM call the given handler; the
// handlers that were there before are put back when it goes. The handler must be
// async-signal-safe.
#pragma once

#include <csignal>

namespace cli {

class InterruptGuard {
public:
    explicit InterruptGuard(void (*handler)(int))
    {
        struct sigaction sa = {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &m_oldInt);
        ::sigaction(SIGTERM, &sa, &m_oldTerm);
    }
    ~InterruptGuard()
    {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

private:
    struct sigaction m_oldInt = {}, m_oldTerm = {};
};

} // namespace cli
