#include "platform/x11/stale_keys.h"

// Qt before Xlib: Xlib's macros (Status, Bool, None) break Qt's headers.
#include <QSocketNotifier>

#include "platform/x11/log.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace platform::x11 {
namespace {

// Losing the server leaves the connection unusable; it is never touched again.
void io_exit(Display *, void *gone) { *static_cast<bool *>(gone) = true; }

}  // namespace

StaleKeys::StaleKeys(std::string display) : display_(std::move(display)) {}

StaleKeys::~StaleKeys() {
    notifier_.reset();
    if (dpy_) XCloseDisplay(dpy_);
}

bool StaleKeys::open() {
    if (dpy_) return !gone_;
    dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_) return false;
    XSetIOErrorExitHandler(dpy_, io_exit, &gone_);
    int event = 0, error = 0;
    if (!XQueryExtension(dpy_, "XInputExtension", &xi_opcode_, &event, &error)) return false;
    // The master keyboard paired with the master pointer, as the capture's grabs take it.
    int pointer = -1, count = 0;
    XIGetClientPointer(dpy_, None, &pointer);
    if (XIDeviceInfo *info = XIQueryDevice(dpy_, pointer, &count)) {
        if (count > 0) keyboard_ = info->attachment;
        XIFreeDeviceInfo(info);
    }
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    return keyboard_ > 0;
}

void StaleKeys::hold_back(const std::vector<int> &keycodes) {
    if (keycodes.empty() || !open() || keyboard_ <= 0) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XISetMask(bits, XI_KeyRelease);
    XIEventMask mask{keyboard_, sizeof bits, bits};
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    for (int kc : keycodes) {
        if (kc < 8 || kc > 255) continue;
        armed_[std::size_t(kc)] = true;
        XIGrabKeycode(dpy_, keyboard_, kc, DefaultRootWindow(dpy_), XIGrabModeSync, XIGrabModeAsync, False,
                      &mask, 1, &any);
    }
    // In place before the capture's grabs go, which another connection lets go of.
    XSync(dpy_, False);
    qCDebug(x11_log, "keys held while control comes home, their repeats held back here: %zu", armed_.count());
    drain();
}

void StaleKeys::let_go(int keycode) {
    if (!holding(keycode)) return;
    armed_[std::size_t(keycode)] = false;
    if (gone_) return;
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    XIUngrabKeycode(dpy_, keyboard_, keycode, DefaultRootWindow(dpy_), 1, &any);
    XFlush(dpy_);
}

void StaleKeys::clear() {
    for (int kc = 0; kc < 256; ++kc) let_go(kc);
}

// A grab activated: the keyboard is frozen until it is let go. A repeat is swallowed by
// letting go of the grab; a fresh press goes on to the windows as if nothing had grabbed it.
void StaleKeys::drain() {
    if (gone_ && notifier_) notifier_->setEnabled(false);
    while (dpy_ && !gone_ && XPending(dpy_) > 0) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type != GenericEvent || e.xcookie.extension != xi_opcode_ || !XGetEventData(dpy_, &e.xcookie))
            continue;
        const auto *key = static_cast<const XIDeviceEvent *>(e.xcookie.data);
        const bool repeat = e.xcookie.evtype == XI_KeyPress && (key->flags & XIKeyRepeat);
        const int kc = key->detail;
        XFreeEventData(dpy_, &e.xcookie);
        if (repeat) {
            XIUngrabDevice(dpy_, keyboard_, CurrentTime);
        } else {
            XIAllowEvents(dpy_, keyboard_, XIReplayDevice, CurrentTime);
            let_go(kc);
        }
        XFlush(dpy_);
    }
}

}  // namespace platform::x11
