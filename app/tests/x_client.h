// Another program on a test's private X server: a connection of its own, windows it maps,
// and the pointer moved with XTest. Xlib's macros (Status, None, Bool) break Qt's headers:
// include this after them.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <string>
#include <utility>

struct XClient {
    Display *dpy = nullptr;

    explicit XClient(const std::string &display) : dpy(XOpenDisplay(display.c_str())) {}
    ~XClient() {
        if (dpy) XCloseDisplay(dpy);
    }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    // A window raised and mapped by the time this returns, selecting `events` as well.
    Window open(int x, int y, unsigned width, unsigned height, long events = 0) {
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, width, height, 0, 0, 0);
        XSelectInput(dpy, w, events | StructureNotifyMask);
        XMapRaised(dpy, w);
        XEvent e;
        do XNextEvent(dpy, &e);
        while (e.type != MapNotify);
        return w;
    }
    void move_to(int x, int y) {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XSync(dpy, False);
    }
    void move_by(int dx, int dy) {
        XTestFakeRelativeMotionEvent(dpy, dx, dy, CurrentTime);
        XSync(dpy, False);
    }
    // Where the pointer is on the screen; (-1, -1) when the server does not say.
    std::pair<int, int> pointer() {
        Window root, child;
        int x = -1, y = -1, wx, wy;
        unsigned mask;
        XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }
};

// Whether `window` is one of the root window's children: a window of a connection the server
// has closed is gone.
inline bool window_exists(Display *dpy, Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) found = children[i] == window;
    if (children) XFree(children);
    return found;
}
