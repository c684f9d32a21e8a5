// wm-close: waits for a top-level window with the given title and asks it to close the
// way a window manager does (a WM_DELETE_WINDOW client message); with --find-only it only
// waits for the window. Exit 0 once sent (or found), 1 when no such window appeared in
// time, 2 when the display cannot be opened.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string title(Display *d, Window w)
{
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
        out.assign(reinterpret_cast<char *>(data), n);
        XFree(data);
    }
    return out;
}

Window find(Display *d, Window w, const std::string &wanted)
{
    if (title(d, w) == wanted)
        return w;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = find(d, children[i], wanted);
    if (children)
        XFree(children);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    const bool findOnly = argc == 4 && std::strcmp(argv[3], "--find-only") == 0;
    if (argc != 3 && !findOnly) {
        std::fprintf(stderr, "usage: wm-close TITLE SECONDS [--find-only]\n");
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return 2;
    const std::string wanted = argv[1];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    Window w = 0;
    while (!(w = find(d, DefaultRootWindow(d), wanted)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!w) {
        std::fprintf(stderr, "wm-close: no window titled '%s'\n", wanted.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let it finish starting
    if (findOnly) {
        XCloseDisplay(d);
        return 0;
    }
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
    return 0;
}
