// Progress: how long core operations (scan, search, export, compaction) report how far they
// are and learn that the user asked them to stop.
//
// The operation calls yield() at its fixed points and then tests cancelled(). A window
// implements yield() by processing pending events; korvane-cli by drawing its bar. cancel()
// may be called from any thread or a signal handler: the flag is a lock-free atomic.
#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>

namespace korvane {

class Progress {
public:
    virtual ~Progress() = default;

    // A new phase or object is being worked on ("Reading disk", a folder name...).
    virtual void status(const QString &text) { (void)text; }
    // How far the operation is, 0-100.
    virtual void percent(int value) { (void)value; }
    // How many entries are done so far, at the fixed points (for a bar that cannot measure).
    virtual void entries(qint64 count) { (void)count; }
    // A fixed point: let the user interface breathe.
    virtual void yield() {}

    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    void reset() { m_cancel.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_cancel{false};
};

} // namespace korvane
