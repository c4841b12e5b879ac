#include "platform/x11/server_repeat.h"

// Qt before Xlib: Xlib's macros (Status, Bool, None) break Qt's headers.
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <optional>
#include <vector>

#include "platform/x11/auto_reset.h"
#include "platform/x11/connection.h"

namespace platform::x11 {
namespace {

// How long the keyboards stay paused after the last held key went up.
constexpr int resume_delay_ms = 1000;

// RepeatKeys of a keyboard device; none when it cannot be read (it went away).
std::optional<bool> repeat_keys(Display *dpy, int device) {
    XkbDescPtr desc = XkbAllocKeyboard();
    if (!desc) return std::nullopt;
    desc->device_spec = static_cast<unsigned short>(device);
    std::optional<bool> on;
    if (XkbGetControls(dpy, XkbControlsEnabledMask, desc) == Success && desc->ctrls)
        on = (desc->ctrls->enabled_ctrls & XkbRepeatKeysMask) != 0;
    XkbFreeKeyboard(desc, 0, True);
    return on;
}

void set_repeat_keys(Display *dpy, int device, bool on) {
    XkbChangeEnabledControls(dpy, static_cast<unsigned>(device), XkbRepeatKeysMask,
                             on ? XkbRepeatKeysMask : 0);
}

// Turning RepeatKeys off also turns off the device's older auto-repeat switch (its keyboard
// feedback), which the server's auto-reset does not turn back on: left off, the device
// would stay without repeat after an auto-reset. It goes back on here, for this device
// alone; RepeatKeys off is enough to stop the repeat.
void keep_feedback_repeat(Display *dpy, int device) {
    XDevice dev{static_cast<XID>(device), 0, nullptr};
    XKbdFeedbackControl control{};
    control.c_class = KbdFeedbackClass;
    control.length = sizeof control;
    control.id = 0;  // a keyboard's own feedback
    control.auto_repeat_mode = AutoRepeatModeOn;
    XChangeFeedbackControl(dpy, &dev, DvAutoRepeatMode, reinterpret_cast<XFeedbackControl *>(&control));
}

}  // namespace

ServerRepeat::ServerRepeat(Connection &conn) : conn_(conn), resume_timer_(std::make_unique<QTimer>()) {
    resume_timer_->setSingleShot(true);
    resume_timer_->setInterval(resume_delay_ms);
    QObject::connect(resume_timer_.get(), &QTimer::timeout, [this] { resume(); });
}

ServerRepeat::~ServerRepeat() { resume(); }

void ServerRepeat::keys_held(bool any) {
    if (any) {
        resume_timer_->stop();
        pause();
    } else if (paused_) {
        resume_timer_->start();
    }
}

void ServerRepeat::pause() {
    if (paused_ || !conn_.alive() || conn_.xtest_keyboard() < 0) return;
    Display *dpy = conn_.display();
    if (xkb_opcode_ == unknown) {
        int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        xkb_opcode_ = XkbQueryExtension(dpy, &opcode, &event, &error, &major, &minor) ? opcode : missing;
    }
    if (xkb_opcode_ == missing) return;  // no XKB: nothing to pause
    // The core keyboard the XTEST keyboard belongs to, and every keyboard attached to it.
    const int xtest = conn_.xtest_keyboard();
    int master = -1;
    std::vector<int> keyboards;
    int count = 0;
    if (XIDeviceInfo *info = XIQueryDevice(dpy, XIAllDevices, &count)) {
        for (int i = 0; i < count; ++i)
            if (info[i].deviceid == xtest) master = info[i].attachment;
        for (int i = 0; i < count; ++i)
            if (info[i].use == XISlaveKeyboard && info[i].attachment == master)
                keyboards.push_back(info[i].deviceid);
        XIFreeDeviceInfo(info);
    }
    conn_.schedule_drain();
    const auto master_on = master >= 0 ? repeat_keys(dpy, master) : std::nullopt;
    if (!master_on || !conn_.alive()) return;
    before_.clear();
    master_ = master;
    xtest_ = xtest;
    if (*master_on) {
        before_[master] = true;
        for (int k : keyboards)
            if (auto on = repeat_keys(dpy, k)) before_[k] = *on;
    } else if (repeat_keys(dpy, xtest).value_or(false)) {
        // The master repeats nothing now, but takes the XTEST keyboard's controls when a
        // replayed key comes after one of the user's.
        before_[xtest] = true;
    }
    // Each keyboard that goes off, even for a moment, comes back by the server's hand should
    // the program end without putting it back.
    for (const auto &[device, on] : before_)
        if (on) set_auto_reset(dpy, xkb_opcode_, device, XkbRepeatKeysMask, XkbRepeatKeysMask, true);
    if (before_.count(master)) {
        set_repeat_keys(dpy, master, false);  // the server does it on every keyboard of the master
        for (const auto &[device, on] : before_)
            if (on && device != master && device != xtest) set_repeat_keys(dpy, device, true);
        keep_feedback_repeat(dpy, master);
        if (before_.count(xtest) && before_.at(xtest)) keep_feedback_repeat(dpy, xtest);
    } else if (before_.count(xtest)) {
        set_repeat_keys(dpy, xtest, false);
        keep_feedback_repeat(dpy, xtest);
    }
    XFlush(dpy);
    conn_.schedule_drain();
    paused_ = true;
}

void ServerRepeat::resume() {
    resume_timer_->stop();
    if (!paused_) return;
    paused_ = false;
    auto before = std::move(before_);
    before_.clear();
    if (before.empty() || !conn_.alive()) return;
    Display *dpy = conn_.display();
    if (before.count(master_)) {
        set_repeat_keys(dpy, master_, true);  // on every keyboard of the master again
        for (const auto &[device, on] : before)
            if (!on) set_repeat_keys(dpy, device, false);
    } else {
        set_repeat_keys(dpy, xtest_, true);
    }
    for (const auto &[device, on] : before)
        if (on) set_auto_reset(dpy, xkb_opcode_, device, XkbRepeatKeysMask, 0, false);
    XFlush(dpy);
    conn_.schedule_drain();
}

}  // namespace platform::x11
