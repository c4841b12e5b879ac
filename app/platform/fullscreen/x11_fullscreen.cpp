#include "platform/fullscreen/x11_fullscreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

constexpr long window_events = PropertyChangeMask | StructureNotifyMask;

// The values of a 32-bit property of the type given; empty when it is missing.
std::vector<unsigned long> property(Display *dpy, Window window, Atom name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, window, name, 0, 64, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && actual == type && format == 32) {
        const auto *values = reinterpret_cast<const unsigned long *>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

bool holds(const std::vector<unsigned long> &values, unsigned long value) {
    return value != None && std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

X11FullscreenWatch::X11FullscreenWatch(x11::Connection &conn) : conn_(conn) {
    if (!conn_.alive()) return;
    net_active_window_ = atom("_NET_ACTIVE_WINDOW");
    net_wm_state_ = atom("_NET_WM_STATE");
    fullscreen_ = atom("_NET_WM_STATE_FULLSCREEN");
    window_type_ = atom("_NET_WM_WINDOW_TYPE");
    desktop_ = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
}

X11FullscreenWatch::~X11FullscreenWatch() { stop(); }

unsigned long X11FullscreenWatch::atom(const char *name) { return XInternAtom(conn_.display(), name, False); }

void X11FullscreenWatch::start(std::function<void(bool)> answer) {
    const bool watching = static_cast<bool>(answer_);
    answer_ = std::move(answer);
    // A server that went away has no window in front.
    if (!watching) conn_.on_lost("fullscreen", [this](const std::string &) { report(); });
    if (!watching && conn_.alive()) {
        XWindowAttributes root{};
        if (XGetWindowAttributes(conn_.display(), conn_.root(), &root)) root_mask_ = root.your_event_mask;
        XSelectInput(conn_.display(), conn_.root(), root_mask_ | PropertyChangeMask);
        conn_.on_event("fullscreen", [this](XEvent &e) { handle(e); });
    }
    report();
}

void X11FullscreenWatch::stop() {
    if (!answer_) return;
    answer_ = nullptr;
    conn_.on_event("fullscreen", nullptr);
    conn_.on_lost("fullscreen", nullptr);
    if (!conn_.alive()) return;
    follow(None);
    XSelectInput(conn_.display(), conn_.root(), root_mask_);
    conn_.flush();
}

// Events of the window in front are selected from before it is read, so that no change
// between the read and the selection goes unseen.
void X11FullscreenWatch::follow(unsigned long window) {
    if (window == active_) return;
    Display *dpy = conn_.display();
    // Either window may be gone already: the server's BadWindow is ignored.
    if (active_ != None) XSelectInput(dpy, active_, NoEventMask);
    active_ = window;
    if (active_ != None) XSelectInput(dpy, active_, window_events);
}

bool X11FullscreenWatch::read() {
    if (!conn_.alive()) return false;
    Display *dpy = conn_.display();
    const auto named = property(dpy, conn_.root(), net_active_window_, XA_WINDOW);
    const Window window = named.empty() ? None : named.front();
    if (answer_) follow(window);
    bool fullscreen = false;
    XWindowAttributes attributes{};
    if (window != None && XGetWindowAttributes(dpy, window, &attributes) &&
        attributes.map_state == IsViewable) {
        if (holds(property(dpy, window, net_wm_state_, XA_ATOM), fullscreen_)) {
            fullscreen = true;
        } else if (!holds(property(dpy, window, window_type_, XA_ATOM), desktop_)) {
            // A window may cover a display without asking for full screen; the desktop's
            // own background window, which always does, is not in front of anything.
            int x = 0, y = 0;
            Window child = None;
            if (XTranslateCoordinates(dpy, window, conn_.root(), 0, 0, &x, &y, &child)) {
                const Point origin = conn_.to_points(x, y);
                const Rect frame{origin.x, origin.y, attributes.width / conn_.scale,
                                 attributes.height / conn_.scale};
                fullscreen = covers_display(frame, conn_.monitors());
            }
        }
    }
    // The round trips above may have read events into Xlib's queue.
    conn_.schedule_drain();
    return fullscreen && conn_.alive();
}

void X11FullscreenWatch::report() {
    if (answer_) answer_(read());
}

void X11FullscreenWatch::handle(XEvent &e) {
    switch (e.type) {
    case PropertyNotify:
        if ((e.xproperty.window == conn_.root() && e.xproperty.atom == net_active_window_) ||
            (e.xproperty.window == active_ &&
             (e.xproperty.atom == net_wm_state_ || e.xproperty.atom == window_type_)))
            report();
        return;
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
    case DestroyNotify:
        if (e.xany.window == active_) report();
        return;
    default:
        if (e.type == conn_.rr_event_base() + RRScreenChangeNotify) report();
    }
}

}  // namespace platform
