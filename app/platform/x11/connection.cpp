#include "platform/x11/connection.h"

// Qt before Xlib: Xlib's macros (Status, Bool, None) break Qt's headers.
#include <QAbstractEventDispatcher>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/x11/grabs.h"
#include "platform/x11/held_record.h"
#include "platform/x11/key_roles.h"
#include "platform/x11/keycodes.h"

namespace platform::x11 {

Q_LOGGING_CATEGORY(x11_log, "mavrole.input", QtInfoMsg)

namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Posted events whose raw echo has not come back within this time are forgotten.
constexpr std::int64_t posted_lifetime_ns = 1'000'000'000;
constexpr std::size_t posted_max = 4096;
// A socket counts as writable only while what its peer has not read (with the kernel's
// overhead: 768 bytes for a small write) takes at most a quarter of its send buffer; beyond,
// Xlib waits to write. The server counts as behind once a quarter of that is taken, which
// leaves room for the requests that must still go out (keys, buttons, queries).
constexpr int unread_share_when_behind = 16;
// One wheel click in points, the size of a line of scrolling.
constexpr double points_per_click = 10;
// A repeat of a held key read this much after the server made it is dropped as stale, as
// the driven side drops repeats held up in transit; the server's clock is the monotonic
// one, and an age beyond the second bound means the clocks are not the same at all.
constexpr std::int32_t stale_repeat_ms = 100;
constexpr std::int32_t clocks_apart_ms = 60'000;

// X errors never end the program: they are recorded for `checked` and logged.
Display *trap_display = nullptr;
int trap_error = 0;

int on_x_error(Display *dpy, XErrorEvent *e) {
    if (dpy == trap_display && trap_error == 0) trap_error = e->error_code;
    return 0;
}

int on_io_error(Display *) { return 0; }

constexpr std::uint16_t no_key = 0xFFFF;

// The program's button numbers: 0 left, 1 right, 2 middle, then the further ones; X has
// 1 left, 2 middle, 3 right, 4 to 7 for the wheels and 8 up for the further ones.
std::optional<std::uint32_t> button_number(int x_button) {
    if (x_button < 1 || (x_button >= 4 && x_button <= 7)) return std::nullopt;
    const int number = x_button == 1 ? 0 : x_button == 2 ? 2 : x_button == 3 ? 1 : x_button - 5;
    if (number >= 32) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

std::uint32_t keysym_to_unicode(KeySym sym) {
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<std::uint32_t>(sym);
    if ((sym & 0xFF000000) == 0x01000000) return static_cast<std::uint32_t>(sym & 0x00FFFFFF);
    switch (sym) {
    case XK_BackSpace: return 0x08;
    case XK_Tab: return 0x09;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Escape: return 0x1B;
    case XK_Delete: return 0x7F;
    default: return 0;
    }
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const char *name, std::string &error, std::string *missing) {
    static const bool handlers = [] {
        XSetErrorHandler(on_x_error);
        XSetIOErrorHandler(on_io_error);
        return true;
    }();
    (void)handlers;
    Display *dpy = XOpenDisplay(name);
    if (!dpy) {
        error = "cannot open the X display";
        return nullptr;
    }
    std::unique_ptr<Connection> c(new Connection);
    c->dpy_ = dpy;
    c->alive_ = true;
    c->root_ = DefaultRootWindow(dpy);
    XSetIOErrorExitHandler(dpy, &Connection::io_exit, c.get());
    int send_buffer = 0;
    socklen_t size = sizeof send_buffer;
    if (getsockopt(ConnectionNumber(dpy), SOL_SOCKET, SO_SNDBUF, &send_buffer, &size) == 0 && send_buffer > 0)
        c->behind_bytes_ = send_buffer / unread_share_when_behind;

    const auto lacks = [&](const char *extension) {
        error = std::string("the X server lacks ") + extension;
        if (missing) *missing = extension;
        return nullptr;
    };
    int event = 0, err = 0, major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &c->xi_opcode_, &event, &err) ||
        XIQueryVersion(dpy, &major, &minor) != Success || major * 10 + minor < 22)
        return lacks("XInput 2.2");
    if (!XTestQueryExtension(dpy, &event, &err, &major, &minor)) return lacks("XTEST");
    if (!XFixesQueryExtension(dpy, &event, &err)) return lacks("XFIXES");
    major = 4;
    minor = 0;
    XFixesQueryVersion(dpy, &major, &minor);
    if (!XRRQueryExtension(dpy, &c->rr_event_base_, &err)) return lacks("RANDR");
    XRRSelectInput(dpy, c->root_, RRScreenChangeNotifyMask);

    // The XTEST devices of the masters this connection's XTest events go through: those
    // of its client pointer and the keyboard paired with it.
    int client_pointer = -1, client_keyboard = -1;
    XIGetClientPointer(dpy, None, &client_pointer);
    c->client_pointer_ = client_pointer;
    int count = 0;
    if (XIDeviceInfo *info = XIQueryDevice(dpy, XIAllDevices, &count)) {
        for (int i = 0; i < count; ++i) {
            if (info[i].deviceid == client_pointer) client_keyboard = info[i].attachment;
            // None set for this client: the server's first master pointer serves it.
            if (c->client_pointer_ <= 0 && info[i].use == XIMasterPointer)
                c->client_pointer_ = info[i].deviceid;
        }
        for (int i = 0; i < count; ++i) {
            if (!std::strstr(info[i].name, "XTEST")) continue;
            const bool ours = info[i].attachment == client_pointer || info[i].attachment == client_keyboard;
            if (!ours && client_keyboard >= 0) continue;
            if (info[i].use == XISlavePointer) {
                c->xtest_pointer_ = info[i].deviceid;
                for (int k = 0; k < info[i].num_classes; ++k)
                    if (info[i].classes[k]->type == XIButtonClass)
                        c->xtest_buttons_ =
                            reinterpret_cast<XIButtonClassInfo *>(info[i].classes[k])->num_buttons;
            }
            if (info[i].use == XISlaveKeyboard) c->xtest_keyboard_ = info[i].deviceid;
        }
        XIFreeDeviceInfo(info);
    }
    // What an earlier run left down through XTest (it ended with its guard) goes up first,
    // so that it is not taken for keys the user holds: its window is gone, or its id is
    // another client's now and lacks the run's token.
    if (const int released = release_held(dpy))
        qCInfo(x11_log, "keys and buttons an earlier run left held down, released: %d", released);
    c->watch_key_roles();
    // Keys held now: what the user holds counts from the start.
    c->read_keys();
    c->refresh_monitors();

    // The master keyboard paired with the master pointer, as the core grabs would take.
    int master_keyboard = -1;
    if (XIDeviceInfo *info = XIQueryDevice(dpy, c->client_pointer_, &count)) {
        if (count > 0) master_keyboard = info->attachment;
        XIFreeDeviceInfo(info);
    }
    Display *grab_dpy = XOpenDisplay(name);
    if (!grab_dpy) {
        error = "cannot open a second connection to the X display";
        return nullptr;
    }
    XSetIOErrorExitHandler(grab_dpy, &Connection::io_exit, c.get());
    c->grabs_ = std::make_unique<Grabs>(grab_dpy, master_keyboard, c->client_pointer_, c->alive_,
                                        [raw = c.get()] { return raw->held_down(); });
    c->grabs_->taken = [raw = c.get()] { raw->taken(); };
    c->grab_notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(grab_dpy), QSocketNotifier::Read);
    QObject::connect(c->grab_notifier_.get(), &QSocketNotifier::activated,
                     [raw = c.get()] { raw->drain_grabbed(); });

    c->notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy), QSocketNotifier::Read);
    QObject::connect(c->notifier_.get(), &QSocketNotifier::activated, [raw = c.get()] { raw->drain(); });
    // Any Xlib call may read the events that have come by then into Xlib's queue (XFlush
    // does, and so does a request that waits for its reply), where the socket's notifier
    // no longer sees them: they are handled before the thread waits for more, not whenever
    // a later request happens to drain the queue (the repeat's resumption, a second on).
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, c->notifier_.get(),
                         [raw = c.get()] {
                             if (raw->alive_ && XEventsQueued(raw->dpy_, QueuedAlready) > 0) raw->drain();
                             if (raw->alive_ && XEventsQueued(raw->grabs_->display(), QueuedAlready) > 0)
                                 raw->drain_grabbed();
                         });
    XFlush(dpy);
    return c;
}

Connection::~Connection() {
    *life_ = false;
    notifier_.reset();
    grab_notifier_.reset();
    grabs_.reset();
    if (dpy_) XCloseDisplay(dpy_);
}

bool Connection::grab() {
    if (!alive_) return false;
    if (grabbed_) return true;
    if (!grabs_->hold()) return false;
    grabbed_ = true;
    return true;
}

void Connection::ungrab() {
    if (!grabbed_) return;
    grabbed_ = false;
    grabs_->release();
}

bool Connection::keyboard_held_elsewhere() { return alive_ && grabs_->keyboard_held_elsewhere(); }

void Connection::on_taken(const std::string &name, std::function<void()> handler) {
    if (handler)
        taken_handlers_[name] = std::move(handler);
    else
        taken_handlers_.erase(name);
}

void Connection::taken() {
    grabbed_ = false;
    auto handlers = taken_handlers_;
    for (auto &[name, h] : handlers) h();
}

bool Connection::held_down() const {
    return buttons_ != 0 || std::find(keys_down_.begin(), keys_down_.end(), true) != keys_down_.end();
}

void Connection::drain_grabbed() {
    Display *dpy = grabs_->display();
    while (alive_ && XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        handle_grabbed(e);
    }
}

// Called by Xlib when the connection broke, from inside whatever call noticed it.
// Returning keeps the process alive; the display answers nothing from now on.
void Connection::io_exit(Display *, void *self) {
    auto *c = static_cast<Connection *>(self);
    if (!c->alive_) return;
    c->alive_ = false;
    c->error_ = "the X server went away";
    if (c->notifier_) c->notifier_->setEnabled(false);
    if (c->grab_notifier_) c->grab_notifier_->setEnabled(false);
    std::weak_ptr<bool> life = c->life_;
    QTimer::singleShot(0, [c, life] {
        if (life.expired()) return;
        c->server_gone();
    });
}

void Connection::server_gone() {
    grabbed_ = false;
    grabs_->release();
    auto handlers = lost_handlers_;
    for (auto &[name, h] : handlers) h(error_);
}

void Connection::on_lost(const std::string &name, std::function<void(const std::string &)> handler) {
    if (handler)
        lost_handlers_[name] = std::move(handler);
    else
        lost_handlers_.erase(name);
}

void Connection::listen(const std::string &name, std::function<void(const TapEvent &)> listener) {
    auto changed = std::make_shared<Listeners>(*listeners_);
    (*changed)[name] = std::move(listener);
    listeners_ = std::move(changed);
    select_raw(true);
}

void Connection::unlisten(const std::string &name) {
    auto changed = std::make_shared<Listeners>(*listeners_);
    changed->erase(name);
    listeners_ = std::move(changed);
    if (listeners_->empty()) select_raw(false);
}

void Connection::on_event(const std::string &name, std::function<void(_XEvent &)> handler) {
    if (handler)
        handlers_[name] = std::move(handler);
    else
        handlers_.erase(name);
}

void Connection::select_raw(bool on) {
    if (!alive_ || raw_selected_ == on) return;
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(mask, XI_RawMotion);
        XISetMask(mask, XI_RawButtonPress);
        XISetMask(mask, XI_RawButtonRelease);
        XISetMask(mask, XI_RawKeyPress);
        XISetMask(mask, XI_RawKeyRelease);
    }
    XIEventMask em{XIAllMasterDevices, sizeof mask, mask};
    if (on) listened_from_ = NextRequest(dpy_);
    XISelectEvents(dpy_, root_, &em, 1);
    XFlush(dpy_);
    raw_selected_ = on;
    // Where the pointer is now, for telling the XTEST pointer's kinds of motion apart.
    xtest_last_px_.reset();
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int buttons = 0;
    if (on && XQueryPointer(dpy_, root_, &root_return, &child, &rx, &ry, &wx, &wy, &buttons))
        xtest_last_px_ = std::make_pair(rx, ry);
    // Nothing was heard while no one listened: a button let go meanwhile would count as
    // held for good, and a held button stops every crossing; a modifier, as held in every
    // record sent to a peer.
    if (on) {
        pressed_buttons();
        read_keys();
    }
    schedule_drain();
}

std::uint32_t Connection::pressed_buttons() {
    if (!alive_) return buttons_;
    Window root_return = 0, child = 0;
    double rx = 0, ry = 0, wx = 0, wy = 0;
    XIButtonState state{};
    XIModifierState mods{};
    XIGroupState group{};
    const bool ok = XIQueryPointer(dpy_, client_pointer_, root_, &root_return, &child, &rx, &ry, &wx, &wy,
                                   &state, &mods, &group);
    schedule_drain();
    if (!ok || !alive_) return buttons_;
    std::uint32_t down = 0;
    for (int b = 1; b < state.mask_len * 8; ++b)
        if (XIMaskIsSet(state.mask, b))
            if (auto number = button_number(b)) down |= 1u << *number;
    XFree(state.mask);
    // Raw events of this listening still queued went before this answer: each leaves its
    // button as it was after it, the last one as it is now.
    buttons_ = down;
    return buttons_;
}

void Connection::flush() {
    if (alive_) XFlush(dpy_);
}

bool Connection::behind() const {
    int unread = 0;  // bytes written that the server has not read, as the kernel counts them
    if (!alive_ || ioctl(ConnectionNumber(dpy_), TIOCOUTQ, &unread) != 0) return false;
    return unread > behind_bytes_;
}

void Connection::schedule_drain() {
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
    std::weak_ptr<bool> life = life_;
    QTimer::singleShot(0, [this, life] {
        if (life.expired()) return;
        drain_scheduled_ = false;
        drain();
    });
}

void Connection::drain() {
    while (alive_ && XPending(dpy_) > 0) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == GenericEvent && e.xcookie.extension == xi_opcode_) {
            if (XGetEventData(dpy_, &e.xcookie)) {
                handle_raw(e.xcookie.data, e.xcookie.evtype);
                XFreeEventData(dpy_, &e.xcookie);
            }
            continue;
        }
        if (e.type == rr_event_base_ + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&e);
            refresh_monitors();
        }
        auto handlers = handlers_;
        for (auto &[name, h] : handlers) h(e);
    }
}

int Connection::checked(const std::function<void()> &requests) {
    if (!alive_) return BadImplementation;
    trap_display = dpy_;
    trap_error = 0;
    requests();
    XSync(dpy_, False);
    const int code = alive_ ? trap_error : BadImplementation;
    trap_display = nullptr;
    trap_error = 0;
    schedule_drain();
    return code;
}

std::optional<Point> Connection::pointer() {
    if (!alive_) return std::nullopt;
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    const bool ok = XQueryPointer(dpy_, root_, &root_return, &child, &rx, &ry, &wx, &wy, &mask);
    schedule_drain();
    if (!ok || !alive_) return std::nullopt;
    return to_points(rx, ry);
}

void Connection::refresh_monitors() {
    if (!alive_) return;
    monitors_.clear();
    int n = 0;
    XRRMonitorInfo *info = XRRGetMonitors(dpy_, root_, True, &n);
    std::vector<XRRMonitorInfo> list(info, info + (info ? n : 0));
    if (info) XRRFreeMonitors(info);
    if (list.empty()) {
        XRRMonitorInfo whole{};
        whole.width = DisplayWidth(dpy_, DefaultScreen(dpy_));
        whole.height = DisplayHeight(dpy_, DefaultScreen(dpy_));
        whole.primary = True;
        list.push_back(whole);
    }
    // The primary monitor first; its top-left corner is the origin.
    std::stable_partition(list.begin(), list.end(), [](const XRRMonitorInfo &m) { return m.primary; });
    origin_x_ = list.front().x;
    origin_y_ = list.front().y;
    for (const auto &m : list) {
        const Point p = to_points(m.x, m.y);
        monitors_.push_back({p.x, p.y, m.width / scale, m.height / scale, scale});
    }
}

Point Connection::to_points(double x_px, double y_px) const {
    return {(x_px - origin_x_) / scale, (y_px - origin_y_) / scale};
}

void Connection::to_pixels(Point p, int &x_px, int &y_px) const {
    auto px = [&](double v, double origin) {
        const double r = std::round(v * scale + origin);
        return static_cast<int>(std::clamp(r, -32768.0, 32767.0));
    };
    x_px = px(p.x, origin_x_);
    y_px = px(p.y, origin_y_);
}

// The keys down and the modifiers and Caps Lock they make, as the server has them now; keys
// this program posted and has not released are not the user's modifiers. Read after raw
// events are selected, so that a change in between comes again as an event, which changes
// nothing then.
void Connection::read_keys() {
    char keys[32];
    XQueryKeymap(dpy_, keys);
    flags_ = 0;
    for (int kc = 8; kc < 256; ++kc) {
        keys_down_[kc] = (keys[kc / 8] >> (kc % 8)) & 1;
        if (!keys_down_[kc] || posted_down_[static_cast<std::size_t>(kc)]) continue;
        if (auto mac = roles_->key_code(kc)) update_modifier(*mac, true);
    }
    XkbStateRec state;
    if (XkbGetState(dpy_, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask))
        flags_ |= event_flags::caps_lock;
}

// Keys are read by what the keymap makes of them, read again whenever it changes.
void Connection::watch_key_roles() {
    roles_ = std::make_unique<KeyRoles>(dpy_);
    on_event("key roles", [this](XEvent &e) { roles_->note(e); });
}

void Connection::note_posted(Posted kind, int detail) {
    if ((kind == Posted::key_press || kind == Posted::key_release) && detail >= 0 && detail < 256)
        posted_down_[static_cast<std::size_t>(detail)] = kind == Posted::key_press;
    const auto now = now_ns();
    while (!posted_.empty() && (posted_.front().deadline_ns < now || posted_.size() >= posted_max))
        posted_.pop_front();
    posted_.push_back({kind, detail, now + posted_lifetime_ns});
}

bool Connection::take_posted(Posted kind, int detail) {
    const auto now = now_ns();
    while (!posted_.empty() && posted_.front().deadline_ns < now) posted_.pop_front();
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        if (it->kind == kind && (kind == Posted::motion || it->detail == detail)) {
            posted_.erase(it);
            return true;
        }
    }
    return false;
}

void Connection::update_modifier(std::uint16_t mac, bool down) {
    const ModifierKey *m = modifier_key(mac);
    if (!m) return;
    if (down)
        flags_ |= m->side_flag;
    else
        flags_ &= ~m->side_flag;
    // The device-independent bit stays while either side is down.
    std::uint64_t sides = 0;
    for (const auto &k : modifier_keys)
        if (k.flag == m->flag) sides |= k.side_flag;
    if (flags_ & sides)
        flags_ |= m->flag;
    else
        flags_ &= ~m->flag;
}

std::uint32_t Connection::unicode_for(int keycode) const {
    const int level = (flags_ & event_flags::shift) ? 1 : 0;
    KeySym sym = XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(keycode), 0, level);
    if ((flags_ & event_flags::caps_lock) && sym >= XK_a && sym <= XK_z && !level)
        sym -= 0x20;
    else if ((flags_ & event_flags::caps_lock) && sym >= XK_A && sym <= XK_Z && level)
        sym += 0x20;
    return keysym_to_unicode(sym);
}

std::optional<std::vector<Connection::AbsoluteAxis>> &Connection::absolute_axes(int device) {
    auto it = devices_.find(device);
    if (it != devices_.end()) return it->second;
    std::optional<std::vector<AbsoluteAxis>> axes;
    int count = 0;
    if (XIDeviceInfo *info = XIQueryDevice(dpy_, device, &count)) {
        for (int c = 0; count > 0 && c < info->num_classes; ++c) {
            if (info->classes[c]->type != XIValuatorClass) continue;
            auto *v = reinterpret_cast<XIValuatorClassInfo *>(info->classes[c]);
            if (v->mode != XIModeAbsolute || v->number > 1) continue;
            if (!axes) axes.emplace(2);
            (*axes)[v->number].min = v->min;
            (*axes)[v->number].max = v->max;
        }
        XIFreeDeviceInfo(info);
    }
    schedule_drain();
    return devices_[device] = std::move(axes);
}

// The XTEST pointer carries both kinds of motion with nothing to tell them apart:
// relative moves report deltas, absolute ones the position. Where the pointer ended
// up tells which it was; an absolute move becomes the change from the last position.
// Of several moves read at once only the last can be told this way: the others count
// as relative (programs that drive the pointer in bulk should move it relatively).
void Connection::xtest_motion(double v[2]) {
    const int w = DisplayWidth(dpy_, DefaultScreen(dpy_)), h = DisplayHeight(dpy_, DefaultScreen(dpy_));
    auto clamp_to = [](double value, int size) {
        return static_cast<int>(std::clamp(std::round(value), 0.0, size - 1.0));
    };
    // Not the last of the moves read: relative, and no round trip to the server for it
    // (a query per move is what let a fast stream fall behind).
    if (XEventsQueued(dpy_, QueuedAlready) > 0) {
        if (xtest_last_px_)
            xtest_last_px_ = std::make_pair(clamp_to(xtest_last_px_->first + v[0], w),
                                            clamp_to(xtest_last_px_->second + v[1], h));
        return;
    }
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy_, root_, &root_return, &child, &rx, &ry, &wx, &wy, &mask) || !alive_) return;
    if (xtest_last_px_) {
        const auto [lx, ly] = *xtest_last_px_;
        const bool as_absolute = clamp_to(v[0], w) == rx && clamp_to(v[1], h) == ry;
        const bool as_relative = clamp_to(lx + v[0], w) == rx && clamp_to(ly + v[1], h) == ry;
        if (as_absolute && !as_relative) {
            v[0] -= lx;
            v[1] -= ly;
        }
    }
    xtest_last_px_ = std::make_pair(rx, ry);
}

void Connection::handle_raw(void *data, int evtype) {
    auto *raw = static_cast<XIRawEvent *>(data);
    TapEvent e;
    const bool from_xtest = raw->sourceid == xtest_pointer_ || raw->sourceid == xtest_keyboard_;
    auto synthetic = [&](Posted kind, int detail) { return from_xtest && take_posted(kind, detail); };
    bool modifier_pressed = false;

    switch (evtype) {
    case XI_RawMotion: {
        e.synthetic = synthetic(Posted::motion, 0);
        double v[2] = {0, 0};
        const double *values = raw->valuators.values;
        for (int i = 0; i < raw->valuators.mask_len * 8 && i < 2; ++i)
            if (XIMaskIsSet(raw->valuators.mask, i)) v[i] = *values++;
        // Absolute devices report positions: their deltas are the change, in pixels.
        if (from_xtest) {
            if (!e.synthetic) xtest_motion(v);
        } else {
            if (auto &axes = absolute_axes(raw->sourceid)) {
                const double extent[2] = {double(DisplayWidth(dpy_, DefaultScreen(dpy_))),
                                          double(DisplayHeight(dpy_, DefaultScreen(dpy_)))};
                for (int i = 0; i < 2; ++i) {
                    auto &a = (*axes)[i];
                    const double range = a.max - a.min;
                    const double now = range > 0 ? (v[i] - a.min) * extent[i] / range : v[i];
                    const double d = a.seen ? now - a.last : 0;
                    a.last = now;
                    a.seen = true;
                    v[i] = d;
                }
            }
        }
        e.delta_x = v[0] / scale;
        e.delta_y = v[1] / scale;
        if (buttons_ & 0x1)
            e.type = event_type::left_dragged;
        else if (buttons_ & 0x2)
            e.type = event_type::right_dragged;
        else if (buttons_)
            e.type = event_type::other_dragged;
        else
            e.type = event_type::mouse_moved;
        break;
    }
    case XI_RawButtonPress:
    case XI_RawButtonRelease: {
        const bool press = evtype == XI_RawButtonPress;
        const int b = raw->detail;
        e.synthetic = synthetic(press ? Posted::button_press : Posted::button_release, b);
        if (b >= 4 && b <= 7) {
            if (!press) return;
            e.type = event_type::scroll_wheel;
            e.scroll_y = b == 4 ? points_per_click : b == 5 ? -points_per_click : 0;
            e.scroll_x = b == 6 ? points_per_click : b == 7 ? -points_per_click : 0;
            break;
        }
        const std::uint32_t number = button_number(b).value_or(static_cast<std::uint32_t>(b - 5));
        e.button = number;
        // The user's presses count; a release lets go whoever pressed (a resync may have
        // found a button this program's replay holds). One heard before listening last
        // started is no news: the server's answer since has it, and what came after it.
        if (number < 32 && raw->serial >= listened_from_) {
            if (press && !e.synthetic)
                buttons_ |= 1u << number;
            else if (!press)
                buttons_ &= ~(1u << number);
        }
        if (number == 0)
            e.type = press ? event_type::left_down : event_type::left_up;
        else if (number == 1)
            e.type = press ? event_type::right_down : event_type::right_up;
        else
            e.type = press ? event_type::other_down : event_type::other_up;
        break;
    }
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
        const bool press = evtype == XI_RawKeyPress;
        const int kc = raw->detail;
        if (kc < 8 || kc > 255) return;
        last_key_time_ = raw->time;
        e.synthetic = synthetic(press ? Posted::key_press : Posted::key_release, kc);
        const bool was_down = keys_down_[kc];
        keys_down_[kc] = press;
        const auto mac = roles_->key_code(kc);
        e.key_code = mac.value_or(no_key);
        e.native_key = static_cast<std::uint32_t>(kc);
        if (mac && modifier_key(*mac)) {
            if (press && was_down) return;  // a repeating modifier changes nothing
            if (!e.synthetic) update_modifier(*mac, press);
            e.type = event_type::flags_changed;
            modifier_pressed = press && !e.synthetic;
        } else if (mac && *mac == caps_lock_key) {
            if (!press || was_down) return;
            if (!e.synthetic) flags_ ^= event_flags::caps_lock;
            e.type = event_type::flags_changed;
        } else {
            e.type = press ? event_type::key_down : event_type::key_up;
            e.autorepeat = press && was_down;
            if (press) e.unicode = unicode_for(kc);
        }
        break;
    }
    default: return;
    }
    e.flags = flags_;
    e.time_ms = static_cast<std::int64_t>(raw->time);  // the server's clock is the monotonic one
    // A touch takes back grabs put down meanwhile; when a locker has them, it is theirs.
    if (!e.synthetic && grabbed_ && !grabs_->touched()) return;
    if (modifier_pressed && grabbed_) spoil_modifier_tap();
    deliver(e);
}

// A modifier pressed while this computer drives another. A desktop that acts on a modifier
// pressed and let go alone (KWin's Meta opening the launcher) reads the raw events, which
// reach every client whatever the grabs: a key the keymap gives nothing, pressed and let go
// at once through XTest while the modifier is down, makes it part of a chord there. The
// grab takes that key (no window sees it) and the tap passes over it; it goes out before the
// modifier is handed on to the peer, well within the shortest tap a person makes.
void Connection::spoil_modifier_tap() {
    const auto spare = roles_->spare_keycode();
    if (!spare || !alive_) return;
    note_posted(Posted::key_press, *spare);
    XTestFakeKeyEvent(dpy_, *spare, True, CurrentTime);
    note_posted(Posted::key_release, *spare);
    XTestFakeKeyEvent(dpy_, *spare, False, CurrentTime);
    XFlush(dpy_);
}

void Connection::deliver(TapEvent &e) {
    const auto listeners = listeners_;
    for (const auto &[name, l] : *listeners) {
        if (!alive_) break;
        l(e);
    }
}

// The server's own repeat of a held key, as the grab sees it (the raw events carry none).
// It is handed on like a raw key press, unless the raw events tell it is out of date: its
// key is up by now, a later key event was handed on before it (the repeat would land after
// it), or it waited long enough to be stale (this program was held up; a person holding a
// key wants no burst of catch-up repeats).
void Connection::handle_grabbed(XEvent &ev) {
    Display *dpy = grabs_->display();
    grabs_->event(ev);
    if (ev.type != GenericEvent || ev.xcookie.extension != xi_opcode_ || ev.xcookie.evtype != XI_KeyPress ||
        !XGetEventData(dpy, &ev.xcookie))
        return;
    const auto *key = static_cast<const XIDeviceEvent *>(ev.xcookie.data);
    const bool repeat = key->flags & XIKeyRepeat;
    const int kc = key->detail;
    const unsigned long time = key->time;
    XFreeEventData(dpy, &ev.xcookie);
    if (!repeat || kc < 8 || kc > 255 || !grabbed_ || !keys_down_[kc]) return;
    const auto not_after = [](unsigned long a, unsigned long b) {  // server times wrap at 32 bits
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a - b)) <= 0;
    };
    if (last_key_time_ && not_after(time, *last_key_time_)) return;
    const auto now_ms = static_cast<unsigned long>(now_ns() / 1'000'000);
    const auto age = static_cast<std::int32_t>(static_cast<std::uint32_t>(now_ms - time));
    if (age > stale_repeat_ms && age < clocks_apart_ms) return;
    const auto mac = roles_->key_code(kc);
    if (!mac || modifier_key(*mac) || *mac == caps_lock_key) return;
    TapEvent e;
    e.type = event_type::key_down;
    e.key_code = *mac;
    e.native_key = static_cast<std::uint32_t>(kc);
    e.autorepeat = true;
    e.unicode = unicode_for(kc);
    e.flags = flags_;
    e.time_ms = static_cast<std::int64_t>(time);
    deliver(e);
}

}  // namespace platform::x11
