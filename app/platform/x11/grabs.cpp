#include "platform/x11/grabs.h"

// Qt before Xlib: Xlib's macros (Status, Bool, None) break Qt's headers.
#include "platform/x11/log.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <utility>

namespace platform::x11 {

namespace {

// Large enough for any screen; the server clips it to the root window.
constexpr unsigned cover_size = 32767;

XIEventMask device_mask(int device, unsigned char *bits, std::initializer_list<int> events) {
    for (int e : events) XISetMask(bits, e);
    return {device, XIMaskLen(XI_LASTEVENT), bits};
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

// What stood in for the grabs while they were down: the passive grab and the cover.
void Grabs::clear_aside() {
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    XIUngrabKeycode(dpy_, keyboard_, XIAnyKeycode, root_, 1, &any);
    XUnmapWindow(dpy_, cover_);
}

void Grabs::lose() {
    release();
    if (taken) taken();
}

bool Grabs::touched() {
    last_touch_ = std::chrono::steady_clock::now();
    if (!held_ || !aside_ || !alive_) return true;
    aside_ = false;
    look_.stop();
    // Our own passive grab or the cover's grab, started by this very touch, is replaced.
    const int pointer = grab(pointer_, root_);
    const int keyboard = grab(keyboard_, root_);
    if (!alive_) return true;
    clear_aside();
    XFlush(dpy_);
    if (pointer != GrabSuccess || keyboard != GrabSuccess) {
        lose();
        return false;
    }
    idle_.start(idle_after);
    return true;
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
    // The passive grab and the cover come first, so that nothing slips through between.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask = device_mask(keyboard_, bits, {XI_KeyPress, XI_KeyRelease});
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    if (XIGrabKeycode(dpy_, keyboard_, XIAnyKeycode, root_, XIGrabModeAsync, XIGrabModeAsync, False, &mask, 1,
                      &any) != 0)
        qCDebug(x11_log, "another program holds a passive grab of every key: a first key may reach a window");
    XMapRaised(dpy_, cover_);
    XIUngrabDevice(dpy_, pointer_, CurrentTime);
    XIUngrabDevice(dpy_, keyboard_, CurrentTime);
    XFlush(dpy_);
    aside_ = true;
    seen_other_ = false;
    qCDebug(x11_log, "nobody touched this computer for a while: the keyboard and pointer grabs put down");
    look_.start();
}

// A grab on a window that is never mapped tells whether another client holds the device
// (AlreadyGrabbed) and otherwise fails (GrabNotViewable), whoever holds it being us. A
// locker holds on; a program that grabs for a moment is seen in one look at most.
void Grabs::look() {
    if (!held_ || !aside_ || !alive_) return;
    bool other = false;
    for (int device : {keyboard_, pointer_}) {
        const int status = grab(device, unmapped_);
        if (!alive_) return;
        if (status == GrabSuccess) XIUngrabDevice(dpy_, device, CurrentTime);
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
