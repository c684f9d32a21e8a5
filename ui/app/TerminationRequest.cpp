/*
 * Carries a signal from its handler into the event loop through a pipe, where onSignal() dismisses
 * open boxes and runs the stored request.
 */
#include "ui/app/TerminationRequest.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace korvane {

namespace {

int g_pipe[2] = {-1, -1};

// Only async-signal-safe calls are allowed here. errno is restored because write() may change it
// under the interrupted code.
extern "C" void onSignalHandler(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void setHandler(void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

} // namespace

TerminationRequest::TerminationRequest()
{
    // If the pipe is taken or cannot be made, m_notifier stays null and the signals keep their
    // current action.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { onSignal(); });
    setHandler(onSignalHandler);
}

TerminationRequest::~TerminationRequest()
{
    if (!m_notifier)
        return;
    // Handlers go first, so none writes to a closed descriptor.
    setHandler(SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationRequest::onSignal()
{
    char buf[16];
    // Undrained bytes would fire the notifier again.
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    m_requested = true;
    // Innermost first; a box that will not go is left, so this cannot loop for ever.
    for (int i = 0; i < 32; ++i) {
        // The QPointer notices a box deleted by its own closing.
        QPointer<QWidget> box = QApplication::activePopupWidget();
        if (!box)
            box = QApplication::activeModalWidget();
        if (!box)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(box.data()))
            dialog->reject();
        else
            box->close();
        if (box && box->isVisible())
            break;
    }
    if (m_request)
        m_request();
}

} // namespace korvane
