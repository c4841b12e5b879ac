#include "platform/x11/server_repeat.h"

// Qt before Xlib: Xlib's macros (Status, Bool, None) break Qt's headers.
#include <QTimer>

#include "platform/x11/log.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <cstdint>
#include <optional>
#include <string>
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

// The core keyboard's auto-repeat switch, as `xset q` shows it: the user's `xset r`
// changes it (and RepeatKeys on every keyboard), a change of RepeatKeys alone may not.
bool core_auto_repeat(Display *dpy) {
    XKeyboardState state{};
    XGetKeyboardControl(dpy, &state);
    return state.global_auto_repeat == AutoRepeatModeOn;
}

// Changes of RepeatKeys on a keyboard are reported to this connection, or no longer.
void watch_controls(Display *dpy, int device, bool on) {
    XkbSelectEventDetails(dpy, static_cast<unsigned>(device), XkbControlsNotify, XkbControlsEnabledMask,
                          on ? XkbControlsEnabledMask : 0);
}

// The keyboards of a device list attached to the master keyboard, and that master itself.
std::vector<int> keyboards_in(const XIDeviceInfo *info, int count, int master) {
    std::vector<int> out{master};
    for (int i = 0; i < count; ++i)
        if (info[i].use == XISlaveKeyboard && info[i].attachment == master) out.push_back(info[i].deviceid);
    return out;
}

std::vector<int> keyboards_of(Display *dpy, int master) {
    int count = 0;
    XIDeviceInfo *info = XIQueryDevice(dpy, XIAllDevices, &count);
    if (!info) return {master};
    auto out = keyboards_in(info, count, master);
    XIFreeDeviceInfo(info);
    return out;
}

}  // namespace

ServerRepeat::ServerRepeat(Connection &conn)
    : conn_(conn),
      resume_timer_(std::make_unique<QTimer>()),
      handler_name_("server_repeat@" + std::to_string(reinterpret_cast<std::uintptr_t>(this))) {
    resume_timer_->setSingleShot(true);
    resume_timer_->setInterval(resume_delay_ms);
    QObject::connect(resume_timer_.get(), &QTimer::timeout, [this] { resume(); });
    conn_.on_event(handler_name_, [this](XEvent &e) {
        if (paused_ && xkb_event_ >= 0 && e.type == xkb_event_ &&
            reinterpret_cast<XkbEvent &>(e).any.xkb_type == XkbControlsNotify)
            note_changes();
    });
}

ServerRepeat::~ServerRepeat() {
    resume();
    conn_.on_event(handler_name_, nullptr);
}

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
        if (xkb_opcode_ != missing) xkb_event_ = event;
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
        if (master >= 0) keyboards = keyboards_in(info, count, master);
        XIFreeDeviceInfo(info);
    }
    conn_.schedule_drain();
    if (master < 0 || !conn_.alive()) return;
    const auto master_on = repeat_keys(dpy, master);
    if (!master_on || !conn_.alive()) return;
    before_.clear();
    left_.clear();
    theirs_.clear();
    withdrawn_.clear();
    master_ = master;
    xtest_ = xtest;
    if (*master_on) {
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
    // How the keyboards are left, to tell a change of the user's from this: reported by
    // the server as it happens, and put back by nobody but the user.
    for (int k : keyboards) {
        watch_controls(dpy, k, true);
        if (auto on = repeat_keys(dpy, k)) left_[k] = *on;
    }
    left_auto_repeat_ = core_auto_repeat(dpy);
    XFlush(dpy);
    conn_.schedule_drain();
    paused_ = true;
}

// A keyboard whose RepeatKeys is no longer as the pause left it was set by the user (or a
// settings program) meanwhile: its setting stands, and its auto-reset goes, so that a crash
// does not undo it either. A change of the core keyboard's (`xset r`) is one for every
// keyboard.
void ServerRepeat::note_changes() {
    if (!conn_.alive() || theirs_.count(master_)) return;
    Display *dpy = conn_.display();
    std::vector<int> changed;
    for (const auto &[device, was] : left_) {
        if (theirs_.count(device)) continue;
        // The core keyboard's RepeatKeys follows the keyboard typed on last: its auto-repeat
        // switch alone tells a change of the user's.
        if (device == master_ ? core_auto_repeat(dpy) != left_auto_repeat_
                              : repeat_keys(dpy, device) != std::optional<bool>(was))
            changed.push_back(device);
    }
    for (int device : changed) theirs_.insert(device);
    if (theirs_.count(master_))
        for (const auto &[device, was] : left_) theirs_.insert(device);
    for (const auto &[device, on] : before_)
        if (on && theirs_.count(device) && !withdrawn_.count(device)) {
            set_auto_reset(dpy, xkb_opcode_, device, XkbRepeatKeysMask, 0, false);
            withdrawn_.insert(device);
        }
    conn_.schedule_drain();
}

void ServerRepeat::resume() {
    resume_timer_->stop();
    if (!paused_) return;
    if (!conn_.alive()) {
        paused_ = false;
        return;
    }
    Display *dpy = conn_.display();
    note_changes();  // also those the server has not reported yet
    paused_ = false;
    for (const auto &[device, was] : left_) watch_controls(dpy, device, false);
    const auto ours = [&](int device) { return before_.count(device) && !theirs_.count(device); };
    if (ours(master_)) {
        // Every keyboard as it is now, before the master's change reaches them all.
        std::map<int, bool> now;
        for (int k : keyboards_of(dpy, master_))
            if (auto on = repeat_keys(dpy, k)) now[k] = *on;
        set_repeat_keys(dpy, master_, true);  // on every keyboard of the master again
        for (const auto &[device, on] : now)
            if (!(ours(device) ? before_.at(device) : on)) set_repeat_keys(dpy, device, false);
    } else if (!before_.count(master_) && ours(xtest_)) {
        set_repeat_keys(dpy, xtest_, true);
    }
    for (const auto &[device, on] : before_)
        if (on && !withdrawn_.count(device))
            set_auto_reset(dpy, xkb_opcode_, device, XkbRepeatKeysMask, 0, false);
    before_.clear();
    left_.clear();
    theirs_.clear();
    withdrawn_.clear();
    XFlush(dpy);
    conn_.schedule_drain();
    qCDebug(x11_log, "key repeat resumed: what the pause changed is put back");
}

}  // namespace platform::x11
