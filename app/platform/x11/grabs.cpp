#include "platform/x11/grabs.h"

// Qt before Xlib: Xlib's macros (Status, Bool, None) break Qt's headers.
#include "platform/x11/log.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace platform::x11 {

namespace {

// Large enough for any screen; the server clips it to the root window.
constexpr unsigned cover_size = 32767;
// XIAnyKeycode and XIAnyButton alike.
constexpr int any_detail = 0;

XIEventMask device_mask(int device, unsigned char *bits, std::initializer_list<int> events) {
    for (int e : events) XISetMask(bits, e);
    return {device, XIMaskLen(XI_LASTEVENT), bits};
}

// How a passive grab of every key (or button) is made, a kind at a time.
struct Kind {
    xcb_connection_t *c;
    xcb_window_t root;
    std::uint16_t device;
    std::uint8_t xi_type;  // XCB_INPUT_GRAB_TYPE_KEYCODE or _BUTTON
    std::uint32_t xi_mask;
    int first, last;
    bool keys;
};

xcb_input_xi_passive_grab_device_cookie_t xi_grab(const Kind &k, std::uint32_t detail,
                                                  const std::vector<std::uint32_t> &modifiers) {
    return xcb_input_xi_passive_grab_device(k.c, XCB_CURRENT_TIME, k.root, XCB_NONE, detail, k.device,
                                            static_cast<std::uint16_t>(modifiers.size()), 1, k.xi_type,
                                            XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0,
                                            &k.xi_mask, modifiers.data());
}

// The modifier combinations a grab was refused for (every one asked when the request failed).
std::vector<std::uint32_t> refused(const Kind &k, xcb_input_xi_passive_grab_device_cookie_t cookie,
                                   const std::vector<std::uint32_t> &asked) {
    xcb_generic_error_t *error = nullptr;
    auto *reply = xcb_input_xi_passive_grab_device_reply(k.c, cookie, &error);
    std::free(error);
    if (!reply) return asked;
    std::vector<std::uint32_t> out;
    const auto *info = xcb_input_xi_passive_grab_device_modifiers(reply);
    for (int i = 0; i < xcb_input_xi_passive_grab_device_modifiers_length(reply); ++i)
        out.push_back(info[i].modifiers);
    std::free(reply);
    return out;
}

xcb_void_cookie_t core_grab(const Kind &k, int detail, std::uint16_t modifiers) {
    if (k.keys)
        return xcb_grab_key_checked(k.c, 0, k.root, modifiers, static_cast<xcb_keycode_t>(detail),
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    return xcb_grab_button_checked(k.c, 0, k.root,
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                       XCB_EVENT_MASK_POINTER_MOTION,
                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                   static_cast<std::uint8_t>(detail), modifiers);
}

bool granted(const Kind &k, xcb_void_cookie_t cookie) {
    xcb_generic_error_t *error = xcb_request_check(k.c, cookie);
    std::free(error);
    return error == nullptr;
}

// The modifiers a first touch after a pause can come with: nobody held a key when the grabs
// went down, and a modifier pressed first is that touch, so only the locks (Caps Lock, Num
// Lock, and the lock-like ones Mod3 and Mod5 may carry: Scroll Lock, a level lock) can be
// on. Every combination of those the server's modifier map has keys for.
std::vector<std::uint32_t> lock_combinations(std::uint8_t in_use) {
    const std::uint32_t locks =
        in_use & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_5);
    std::vector<std::uint32_t> out;
    for (std::uint32_t m = 0; m < 256; ++m)
        if ((m & ~locks) == 0) out.push_back(m);
    return out;
}

std::uint8_t modifiers_in_use(xcb_connection_t *c, xcb_get_modifier_mapping_cookie_t cookie) {
    std::uint8_t in_use = 0;
    if (auto *reply = xcb_get_modifier_mapping_reply(c, cookie, nullptr)) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
        for (int i = 0; i < 8 * reply->keycodes_per_modifier; ++i)
            if (codes[i]) in_use |= static_cast<std::uint8_t>(1u << (i / reply->keycodes_per_modifier));
        std::free(reply);
    }
    return in_use;
}

// Where the grabs of one kind stand between the batches.
struct Progress {
    bool core = false;      // some of ours are core grabs
    std::vector<int> held;  // details another program holds a core grab of
    int left = 0;           // (detail, modifiers) pairs left to other programs
};

// Passive grabs of every key and every button with any modifier, in at most four batches of
// requests whose answers are read together, never a round trip per key: a grab another
// client holds makes one of ours fail only where both are of the same kind (XInput 2 or
// core) and cover the same key and modifiers. First each kind at once as one XInput 2 grab
// (granted where no other program holds an XInput 2 grab); else each key as a core grab (a
// desktop shell's XInput 2 grabs of its shortcuts, GNOME Shell's, refuse none); those
// another program holds as core grabs too (this program's own hot keys), with each
// combination of the locks as XInput 2 grabs, and those refused as core ones. Grabs of ours
// made later than another program's come first when a key is pressed. The server works
// through a few hundred grabs, however many other programs hold.
std::array<Progress, 2> grab_every(const std::array<Kind, 2> &kinds) {
    xcb_connection_t *c = kinds[0].c;
    std::array<Progress, 2> out;
    const std::vector<std::uint32_t> any{XCB_INPUT_MODIFIER_MASK_ANY};
    const auto modifier_map = xcb_get_modifier_mapping(c);
    std::array<xcb_input_xi_passive_grab_device_cookie_t, 2> all;
    for (std::size_t i = 0; i < 2; ++i) all[i] = xi_grab(kinds[i], any_detail, any);
    for (std::size_t i = 0; i < 2; ++i) out[i].core = !refused(kinds[i], all[i], any).empty();

    std::array<std::vector<xcb_void_cookie_t>, 2> cores;
    for (std::size_t i = 0; i < 2; ++i)
        for (int d = kinds[i].first; out[i].core && d <= kinds[i].last; ++d)
            cores[i].push_back(core_grab(kinds[i], d, XCB_MOD_MASK_ANY));
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t n = 0; n < cores[i].size(); ++n)
            if (!granted(kinds[i], cores[i][n])) out[i].held.push_back(kinds[i].first + int(n));

    std::vector<std::uint32_t> locks;
    if (!out[0].held.empty() || !out[1].held.empty())
        locks = lock_combinations(modifiers_in_use(c, modifier_map));
    else
        xcb_discard_reply(c, modifier_map.sequence);
    std::array<std::vector<xcb_input_xi_passive_grab_device_cookie_t>, 2> lists;
    for (std::size_t i = 0; i < 2; ++i)
        for (int d : out[i].held) lists[i].push_back(xi_grab(kinds[i], static_cast<std::uint32_t>(d), locks));
    std::array<std::vector<xcb_void_cookie_t>, 2> last;
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t n = 0; n < lists[i].size(); ++n)
            for (std::uint32_t m : refused(kinds[i], lists[i][n], locks))
                last[i].push_back(core_grab(kinds[i], out[i].held[n], static_cast<std::uint16_t>(m)));
    for (std::size_t i = 0; i < 2; ++i)
        for (auto cookie : last[i]) out[i].left += granted(kinds[i], cookie) ? 0 : 1;
    return out;
}

}  // namespace

Grabs::Grabs(Display *dpy, int keyboard, int pointer, const bool &alive, std::function<bool()> still_held)
    : dpy_(dpy),
      keyboard_(keyboard),
      pointer_(pointer),
      alive_(alive),
      still_held_(std::move(still_held)) {
    root_ = DefaultRootWindow(dpy_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    cover_ = XCreateWindow(dpy_, root_, 0, 0, cover_size, cover_size, 0, 0, InputOnly, CopyFromParent,
                           CWOverrideRedirect, &attributes);
    // Selected through XInput 2: a button pressed there starts a grab of the same kind as
    // ours, which taking the grabs back then simply replaces.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask = device_mask(XIAllMasterDevices, bits, {XI_Motion, XI_ButtonPress, XI_ButtonRelease});
    XISelectEvents(dpy_, cover_, &mask, 1);
    unmapped_ = XCreateWindow(dpy_, root_, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect,
                              &attributes);
    // XCB asks the server about the extension at its first request: here, not after a pause.
    xcb_get_extension_data(XGetXCBConnection(dpy_), &xcb_input_id);
    idle_.setSingleShot(true);
    QObject::connect(&idle_, &QTimer::timeout, [this] { idle_check(); });
    look_.setSingleShot(true);
    look_.setInterval(look_every);
    QObject::connect(&look_, &QTimer::timeout, [this] { look(); });
}

Grabs::~Grabs() { XCloseDisplay(dpy_); }

int Grabs::grab(int device, unsigned long window) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask = device == keyboard_ ? device_mask(device, bits, {XI_KeyPress, XI_KeyRelease})
                                           : device_mask(device, bits, {});
    return XIGrabDevice(dpy_, device, window, CurrentTime, None, XIGrabModeAsync, XIGrabModeAsync, False,
                        &mask);
}

bool Grabs::hold() {
    if (!alive_) return false;
    if (held_) return true;
    buttons_ = button_count();  // read here, where a round trip more matters less than after a pause
    const int pointer = grab(pointer_, root_);
    const int keyboard = grab(keyboard_, root_);
    if (!alive_) return false;
    if (pointer != GrabSuccess || keyboard != GrabSuccess) {
        if (pointer == GrabSuccess) XIUngrabDevice(dpy_, pointer_, CurrentTime);
        if (keyboard == GrabSuccess) XIUngrabDevice(dpy_, keyboard_, CurrentTime);
        XFlush(dpy_);
        return false;
    }
    held_ = true;
    last_touch_ = std::chrono::steady_clock::now();
    idle_.start(idle_after);
    return true;
}

void Grabs::release() {
    idle_.stop();
    look_.stop();
    const bool was_aside = std::exchange(aside_, false);
    if (!std::exchange(held_, false) || !alive_) return;
    if (was_aside) clear_aside();
    // Also ends a grab the cover or the passive grabs started (a core one too).
    XIUngrabDevice(dpy_, pointer_, CurrentTime);
    XIUngrabDevice(dpy_, keyboard_, CurrentTime);
    if (was_aside && core_buttons_) XUngrabPointer(dpy_, CurrentTime);
    if (was_aside && core_keys_) XUngrabKeyboard(dpy_, CurrentTime);
    core_keys_ = core_buttons_ = false;
    XFlush(dpy_);
}

// What stood in for the grabs while they were down: the passive grabs and the cover. An
// ungrab of any key or button with any modifier ends every passive grab of ours there.
void Grabs::clear_aside() {
    XSelectInput(dpy_, root_, NoEventMask);
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    XIUngrabKeycode(dpy_, keyboard_, XIAnyKeycode, root_, 1, &any);
    XIUngrabButton(dpy_, pointer_, XIAnyButton, root_, 1, &any);
    // This connection holds no core passive grab of its own otherwise.
    if (core_keys_) XUngrabKey(dpy_, AnyKey, AnyModifier, root_);
    if (core_buttons_) XUngrabButton(dpy_, AnyButton, AnyModifier, root_);
    XUnmapWindow(dpy_, cover_);
}

void Grabs::lose() {
    release();
    if (taken) taken();
}

bool Grabs::touched() {
    last_touch_ = std::chrono::steady_clock::now();
    if (!held_ || !aside_ || !alive_) return true;
    // One of our passive grabs or the cover's grab, started by this very touch, is replaced;
    // one of our core passive grabs is ended first (the server refuses a grab of the other
    // kind over it, ours too). An ungrab of either kind ends ours of both, so only the
    // device refused is let go.
    int pointer = grab(pointer_, root_);
    int keyboard = grab(keyboard_, root_);
    if (alive_ && pointer == AlreadyGrabbed && core_buttons_) {
        XUngrabPointer(dpy_, CurrentTime);
        pointer = grab(pointer_, root_);
    }
    if (alive_ && keyboard == AlreadyGrabbed && core_keys_) {
        XUngrabKeyboard(dpy_, CurrentTime);
        keyboard = grab(keyboard_, root_);
    }
    if (!alive_) return true;
    if (pointer != GrabSuccess || keyboard != GrabSuccess) {
        // Another client holds them: a locker, which the looks see within two of them, or a
        // shortcut of the desktop's own whose key is down (its grab ends with the key). The
        // touch is theirs either way; the grabs stay down meanwhile.
        if (pointer == GrabSuccess) XIUngrabDevice(dpy_, pointer_, CurrentTime);
        if (keyboard == GrabSuccess) XIUngrabDevice(dpy_, keyboard_, CurrentTime);
        XFlush(dpy_);
        return false;
    }
    aside_ = false;
    look_.stop();
    clear_aside();
    XFlush(dpy_);
    idle_.start(idle_after);
    return true;
}

bool Grabs::keyboard_held_elsewhere() {
    if (!alive_) return false;
    const bool other = other_holds(keyboard_) == AlreadyGrabbed;
    XFlush(dpy_);
    return alive_ && other;
}

// A window mapped over the cover while the grabs are down (a popup, a notification, a
// menu, a new window) would take the first motion: the cover goes back on top. Only maps
// raise it, so a program that keeps raising its own window (a locker) never races it.
void Grabs::event(XEvent &e) {
    if (e.type != MapNotify || !aside_ || !alive_ || e.xmap.event != root_ || e.xmap.window == cover_) return;
    XRaiseWindow(dpy_, cover_);
    XFlush(dpy_);
}

void Grabs::idle_check() {
    if (!held_ || aside_ || !alive_) return;
    const auto since = std::chrono::steady_clock::now() - last_touch_;
    if (since < idle_after) {
        idle_.start(std::chrono::ceil<std::chrono::milliseconds>(idle_after - since));
        return;
    }
    // Someone holding a key or a button down is here.
    if (still_held_ && still_held_()) {
        idle_.start(idle_after);
        return;
    }
    stand_aside();
}

void Grabs::stand_aside() {
    const auto started = std::chrono::steady_clock::now();
    // The passive grabs and the cover come first, so that nothing slips through between.
    grab_passively();
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XMapRaised(dpy_, cover_);
    XIUngrabDevice(dpy_, pointer_, CurrentTime);
    XIUngrabDevice(dpy_, keyboard_, CurrentTime);
    XFlush(dpy_);
    aside_ = true;
    seen_other_ = false;
    aside_took_ =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    qCDebug(x11_log,
            "nobody touched this computer for a while: the keyboard and pointer grabs put down (in %.1f ms)",
            static_cast<double>(aside_took_.count()) / 1000);
    look_.start();
}

// Passive grabs of every key and button on the root window, above every window here: the
// first key, click or scroll of the next touch goes to this program whatever has the focus
// or lies under the pointer. Another client's active grab (a locker's) still succeeds.
void Grabs::grab_passively() {
    xcb_connection_t *c = XGetXCBConnection(dpy_);
    int min_keycode = 8, max_keycode = 255;
    XDisplayKeycodes(dpy_, &min_keycode, &max_keycode);
    const auto root = static_cast<xcb_window_t>(root_);
    const std::array<Kind, 2> kinds{
        Kind{c, root, static_cast<std::uint16_t>(keyboard_), XCB_INPUT_GRAB_TYPE_KEYCODE,
             (1u << XI_KeyPress) | (1u << XI_KeyRelease), min_keycode, max_keycode, true},
        Kind{c, root, static_cast<std::uint16_t>(pointer_), XCB_INPUT_GRAB_TYPE_BUTTON,
             (1u << XI_ButtonPress) | (1u << XI_ButtonRelease) | (1u << XI_Motion), 1, buttons_, false}};
    const auto [keys, buttons] = grab_every(kinds);
    core_keys_ = keys.core;
    core_buttons_ = buttons.core;
    if (keys.left > 0 || buttons.left > 0)
        qCDebug(x11_log,
                "other programs hold keys or buttons both ways (%d and %d with the locks): those reach "
                "them after a pause",
                keys.left, buttons.left);
}

int Grabs::button_count() {
    int count = 0, buttons = 0;
    if (XIDeviceInfo *info = XIQueryDevice(dpy_, pointer_, &count)) {
        for (int i = 0; count > 0 && i < info->num_classes; ++i)
            if (info->classes[i]->type == XIButtonClass)
                buttons = reinterpret_cast<XIButtonClassInfo *>(info->classes[i])->num_buttons;
        XIFreeDeviceInfo(info);
    }
    return buttons > 0 ? buttons : 32;
}

// A grab on a window that is never mapped tells whether another client holds the device
// (AlreadyGrabbed) and otherwise fails (GrabNotViewable), whoever holds it being us. A
// locker holds on; a program that grabs for a moment is seen in one look at most.
int Grabs::other_holds(int device) {
    const int status = grab(device, unmapped_);
    if (alive_ && status == GrabSuccess) XIUngrabDevice(dpy_, device, CurrentTime);
    return status;
}

void Grabs::look() {
    if (!held_ || !aside_ || !alive_) return;
    bool other = false;
    for (int device : {keyboard_, pointer_}) {
        const int status = other_holds(device);
        if (!alive_) return;
        other = other || status == AlreadyGrabbed;
    }
    if (other && std::exchange(seen_other_, true)) {
        lose();
        return;
    }
    if (!other) seen_other_ = false;
    look_.start();
}

}  // namespace platform::x11
