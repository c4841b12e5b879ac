#include "platform/x11/grabs.h"

// Qt before Xlib: Xlib's macros (Status, Bool, None) break Qt's headers.
#include "platform/x11/log.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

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

// Every combination of the eight modifiers: a key another program holds with some of them
// is grabbed with the rest.
std::vector<XIGrabModifiers> every_modifier_combination() {
    std::vector<XIGrabModifiers> out(256);
    for (int m = 0; m < 256; ++m) out[static_cast<std::size_t>(m)] = {m, 0};
    return out;
}

// Passive grabs of every key (or button) with any modifier through `grab` (detail, count,
// modifiers: the number that failed). Where another client holds a passive grab of its
// own, grabbing all at once fails: each one is grabbed then, and one that another client
// holds with some modifiers, with every other combination. Answers how many (key,
// modifiers) pairs are left to others.
template <typename Grab>
int grab_every(Grab grab, int first, int last) {
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    if (grab(any_detail, 1, &any) == 0) return 0;
    int left = 0;
    for (int detail = first; detail <= last; ++detail) {
        XIGrabModifiers one{static_cast<int>(XIAnyModifier), 0};
        if (grab(detail, 1, &one) == 0) continue;
        auto each = every_modifier_combination();
        left += grab(detail, static_cast<int>(each.size()), each.data());
    }
    return left;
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
    // Also ends a grab the cover or the passive grab started.
    XIUngrabDevice(dpy_, pointer_, CurrentTime);
    XIUngrabDevice(dpy_, keyboard_, CurrentTime);
    XFlush(dpy_);
}

// What stood in for the grabs while they were down: the passive grabs and the cover. An
// ungrab of any key or button with any modifier ends every passive grab of ours there.
void Grabs::clear_aside() {
    XSelectInput(dpy_, root_, NoEventMask);
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    XIUngrabKeycode(dpy_, keyboard_, XIAnyKeycode, root_, 1, &any);
    XIUngrabButton(dpy_, pointer_, XIAnyButton, root_, 1, &any);
    XUnmapWindow(dpy_, cover_);
}

void Grabs::lose() {
    release();
    if (taken) taken();
}

bool Grabs::touched() {
    last_touch_ = std::chrono::steady_clock::now();
    if (!held_ || !aside_ || !alive_) return true;
    // One of our passive grabs or the cover's grab, started by this very touch, is replaced.
    const int pointer = grab(pointer_, root_);
    const int keyboard = grab(keyboard_, root_);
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
    // The passive grabs and the cover come first, so that nothing slips through between.
    grab_passively();
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XMapRaised(dpy_, cover_);
    XIUngrabDevice(dpy_, pointer_, CurrentTime);
    XIUngrabDevice(dpy_, keyboard_, CurrentTime);
    XFlush(dpy_);
    aside_ = true;
    seen_other_ = false;
    qCDebug(x11_log, "nobody touched this computer for a while: the keyboard and pointer grabs put down");
    look_.start();
}

// Passive grabs of every key and button on the root window, above every window here: the
// first key, click or scroll of the next touch goes to this program whatever has the focus
// or lies under the pointer. Another client's active grab (a locker's) still succeeds.
void Grabs::grab_passively() {
    unsigned char key_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask keys = device_mask(keyboard_, key_bits, {XI_KeyPress, XI_KeyRelease});
    int min_keycode = 8, max_keycode = 255;
    XDisplayKeycodes(dpy_, &min_keycode, &max_keycode);
    const int keys_left = grab_every(
        [&](int key, int count, XIGrabModifiers *modifiers) {
            return XIGrabKeycode(dpy_, keyboard_, key, root_, XIGrabModeAsync, XIGrabModeAsync, False, &keys,
                                 count, modifiers);
        },
        min_keycode, max_keycode);
    unsigned char button_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask buttons = device_mask(pointer_, button_bits, {XI_ButtonPress, XI_ButtonRelease, XI_Motion});
    const int buttons_left = grab_every(
        [&](int button, int count, XIGrabModifiers *modifiers) {
            return XIGrabButton(dpy_, pointer_, button, root_, None, XIGrabModeAsync, XIGrabModeAsync, False,
                                &buttons, count, modifiers);
        },
        1, button_count());
    if (keys_left > 0 || buttons_left > 0)
        qCDebug(x11_log,
                "other programs hold passive grabs of keys or buttons (%d and %d with their modifiers): "
                "those reach them after a pause",
                keys_left, buttons_left);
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
