// XDisplay: a connection to the X display for one member call, opened on construction and
// closed on destruction. Without a display ($DISPLAY unset or unreachable) it is empty, and
// the keyboard and mouse members then report false and 0.
#pragma once

typedef struct _XDisplay Display;

namespace quillon2 {

class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    Display *get() const { return m_display; }
    explicit operator bool() const { return m_display != nullptr; }

private:
    Display *m_display = nullptr;
};

} // namespace quillon2
