// mavrole-x-probe: another program on a test's X server ($DISPLAY). It drives the server
// with XTest, answers questions about it, and owns a window whose input it reports. One
// JSON command per line on standard input, one JSON line per answer or event on standard
// output; every line carries "t", CLOCK_MONOTONIC in nanoseconds, so two probes on two
// servers of one machine can be compared.
//   {"cmd":"window"}                       a black window over the whole screen, raised and focused;
//                                          answers {"window":ID}, then reports
//                                          {"event":"key_press"|"key_release","keysym":"a","keycode":N,"state":N}
//                                          {"event":"button_press"|"button_release","button":N,"x":X,"y":Y}
//                                          {"event":"motion","x":X,"y":Y,"state":N}
//   {"cmd":"popup","x":X,"y":Y,"width":W,"height":H,"override_redirect":B}
//                                          a window there, mapped and raised as a popup (override-redirect:
//                                          a menu, a notification) or a dialog the window manager places
//                                          there and focuses; answers {"popup":ID} once it is mapped, then
//                                          reports its input as "window" does
//   {"cmd":"move","x":X,"y":Y}             absolute pointer motion
//   {"cmd":"move_by","dx":DX,"dy":DY}      relative pointer motion
//   {"cmd":"key","keysym":"a","down":B}    a key by its keysym name (or "keycode":N, by its keycode)
//   {"cmd":"button","button":N,"down":B}
//   {"cmd":"pointer"}                      {"pointer":{"x":X,"y":Y,"mask":M}}
//   {"cmd":"keys_down"}                    {"keys_down":[keysym names of pressed keys]}
//   {"cmd":"grab"}                         tries to grab pointer and keyboard, releases at once:
//                                          {"grab":{"pointer":"success"|"already_grabbed"|...,"keyboard":...}}
//   {"cmd":"lock"}                         as a screen locker whose idle timer fired: the window over the
//                                          screen, then one try to grab keyboard and pointer there, kept
//                                          until the probe ends: {"lock":{"pointer":...,"keyboard":...}}
//   {"cmd":"drive","dx":[...],"dy":[...],"rate":R}
//                                          relative moves at R per second on their own clock;
//                                          answers {"drove":N,"sent":[t of each move]}
//   {"cmd":"type","keysym":"a","count":N,"rate":R}
//                                          N taps (press and release) of the key at R per second on
//                                          their own clock; answers {"typed":N,"sent":[t of each press]}
//   {"cmd":"sync"}                         {"synced":true} once the server has seen everything
//   {"cmd":"repeat"}                       whether each keyboard repeats held keys (its XKB RepeatKeys):
//                                          {"repeat":{"Virtual core keyboard":B,"Virtual core XTEST
//                                          keyboard":B,...}}
//   {"cmd":"repeat","delay":MS}            first sets the delay before a held key repeats (up to 65535) on
//   the
//                                          core keyboard (the server sets it on every keyboard attached)
//   {"cmd":"auto_repeat"}                  whether held keys repeat as `xset q` tells it: {"auto_repeat":B}
//   {"cmd":"auto_repeat","on":B}           first switches it as `xset r on|off` does
//   {"cmd":"close","window":ID}            asks another client's window to close as a window
//                                          manager's close button does (WM_DELETE_WINDOW)
//   {"cmd":"root_property","name":N}      a property of the root window as 32-bit CARDINAL words:
//                                          {"property":[...]} ([] when there is none of that form)
//   {"cmd":"client","name":N}             the managed window (one with WM_STATE) of that title, where the
//                                          window manager placed it: {"client":{"window":ID,"frame":F,
//                                          "x":X,"y":Y,"width":W,"height":H}} or {"client":null}; F is its
//                                          top-level window (a child of the root: the frame around it)
//   {"cmd":"focus"}                        the keyboard focus: {"focus":{"window":ID,"frame":F}} (ID 0 for
//                                          None, 1 for PointerRoot; F 0 for both)
//   {"cmd":"top_at","x":X,"y":Y}           the top-level window shown at that point: {"top":F}
//   {"cmd":"activate","window":ID}         asks the window manager to activate the window as a task
//                                          bar does (_NET_ACTIVE_WINDOW from a pager)
//   {"cmd":"grab_key","keysym":"l","modifiers":["control","alt","shift","super"]}
//                                          takes the key with exactly those modifiers from every window
//                                          (Caps Lock and Num Lock aside), as a desktop's shortcut daemon
//                                          does: {"grab_key":"success"|"taken"}; its presses are then
//                                          reported as the window's keys are
//   {"cmd":"forward","to":":N"}            from now on posts every relative pointer motion of this
//                                          server on display :N with XTest: the least any program
//                                          carrying input from one X server to another can cost;
//                                          answers {"forwarding":true}
// A command that cannot be done answers {"error":TEXT}.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "grab_text.h"
#include "timed_lines.h"

using Json = nlohmann::json;

namespace {

// Moves a CLOCK_MONOTONIC deadline on by `step` nanoseconds: paced sends keep their rate.
void later(timespec &when, std::int64_t step) {
    when.tv_nsec += step;
    while (when.tv_nsec >= 1'000'000'000) {
        when.tv_nsec -= 1'000'000'000;
        ++when.tv_sec;
    }
}

struct Probe {
    Display *dpy = nullptr;
    Window root = 0;
    Window window = 0;
    Display *forward_to = nullptr;
    int xi_opcode = -1;

    void start_forwarding(const Json &c) {
        int event, error, major = 2, minor = 2;
        if (!XQueryExtension(dpy, "XInputExtension", &xi_opcode, &event, &error) ||
            XIQueryVersion(dpy, &major, &minor) != Success)
            return print({{"error", "no XInput 2"}});
        forward_to = XOpenDisplay(c.at("to").get<std::string>().c_str());
        if (!forward_to) return print({{"error", "cannot open the display to forward to"}});
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(dpy, root, &mask, 1);
        XSync(dpy, False);
        print({{"forwarding", true}});
    }

    void forward(XGenericEventCookie &cookie) {
        if (!forward_to || cookie.extension != xi_opcode || cookie.evtype != XI_RawMotion) return;
        if (!XGetEventData(dpy, &cookie)) return;
        const auto *raw = static_cast<const XIRawEvent *>(cookie.data);
        double v[2] = {0, 0};
        const double *values = raw->raw_values;
        for (int i = 0; i < raw->valuators.mask_len * 8 && i < 2; ++i)
            if (XIMaskIsSet(raw->valuators.mask, i)) v[i] = *values++;
        XFreeEventData(dpy, &cookie);
        XTestFakeRelativeMotionEvent(forward_to, int(v[0]), int(v[1]), CurrentTime);
        XFlush(forward_to);
    }

    void open_window(bool answer = true) {
        if (window) {
            // Again on top and focused: a program started later may have covered it.
            XMapRaised(dpy, window);
            XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
            XSync(dpy, False);
            if (answer) print({{"window", window}});
            return;
        }
        Screen *s = DefaultScreenOfDisplay(dpy);
        window = XCreateSimpleWindow(dpy, root, 0, 0, WidthOfScreen(s), HeightOfScreen(s), 0, 0,
                                     BlackPixelOfScreen(s));
        XSelectInput(dpy, window,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                         StructureNotifyMask);
        XMapRaised(dpy, window);
        XEvent e;
        do XWindowEvent(dpy, window, StructureNotifyMask, &e);
        while (e.type != MapNotify);
        XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
        XSync(dpy, False);
        if (answer) print({{"window", window}});
    }

    void open_popup(const Json &c) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = c.value("override_redirect", true);
        attributes.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
        attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | StructureNotifyMask;
        const int x = c.at("x").get<int>(), y = c.at("y").get<int>();
        const unsigned width = c.value("width", 200u), height = c.value("height", 200u);
        const Window w =
            XCreateWindow(dpy, root, x, y, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        if (!attributes.override_redirect) {
            // Where it asks to be, as a dialog: window managers place and focus it.
            XSizeHints hints{};
            hints.flags = USPosition | USSize;
            hints.x = x;
            hints.y = y;
            hints.width = static_cast<int>(width);
            hints.height = static_cast<int>(height);
            XSetWMNormalHints(dpy, w, &hints);
            XStoreName(dpy, w, "mavrole-x-probe dialog");
            const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
            const Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
            XChangeProperty(dpy, w, type, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&dialog), 1);
        }
        XMapRaised(dpy, w);
        XEvent e;
        do XWindowEvent(dpy, w, StructureNotifyMask, &e);
        while (e.type != MapNotify);
        XSync(dpy, False);
        print({{"popup", w}});
    }

    static inline int grab_error = 0;

    void grab_key(const Json &c) {
        unsigned mods = 0;
        for (const auto &m : c.value("modifiers", Json::array())) {
            const std::string name = m.get<std::string>();
            mods |= name == "control" ? ControlMask
                    : name == "alt"   ? Mod1Mask
                    : name == "shift" ? ShiftMask
                    : name == "super" ? Mod4Mask
                                      : 0;
        }
        const KeyCode kc = XKeysymToKeycode(dpy, XStringToKeysym(c.at("keysym").get<std::string>().c_str()));
        if (!kc) return print({{"error", "no such key"}});
        XSync(dpy, False);
        grab_error = 0;
        auto *before = XSetErrorHandler([](Display *, XErrorEvent *e) {
            if (!grab_error) grab_error = e->error_code;
            return 0;
        });
        for (unsigned v : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
            XGrabKey(dpy, kc, mods | v, root, False, GrabModeAsync, GrabModeAsync);
        XSync(dpy, False);
        XSetErrorHandler(before);
        print({{"grab_key", grab_error == BadAccess ? "taken" : grab_error ? "error" : "success"}});
    }

    void report(XEvent &e) {
        switch (e.type) {
        case GenericEvent: forward(e.xcookie); break;
        case KeyPress:
        case KeyRelease: {
            char text[16] = {};
            KeySym sym = NoSymbol;
            XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            const char *name = XKeysymToString(sym);
            print({{"event", e.type == KeyPress ? "key_press" : "key_release"},
                   {"keysym", name ? name : ""},
                   {"keycode", e.xkey.keycode},
                   {"state", e.xkey.state}});
            break;
        }
        case ButtonPress:
        case ButtonRelease:
            print({{"event", e.type == ButtonPress ? "button_press" : "button_release"},
                   {"button", e.xbutton.button},
                   {"x", e.xbutton.x_root},
                   {"y", e.xbutton.y_root}});
            break;
        case MotionNotify:
            print({{"event", "motion"},
                   {"x", e.xmotion.x_root},
                   {"y", e.xmotion.y_root},
                   {"state", e.xmotion.state}});
            break;
        default: break;
        }
    }

    void drive(const Json &c) {
        const auto &dx = c.at("dx");
        const auto &dy = c.at("dy");
        const double rate = c.value("rate", 1000.0);
        const std::int64_t step = std::int64_t(1e9 / rate);
        std::vector<std::int64_t> sent;
        sent.reserve(dx.size());
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (std::size_t i = 0; i < dx.size() && i < dy.size(); ++i) {
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            XTestFakeRelativeMotionEvent(dpy, dx[i].get<int>(), dy[i].get<int>(), CurrentTime);
            XFlush(dpy);
            sent.push_back(now_ns());
            later(next, step);
        }
        XSync(dpy, False);
        print({{"drove", sent.size()}, {"sent", sent}});
    }

    void type(const Json &c) {
        const KeySym sym = XStringToKeysym(c.at("keysym").get<std::string>().c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
        if (!code) return print({{"error", "no such key"}});
        const double rate = c.value("rate", 50.0);
        const std::int64_t step = std::int64_t(1e9 / rate);
        const int count = c.at("count").get<int>();
        std::vector<std::int64_t> sent;
        sent.reserve(count);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int i = 0; i < count; ++i) {
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            XTestFakeKeyEvent(dpy, code, True, CurrentTime);
            XFlush(dpy);
            sent.push_back(now_ns());
            XTestFakeKeyEvent(dpy, code, False, CurrentTime);
            XFlush(dpy);
            later(next, step);
        }
        XSync(dpy, False);
        print({{"typed", sent.size()}, {"sent", sent}});
    }

    // The child of the root that holds the window (itself for one); 0 for none.
    Window frame_of(Window w) {
        while (w != None && w != PointerRoot && w != root) {
            Window r = None, parent = None, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy, w, &r, &parent, &children, &count)) return None;
            if (children) XFree(children);
            if (parent == root) return w;
            w = parent;
        }
        return None;
    }

    std::string title_of(Window w) {
        const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        std::string out;
        if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False, utf8, &type,
                               &format, &count, &after, &data) == Success &&
            type == utf8 && format == 8 && data)
            out.assign(reinterpret_cast<const char *>(data), count);
        if (data) XFree(data);
        if (!out.empty()) return out;
        char *name = nullptr;
        if (XFetchName(dpy, w, &name) && name) {
            out = name;
            XFree(name);
        }
        return out;
    }

    // The managed window of that title below `w`, depth first; None.
    Window find_client(Window w, const std::string &name, Atom wm_state) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        const bool managed = XGetWindowProperty(dpy, w, wm_state, 0, 2, False, AnyPropertyType, &type,
                                                &format, &count, &after, &data) == Success &&
                             type != None;
        if (data) XFree(data);
        if (managed) return title_of(w) == name ? w : None;
        Window r = None, parent = None, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) return None;
        Window found = None;
        for (unsigned i = n; i-- > 0 && found == None;) found = find_client(children[i], name, wm_state);
        if (children) XFree(children);
        return found;
    }

    void client(const Json &c) {
        const Window w =
            find_client(root, c.at("name").get<std::string>(), XInternAtom(dpy, "WM_STATE", False));
        XWindowAttributes a{};
        int x = 0, y = 0;
        Window child = None;
        if (w == None || !XGetWindowAttributes(dpy, w, &a) ||
            !XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child))
            return print({{"client", nullptr}});
        print({{"client",
                {{"window", w},
                 {"frame", frame_of(w)},
                 {"x", x},
                 {"y", y},
                 {"width", a.width},
                 {"height", a.height}}}});
    }

    // The topmost viewable child of the root, drawn on screen, that holds the point.
    void top_at(const Json &c) {
        const int x = c.at("x").get<int>(), y = c.at("y").get<int>();
        Window r = None, parent = None, *children = nullptr;
        unsigned n = 0;
        Window top = None;
        if (XQueryTree(dpy, root, &r, &parent, &children, &n))
            for (unsigned i = n; i-- > 0 && top == None;) {
                XWindowAttributes a{};
                if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable ||
                    a.c_class != InputOutput)
                    continue;
                if (x >= a.x && y >= a.y && x < a.x + a.width + 2 * a.border_width &&
                    y < a.y + a.height + 2 * a.border_width)
                    top = children[i];
            }
        if (children) XFree(children);
        print({{"top", top}});
    }

    void activate(const Json &c) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = c.at("window").get<Window>();
        e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // a pager
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(dpy, False);
        print({{"done", "activate"}});
    }

    // RepeatKeys of every keyboard device, by name.
    Json repeat_keys() {
        Json out = Json::object();
        int count = 0;
        XIDeviceInfo *info = XIQueryDevice(dpy, XIAllDevices, &count);
        for (int i = 0; info && i < count; ++i) {
            if (info[i].use != XIMasterKeyboard && info[i].use != XISlaveKeyboard) continue;
            XkbDescPtr desc = XkbAllocKeyboard();
            desc->device_spec = static_cast<unsigned short>(info[i].deviceid);
            if (XkbGetControls(dpy, XkbControlsEnabledMask, desc) == Success && desc->ctrls)
                out[info[i].name] = (desc->ctrls->enabled_ctrls & XkbRepeatKeysMask) != 0;
            XkbFreeKeyboard(desc, 0, True);
        }
        if (info) XIFreeDeviceInfo(info);
        return out;
    }

    void run(const Json &c) {
        const std::string cmd = c.value("cmd", "");
        if (cmd == "window") {
            open_window();
        } else if (cmd == "popup") {
            open_popup(c);
        } else if (cmd == "move") {
            XTestFakeMotionEvent(dpy, -1, c.at("x").get<int>(), c.at("y").get<int>(), CurrentTime);
            XSync(dpy, False);
            print({{"done", cmd}});
        } else if (cmd == "move_by") {
            XTestFakeRelativeMotionEvent(dpy, c.at("dx").get<int>(), c.at("dy").get<int>(), CurrentTime);
            XSync(dpy, False);
            print({{"done", cmd}});
        } else if (cmd == "key") {
            const KeySym sym =
                c.contains("keycode") ? NoSymbol : XStringToKeysym(c.at("keysym").get<std::string>().c_str());
            const KeyCode code = c.contains("keycode") ? KeyCode(c.at("keycode").get<int>())
                                 : sym == NoSymbol     ? 0
                                                       : XKeysymToKeycode(dpy, sym);
            if (!code) return print({{"error", "no such key"}});
            XTestFakeKeyEvent(dpy, code, c.value("down", true), CurrentTime);
            XSync(dpy, False);
            print({{"done", cmd}});
        } else if (cmd == "button") {
            XTestFakeButtonEvent(dpy, c.at("button").get<unsigned>(), c.value("down", true), CurrentTime);
            XSync(dpy, False);
            print({{"done", cmd}});
        } else if (cmd == "pointer") {
            Window r, child;
            int x = 0, y = 0, wx, wy;
            unsigned mask = 0;
            XQueryPointer(dpy, root, &r, &child, &x, &y, &wx, &wy, &mask);
            print({{"pointer", {{"x", x}, {"y", y}, {"mask", mask}}}});
        } else if (cmd == "keys_down") {
            char map[32] = {};
            XQueryKeymap(dpy, map);
            Json down = Json::array();
            for (int code = 8; code < 256; ++code) {
                if (!(map[code / 8] & (1 << (code % 8)))) continue;
                const char *name = XKeysymToString(XkbKeycodeToKeysym(dpy, KeyCode(code), 0, 0));
                down.push_back(name ? name : std::to_string(code));
            }
            print({{"keys_down", down}});
        } else if (cmd == "grab") {
            const int p = XGrabPointer(dpy, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                                       None, CurrentTime);
            const int k = XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            XUngrabPointer(dpy, CurrentTime);
            XUngrabKeyboard(dpy, CurrentTime);
            XSync(dpy, False);
            print({{"grab", {{"pointer", grab_text(p)}, {"keyboard", grab_text(k)}}}});
        } else if (cmd == "lock") {
            open_window(false);
            const int k = XGrabKeyboard(dpy, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            const int p = XGrabPointer(dpy, window, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                       window, None, CurrentTime);
            print({{"lock", {{"pointer", grab_text(p)}, {"keyboard", grab_text(k)}}}});
        } else if (cmd == "drive") {
            drive(c);
        } else if (cmd == "type") {
            type(c);
        } else if (cmd == "forward") {
            start_forwarding(c);
        } else if (cmd == "grab_key") {
            grab_key(c);
        } else if (cmd == "close") {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = c.at("window").get<Window>();
            e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(dpy, e.xclient.window, False, NoEventMask, &e);
            XSync(dpy, False);
            print({{"done", cmd}});
        } else if (cmd == "root_property") {
            const Atom name = XInternAtom(dpy, c.at("name").get<std::string>().c_str(), False);
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            Json words = Json::array();
            if (XGetWindowProperty(dpy, root, name, 0, 1024, False, XA_CARDINAL, &type, &format, &count,
                                   &after, &data) == Success &&
                type == XA_CARDINAL && format == 32)
                for (unsigned long i = 0; i < count; ++i)  // format 32 arrives as longs
                    words.push_back(reinterpret_cast<const unsigned long *>(data)[i] & 0xFFFFFFFFul);
            if (data) XFree(data);
            print({{"property", words}});
        } else if (cmd == "repeat") {
            if (c.contains("delay"))
                XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, c.at("delay").get<unsigned>(), 40);
            print({{"repeat", repeat_keys()}});
        } else if (cmd == "auto_repeat") {
            if (c.contains("on")) {
                if (c.at("on").get<bool>())
                    XAutoRepeatOn(dpy);
                else
                    XAutoRepeatOff(dpy);
            }
            XKeyboardState state{};
            XGetKeyboardControl(dpy, &state);
            print({{"auto_repeat", state.global_auto_repeat == AutoRepeatModeOn}});
        } else if (cmd == "client") {
            client(c);
        } else if (cmd == "focus") {
            Window focus = None;
            int revert = 0;
            XGetInputFocus(dpy, &focus, &revert);
            print({{"focus", {{"window", focus}, {"frame", frame_of(focus)}}}});
        } else if (cmd == "top_at") {
            top_at(c);
        } else if (cmd == "activate") {
            activate(c);
        } else if (cmd == "sync") {
            XSync(dpy, False);
            print({{"synced", true}});
        } else {
            print({{"error", "unknown command"}});
        }
    }
};

}  // namespace

int main() {
    Probe probe;
    probe.dpy = XOpenDisplay(nullptr);
    if (!probe.dpy) {
        std::fprintf(stderr, "mavrole-x-probe: cannot open display\n");
        return 1;
    }
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(probe.dpy, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "mavrole-x-probe: no XTest\n");
        return 1;
    }
    probe.root = DefaultRootWindow(probe.dpy);
    // Other programs' windows come and go while the probe reads them: an error about one that
    // just went is no reason to end (each read checks its own result).
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    print({{"ready", true}});

    std::string buffered;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(probe.dpy), POLLIN, 0}};
    for (;;) {
        while (XPending(probe.dpy)) {
            XEvent e;
            XNextEvent(probe.dpy, &e);
            probe.report(e);
        }
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & (POLLHUP | POLLERR)) return 1;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char chunk[65536];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) break;
            buffered.append(chunk, std::size_t(n));
            for (std::size_t end; (end = buffered.find('\n')) != std::string::npos;) {
                Json c = Json::parse(buffered.substr(0, end), nullptr, false);
                buffered.erase(0, end + 1);
                if (!c.is_object()) {
                    print({{"error", "not a JSON object"}});
                    continue;
                }
                try {
                    probe.run(c);
                } catch (const Json::exception &e) {
                    print({{"error", e.what()}});
                }
            }
        }
    }
    XCloseDisplay(probe.dpy);
    return 0;
}
