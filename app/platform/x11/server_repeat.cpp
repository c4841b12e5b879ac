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

// A keyboard's own auto-repeat switch (its keyboard feedback); none when it cannot be read.
// Whoever turns RepeatKeys off turns it off too (`xset r off`, a settings program); a new
// keymap, which copies the core keyboard's controls to every keyboard attached to it (the
// paused ones while a key is held here), leaves it on.
std::optional<bool> feedback_repeat(Display *dpy, int device) {
    XDevice dev{static_cast<XID>(device), 0, nullptr};
    int count = 0;
    XFeedbackState *states = XGetFeedbackControl(dpy, &dev, &count);
    if (!states) return std::nullopt;
    std::optional<bool> on;
    auto *state = reinterpret_cast<char *>(states);
    for (int i = 0; i < count && !on; ++i) {
        const auto *one = reinterpret_cast<XFeedbackState *>(state);
        if (one->c_class == KbdFeedbackClass)
            on = reinterpret_cast<const XKbdFeedbackState *>(one)->global_auto_repeat == AutoRepeatModeOn;
        state += one->length;
    }
    XFreeFeedbackList(states);
    return on;
}

// The core keyboard's auto-repeat switch, as `xset q` shows it: the user's `xset r`
// changes it (and RepeatKeys on every keyboard), a change of RepeatKeys alone may not.
bool core_auto_repeat(Display *dpy) {
    XKeyboardState state{};
    XGetKeyboardControl(dpy, &state);
    return state.global_auto_repeat == AutoRepeatModeOn;
}

// Changes of RepeatKeys on a keyboard are reported to this connection, or no longer: its
// switching, and a change of its pace, which may take the keyboard's auto-repeat switch along.
void watch_controls(Display *dpy, int device, bool on) {
    constexpr unsigned long watched = XkbControlsEnabledMask | XkbRepeatKeysMask;
    XkbSelectEventDetails(dpy, static_cast<unsigned>(device), XkbControlsNotify, watched, on ? watched : 0);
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
    for (int k : keyboards) watch_controls(dpy, k, true);
    apply_pause(keyboards);
    conn_.schedule_drain();
    paused_ = true;
}

// The repeat stops for the XTEST keyboard and the master; every other keyboard the pause
// turned off goes on again at once.
void ServerRepeat::apply_pause(const std::vector<int> &keyboards) {
    Display *dpy = conn_.display();
    const auto on_before = [&](int device) { return before_.count(device) && before_.at(device); };
    if (before_.count(master_)) {
        set_repeat_keys(dpy, master_, false);  // the server does it on every keyboard of the master
        for (const auto &[device, on] : before_)
            if (on && device != master_ && device != xtest_ && !theirs_.count(device))
                set_repeat_keys(dpy, device, true);
        keep_feedback_repeat(dpy, master_);
        if (on_before(xtest_)) keep_feedback_repeat(dpy, xtest_);
    } else if (before_.count(xtest_)) {
        set_repeat_keys(dpy, xtest_, false);
        keep_feedback_repeat(dpy, xtest_);
    }
    // How the keyboards are left, to tell a change of the user's from this: reported by
    // the server as it happens, and put back by nobody but the user.
    left_.clear();
    for (int k : keyboards)
        if (auto on = repeat_keys(dpy, k)) left_[k] = *on;
    left_auto_repeat_ = core_auto_repeat(dpy);
    XFlush(dpy);
}

// A keyboard whose RepeatKeys is no longer as the pause left it was set by the user (or a
// settings program) meanwhile: its setting stands, and its auto-reset goes, so that a crash
// does not undo it either. A change of the core keyboard's (`xset r`) is one for every
// keyboard. Not so what a desktop's settings daemon does to every keyboard at once, as at a
// layout change: a new keymap copies the paused controls to every keyboard (RepeatKeys off,
// their own auto-repeat switch left on), and repeat switched on again reaches the XTEST
// keyboard too. The pause then stands again over what the desktop set last: repeat on for
// every keyboard it had turned off, and on for all once the desktop switched it on.
void ServerRepeat::note_changes() {
    if (!conn_.alive() || theirs_.count(master_)) return;
    Display *dpy = conn_.display();
    std::vector<int> changed;
    bool copied = false, switched_on = false;
    for (const auto &[device, was] : left_) {
        if (theirs_.count(device)) continue;
        // The core keyboard's RepeatKeys follows the keyboard typed on last: its auto-repeat
        // switch alone tells a change of the user's.
        if (device == master_) {
            if (core_auto_repeat(dpy) == left_auto_repeat_) continue;
            // Controls set on the paused core keyboard (a settings daemon's repeat pace) take
            // its auto-repeat switch off along with its RepeatKeys, which the pause holds off;
            // `xset r off` switches every keyboard off. While a keyboard of the person's still
            // repeats, the switch went off by the pause's hand.
            if (left_auto_repeat_ && persons_keyboard_repeats())
                copied = true;
            else
                changed.push_back(device);
            continue;
        }
        const auto now = repeat_keys(dpy, device);
        if (now == std::optional<bool>(was)) continue;
        if (now == std::optional<bool>(false) && feedback_repeat(dpy, device) == std::optional<bool>(true))
            copied = true;
        else if (now == std::optional<bool>(true) && device == xtest_)
            switched_on = true;
        else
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
    if ((copied || switched_on) && !theirs_.count(master_)) {
        if (switched_on)
            for (const auto &[device, was] : left_)
                if (!theirs_.count(device) && !(before_.count(device) && before_.at(device))) {
                    before_[device] = true;
                    set_auto_reset(dpy, xkb_opcode_, device, XkbRepeatKeysMask, XkbRepeatKeysMask, true);
                }
        std::vector<int> keyboards;
        for (const auto &[device, was] : left_) keyboards.push_back(device);
        apply_pause(keyboards);
        qCDebug(x11_log, "key repeat paused again over the desktop's keyboard settings");
    }
    conn_.schedule_drain();
}

bool ServerRepeat::persons_keyboard_repeats() {
    Display *dpy = conn_.display();
    for (const auto &[device, was] : left_)
        if (device != master_ && device != xtest_ && repeat_keys(dpy, device) == std::optional<bool>(true) &&
            feedback_repeat(dpy, device) == std::optional<bool>(true))
            return true;
    return false;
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
