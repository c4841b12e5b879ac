#include "platform/window_focus/window_focus.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

// Qt before Xlib: Xlib's macros (Status, Bool, None) break Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "platform/qt_xcb.h"
#include "platform/xcb_atom.h"

namespace platform {

namespace {

constexpr xcb_window_t no_window = XCB_WINDOW_NONE;

xcb_window_t root_of(xcb_connection_t *c) {
    int screen = display_screen();
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; it.rem && screen > 0; --screen) xcb_screen_next(&it);
    return it.rem ? it.data->root : no_window;
}

// Whether the window manager takes EWMH activation requests (and keeps _NET_ACTIVE_WINDOW).
bool ewmh_activation(xcb_connection_t *c, xcb_window_t root) {
    const std::vector<std::uint32_t> supported =
        xcb_property_values(c, root, xcb_atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), xcb_atom(c, "_NET_ACTIVE_WINDOW")) !=
           supported.end();
}

// The window with the keyboard focus; none for None, PointerRoot and the root window.
xcb_window_t input_focus(xcb_connection_t *c, xcb_window_t root) {
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t focus = reply ? reply->focus : no_window;
    std::free(reply);
    if (focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root) focus = XCB_WINDOW_NONE;
    return focus;
}

// The window the user works in: the window manager's active one, else the focused one.
xcb_window_t current(xcb_connection_t *c, xcb_window_t root, bool ewmh) {
    if (!ewmh) return input_focus(c, root);
    const std::vector<std::uint32_t> active =
        xcb_property_values(c, root, xcb_atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return active.empty() ? no_window : active.front();
}

// This program's window of that id (any, shown or not); none. The stand-in for another
// program's window that a question is kept above is not one of ours.
QWindow *ours(xcb_window_t id) {
    if (id == XCB_WINDOW_NONE) return nullptr;
    for (QWindow *w : QGuiApplication::allWindows())
        if (w->handle() && w->type() != Qt::ForeignWindow && static_cast<xcb_window_t>(w->winId()) == id)
            return w;
    return nullptr;
}

// Whether the window is one of ours or inside one (the focus may be on a child).
bool within_ours(xcb_connection_t *c, xcb_window_t root, xcb_window_t w) {
    while (w != XCB_WINDOW_NONE && w != root) {
        if (ours(w)) return true;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        w = tree ? tree->parent : no_window;
        std::free(tree);
    }
    return false;
}

// Changes what this client hears of a window; a window already gone is no error.
bool select_events(xcb_connection_t *c, xcb_window_t window, std::uint32_t mask) {
    xcb_generic_error_t *error =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask));
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
}

}  // namespace

void set_takes_focus(QWindow *window, bool takes) {
    if (!window) return;
    window->setFlag(Qt::WindowDoesNotAcceptFocus, !takes);
    xcb_connection_t *c = qt_xcb_connection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // Qt writes the input hint from its flag; WM_TAKE_FOCUS, which it always lists, would
    // make the window "globally active", which some window managers focus anyway (or move
    // the focus to a window of their own while they ask it).
    const xcb_atom_t protocols = xcb_atom(c, "WM_PROTOCOLS");
    const xcb_atom_t take_focus = xcb_atom(c, "WM_TAKE_FOCUS");
    if (protocols == XCB_ATOM_NONE || take_focus == XCB_ATOM_NONE) return;
    std::vector<std::uint32_t> listed = xcb_property_values(c, id, protocols, XCB_ATOM_ATOM);
    const bool has = std::find(listed.begin(), listed.end(), take_focus) != listed.end();
    if (has == takes) return;
    if (takes)
        listed.push_back(take_focus);
    else
        std::erase(listed, take_focus);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(listed.size()), listed.data());
    xcb_flush(c);
}

void take_focus(QWindow *window) {
    if (!window) return;
    window->requestActivate();
    xcb_connection_t *c = qt_xcb_connection();
    if (!c || !window->isVisible()) return;
    xcb_discard_reply(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT,
                                                     static_cast<xcb_window_t>(window->winId()),
                                                     XCB_CURRENT_TIME)
                             .sequence);
    xcb_flush(c);
}

bool focus_is_ours() {
    xcb_connection_t *c = qt_xcb_connection();
    if (!c) return QGuiApplication::focusWindow() != nullptr;
    const xcb_window_t root = root_of(c);
    return within_ours(c, root, input_focus(c, root));
}

FocusReturn::FocusReturn() {
    if (qt_xcb_connection() && QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

FocusReturn::~FocusReturn() {
    watch(XCB_WINDOW_NONE);
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void FocusReturn::note() {
    xcb_connection_t *c = qt_xcb_connection();
    if (!c) return;
    const xcb_window_t root = root_of(c);
    xcb_window_t now = current(c, root, ewmh_activation(c, root));
    // A busy window manager names the window it activated a while after the focus moved
    // there: where it still names one of ours while the keyboard is elsewhere, the window
    // with the focus is the one the user works in.
    if (ours(now)) {
        const xcb_window_t focus = input_focus(c, root);
        if (focus != XCB_WINDOW_NONE && !within_ours(c, root, focus)) now = focus;
    }
    if (now == XCB_WINDOW_NONE || now == noted_) return;
    // A window of ours being taken down (a question that gave way to the next) is no place
    // the user worked in.
    if (QWindow *w = ours(now); w && !w->isVisible()) return;
    watch(now);
}

void FocusReturn::stand_above_noted(QWindow *window) {
    if (!window || !watched_) return;
    // Qt writes WM_TRANSIENT_FOR from the transient parent as the window maps.
    if (!foreign_) foreign_.reset(QWindow::fromWinId(noted_));
    if (!foreign_) return;
    window->setTransientParent(foreign_.get());
    above_noted_ = window;
}

void FocusReturn::give_back() {
    xcb_connection_t *c = qt_xcb_connection();
    if (!c || noted_ == XCB_WINDOW_NONE) return;
    if (!watched_) {
        QWindow *w = ours(noted_);
        if (!w || !w->isVisible()) return;
    }
    const xcb_window_t root = root_of(c);
    const bool ewmh = ewmh_activation(c, root);
    const xcb_window_t now = current(c, root, ewmh);
    if (now == noted_ || (now != XCB_WINDOW_NONE && !ours(now))) return;
    if (ewmh) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = noted_;
        event.type = xcb_atom(c, "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;  // from a pager: the user's own choice
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = now;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    } else {
        xcb_discard_reply(
            c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, noted_, XCB_CURRENT_TIME).sequence);
    }
    xcb_flush(c);
}

void FocusReturn::watch(std::uint32_t window) {
    xcb_connection_t *c = qt_xcb_connection();
    if (watched_ && c) select_events(c, noted_, XCB_EVENT_MASK_NO_EVENT);
    noted_ = XCB_WINDOW_NONE;
    watched_ = false;
    forget_foreign();
    if (window == XCB_WINDOW_NONE || !c) return;
    // Qt watches its own windows; another program's is watched for its end from here on, and
    // one that is gone already is not noted at all.
    if (!ours(window)) {
        if (!select_events(c, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY)) return;
        watched_ = true;
    }
    noted_ = window;
}

void FocusReturn::forget_foreign() {
    if (above_noted_ && above_noted_->transientParent() == foreign_.get())
        above_noted_->setTransientParent(nullptr);
    above_noted_ = nullptr;
    foreign_.reset();
}

bool FocusReturn::nativeEventFilter(const QByteArray &type, void *message, qintptr *) {
    if (!watched_ || type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
        reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == noted_) {
        // The id may soon name another window: nothing of ours points to it any more.
        xcb_connection_t *c = qt_xcb_connection();
        if (c && above_noted_ && above_noted_->handle() &&
            above_noted_->transientParent() == foreign_.get()) {
            xcb_delete_property(c, static_cast<xcb_window_t>(above_noted_->winId()),
                                XCB_ATOM_WM_TRANSIENT_FOR);
            xcb_flush(c);
        }
        noted_ = XCB_WINDOW_NONE;
        watched_ = false;
        forget_foreign();
    }
    return false;
}

namespace {

Display *qt_display() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The child of the root that holds the window (its frame, where the window manager framed it).
xcb_window_t top_level(xcb_connection_t *c, xcb_window_t root, xcb_window_t w) {
    while (w != XCB_WINDOW_NONE) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        const xcb_window_t parent = tree ? tree->parent : no_window;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) return parent == root ? w : no_window;
        w = parent;
    }
    return no_window;
}

}  // namespace

FramePresses::FramePresses() {
    Display *dpy = qt_display();
    int event = 0, error = 0;
    if (!dpy || !QCoreApplication::instance() ||
        !XQueryExtension(dpy, "XInputExtension", &xi_opcode_, &event, &error))
        xi_opcode_ = -1;
    if (xi_opcode_ >= 0) QCoreApplication::instance()->installNativeEventFilter(this);
}

FramePresses::~FramePresses() {
    select(false);
    if (xi_opcode_ >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void FramePresses::watch(QWindow *window, std::function<void()> pressed) {
    window_ = window;
    pressed_ = std::move(pressed);
    select(window != nullptr && pressed_ != nullptr);
}

// Raw presses come to the root window whoever the press goes to, grabs included (XInput 2.1).
void FramePresses::select(bool on) {
    if (xi_opcode_ < 0 || on == selected_) return;
    Display *dpy = qt_display();
    if (!dpy) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, on ? int(sizeof bits) : 0, bits};
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    XFlush(dpy);
    selected_ = on;
}

bool FramePresses::nativeEventFilter(const QByteArray &type, void *message, qintptr *) {
    if (!selected_ || type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_ge_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC || event->extension != xi_opcode_ ||
        event->event_type != XI_RawButtonPress)
        return false;
    xcb_connection_t *c = qt_xcb_connection();
    if (!c || !window_ || !window_->isVisible() || !pressed_) return false;
    const xcb_window_t root = root_of(c);
    xcb_query_pointer_reply_t *at = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const xcb_window_t under = at ? at->child : no_window;
    std::free(at);
    if (under != no_window && under == top_level(c, root, static_cast<xcb_window_t>(window_->winId()))) {
        // The callback may stop the watch, or end this object's owner's window.
        auto pressed = pressed_;
        pressed();
    }
    return false;
}

}  // namespace platform
