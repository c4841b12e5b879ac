#include "platform/event_post/x11_event_post.h"

// Qt before Xlib: Xlib's macros (Status, Bool, None) break Qt's headers.
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "arrangement/geometry.h"
#include "platform/event_post/input_guard.h"
#include "platform/x11/key_roles.h"
#include "platform/x11/keycodes.h"

namespace platform {
namespace {

// Precise scrolling arrives in pixels; X scrolls by wheel clicks of about a line.
constexpr double pixels_per_click = 10;
// How soon a move held back for a server that is behind is tried again.
constexpr std::chrono::milliseconds retry_interval{4};

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The nearest point on any monitor: nothing is ever posted off the screens.
Point onto(const std::vector<Rect> &monitors, Point p) { return arrangement::nearest_point_on(monitors, p); }

// The Mac key codes of the modifier keys and Caps Lock.
bool is_modifier(std::uint16_t mac) { return mac >= 0x36 && mac <= 0x3E; }

// Whether the flags want this modifier key down: its own side's flag, or its kind's alone
// for the left key (a peer that names no side).
bool wanted(const x11::ModifierKey &m, std::uint64_t flags) {
    if (!(flags & m.flag)) return false;
    if (flags & m.side_flag) return true;
    for (const auto &other : x11::modifier_keys)
        if (other.flag == m.flag && (flags & other.side_flag)) return false;
    constexpr std::uint64_t left =
        event_flags::left_shift | event_flags::left_control | event_flags::left_alt | event_flags::left_super;
    return (m.side_flag & left) != 0;
}

}  // namespace

X11EventPoster::X11EventPoster(x11::Connection &conn) : conn_(conn), repeat_(conn) {
    if (!conn_.alive()) return;
    // Never mapped: it only lives as long as this connection, which the guard sees end.
    Display *dpy = conn_.display();
    XSetWindowAttributes attributes{};
    const Window owner =
        XCreateWindow(dpy, conn_.root(), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
    held_ = x11::start_run(dpy, owner);
    XFlush(dpy);
    start_input_guard(DisplayString(dpy), held_.owner, held_.run);
}

X11EventPoster::~X11EventPoster() {
    // The guard goes with the window, releasing what is still listed.
    if (conn_.alive() && held_.owner) {
        XDestroyWindow(conn_.display(), held_.owner);
        XFlush(conn_.display());
    }
}

// What was written while the server was behind waits in Xlib's buffer, and a move waits as
// the latest target: both go once the server has read what it was sent before.
void X11EventPoster::send_later() {
    if (!retry_) {
        retry_ = std::make_unique<QTimer>();
        retry_->setSingleShot(true);
        retry_->setInterval(retry_interval);
        QObject::connect(retry_.get(), &QTimer::timeout, [this] {
            if (!conn_.alive()) return;
            if (conn_.behind()) return retry_->start();
            write_held_motion();
            XFlush(conn_.display());
        });
    }
    if (!retry_->isActive()) retry_->start();
}

void X11EventPoster::write_motion(Point p) {
    int x = 0, y = 0;
    conn_.to_pixels(p, x, y);
    conn_.note_posted(x11::Connection::Posted::motion, 0);
    XTestFakeMotionEvent(conn_.display(), -1, x, y, CurrentTime);
    last_ = p;
}

void X11EventPoster::write_held_motion() {
    if (!held_motion_) return;
    write_motion(*held_motion_);
    held_motion_.reset();
}

void X11EventPoster::click(int button, int times) {
    for (int i = 0; i < times; ++i) {
        conn_.note_posted(x11::Connection::Posted::button_press, button);
        XTestFakeButtonEvent(conn_.display(), static_cast<unsigned>(button), True, CurrentTime);
        conn_.note_posted(x11::Connection::Posted::button_release, button);
        XTestFakeButtonEvent(conn_.display(), static_cast<unsigned>(button), False, CurrentTime);
    }
}

void X11EventPoster::key(int keycode, bool down) {
    conn_.note_posted(down ? x11::Connection::Posted::key_press : x11::Connection::Posted::key_release,
                      keycode);
    XTestFakeKeyEvent(conn_.display(), static_cast<unsigned>(keycode), down, CurrentTime);
}

// Down, listed before the press reaches the server, and up, listed until after the
// release; the server's own repeat is paused while this poster holds any key.
void X11EventPoster::hold_key(int keycode) {
    if (held_.keys.none()) repeat_.keys_held(true);
    held_.keys[static_cast<std::size_t>(keycode)] = true;
    x11::record_held(conn_.display(), held_);
    key(keycode, true);
}

// Only what this poster pressed: a key this computer's user holds stays down.
void X11EventPoster::let_go_of_key(int keycode) {
    if (!held_.keys[static_cast<std::size_t>(keycode)]) return;
    key(keycode, false);
    held_.keys[static_cast<std::size_t>(keycode)] = false;
    x11::record_held(conn_.display(), held_);
    if (held_.keys.none()) repeat_.keys_held(false);
}

// Whether a key this poster did not press is down and does what the key does: the key
// itself, or one the keymap gives the same modifier (the user's right Shift for a left one,
// but never Alt for AltGr).
bool X11EventPoster::held_by_someone_else(const std::array<char, 32> &keymap, int keycode) {
    auto &roles = conn_.key_roles();
    const unsigned mask = roles.modifier_mask(keycode);
    for (int kc = 8; kc < 256; ++kc) {
        if (!((keymap[kc / 8] >> (kc % 8)) & 1) || held_.keys[static_cast<std::size_t>(kc)]) continue;
        if (kc == keycode || (mask && roles.modifier_mask(kc) == mask)) return true;
    }
    return false;
}

// The keys down on the server are what the flags name (see the header), each modifier key
// of the side the flags name, as this computer's keymap has it (a right Alt is AltGr where
// the keymap makes it that). Whether someone else holds it is asked of the server (a round
// trip) only when a key would go down, and not while the server is behind: then the key
// goes down unasked. A key's release presses nothing: it types nothing, and a modifier
// pressed and let go of for it alone (a lone Super, say) would act on its own.
void X11EventPoster::match_modifiers(std::uint64_t flags, bool may_press) {
    std::optional<std::array<char, 32>> keymap;
    auto &roles = conn_.key_roles();
    for (const std::uint16_t mac : {0x38, 0x3C, 0x3B, 0x3E, 0x3A, 0x3D, 0x37, 0x36}) {  // Shift first
        const auto &m = *x11::modifier_key(mac);
        // The key pressed for this side, kept: the keymap may have changed since.
        const auto pressed = flag_keys_.find(m.side_flag);
        if (!wanted(m, flags)) {
            held_elsewhere_ &= ~m.side_flag;
            if (pressed == flag_keys_.end()) continue;
            const int kc = pressed->second;
            flag_keys_.erase(pressed);
            let_go_of_key(kc);
            continue;
        }
        const auto kc = roles.keycode_for(m.mac);
        if (!may_press || !kc || held_elsewhere_ & m.side_flag || held_.keys[*kc] ||
            pressed != flag_keys_.end())
            continue;
        if (!keymap && !conn_.behind()) {
            keymap.emplace();
            XQueryKeymap(conn_.display(), keymap->data());
        }
        if (keymap && held_by_someone_else(*keymap, *kc)) {
            held_elsewhere_ |= m.side_flag;
            continue;
        }
        flag_keys_[m.side_flag] = *kc;
        hold_key(*kc);
    }
}

// A record's own press or release of a key pressed for the flags: from now on the peer's.
void X11EventPoster::hand_to_records(int keycode) {
    std::erase_if(flag_keys_, [keycode](const auto &side) { return side.second == keycode; });
}

// A key held already is the keycode it went down as, whatever the keymap says now.
std::optional<std::uint8_t> X11EventPoster::keycode_of(std::uint16_t code) {
    if (const auto held = pressed_as_.find(code); held != pressed_as_.end()) return held->second;
    return conn_.key_roles().keycode_for(code);
}

void X11EventPoster::release_modifiers() {
    held_elsewhere_ = 0;
    std::bitset<256> pressed;  // let go of in keycode order
    for (const auto &[side, kc] : std::exchange(flag_keys_, {})) pressed[std::size_t(kc)] = true;
    if (pressed.none() || !conn_.alive()) return;
    for (int kc = 0; kc < 256; ++kc)
        if (pressed[static_cast<std::size_t>(kc)]) let_go_of_key(kc);
    flush();
}

void X11EventPoster::flush() {
    if (conn_.behind())
        send_later();
    else
        XFlush(conn_.display());
}

// Down or up; a button pressed is listed before its press reaches the server, and leaves the list
// after its release: the record never lists less than is down.
void X11EventPoster::press_button(int button, bool down) {
    const bool listed = held_.buttons[static_cast<std::size_t>(button)];
    if (down && !listed) {
        held_.buttons[static_cast<std::size_t>(button)] = true;
        x11::record_held(conn_.display(), held_);
    }
    conn_.note_posted(down ? x11::Connection::Posted::button_press : x11::Connection::Posted::button_release,
                      button);
    XTestFakeButtonEvent(conn_.display(), static_cast<unsigned>(button), down, CurrentTime);
    if (!down && listed) {
        held_.buttons[static_cast<std::size_t>(button)] = false;
        x11::record_held(conn_.display(), held_);
    }
}

bool X11EventPoster::post(const PostedEvent &e) {
    if (!conn_.alive()) return false;
    // A point that is not a number has no nearest point on a screen.
    if (!std::isfinite(e.location.x) || !std::isfinite(e.location.y)) return false;
    Display *dpy = conn_.display();
    namespace t = event_type;
    // While the server is behind, wheel clicks are dropped, a move replaces the one held
    // back before it (only where the pointer ends up matters), and nothing is sent: keys
    // and buttons wait in Xlib's buffer, in order, until the server has caught up.
    const bool behind = conn_.behind();
    const bool motion = e.type == t::mouse_moved || e.type == t::left_dragged || e.type == t::right_dragged ||
                        e.type == t::other_dragged;
    if (e.type == t::scroll_wheel && behind) return true;
    // Whatever else comes lands after the move held back before it.
    if (!motion) write_held_motion();
    // A modifier key's own record changes what the flags name: the flags are matched
    // after it, every other event's before it.
    const bool modifier_key = (e.type == t::key_down || e.type == t::key_up) && is_modifier(e.key_code);
    const bool release = e.type == t::key_up;
    if (!modifier_key) match_modifiers(e.flags, !release);
    switch (e.type) {
    case t::mouse_moved:
    case t::left_dragged:
    case t::right_dragged:
    case t::other_dragged:
        held_motion_ = onto(conn_.monitors(), e.location);
        if (!behind) write_held_motion();
        break;
    case t::left_down:
    case t::left_up:
    case t::right_down:
    case t::right_up:
    case t::other_down:
    case t::other_up: {
        // X buttons: 1 left, 2 middle, 3 right, 4 to 7 the wheels, 8 and up the others.
        const std::uint32_t n = e.button;
        const int button = n == 0 ? 1 : n == 1 ? 3 : n == 2 ? 2 : static_cast<int>(n) + 5;
        if (button > conn_.xtest_buttons()) return false;
        const Point at = onto(conn_.monitors(), e.location);
        if (!last_ || std::fabs(last_->x - at.x) > 0.5 || std::fabs(last_->y - at.y) > 0.5) write_motion(at);
        press_button(button, e.type == t::left_down || e.type == t::right_down || e.type == t::other_down);
        break;
    }
    case t::scroll_wheel: {
        double dy = e.wheel1, dx = e.wheel2;
        if (e.pixel_units) {
            pixel_rest_y_ += dy;
            pixel_rest_x_ += dx;
            dy = std::trunc(pixel_rest_y_ / pixels_per_click);
            dx = std::trunc(pixel_rest_x_ / pixels_per_click);
            pixel_rest_y_ -= dy * pixels_per_click;
            pixel_rest_x_ -= dx * pixels_per_click;
        }
        const std::int64_t now = now_ns();
        auto clicks = [&](double v) { return wheel_.take(std::fabs(v), now); };
        if (dy > 0) click(4, clicks(dy));
        if (dy < 0) click(5, clicks(dy));
        if (dx > 0) click(6, clicks(dx));
        if (dx < 0) click(7, clicks(dx));
        break;
    }
    case t::key_down: {
        const auto kc = keycode_of(e.key_code);
        if (!kc) return false;
        hand_to_records(*kc);  // the peer's own press now: its release comes from the peer
        pressed_as_[e.key_code] = *kc;
        if (held_.keys[*kc]) {
            // Held already: a repeat. A modifier repeats nothing (and a release of it alone
            // could open a menu); any other key types once more.
            if (is_modifier(e.key_code)) break;
            key(*kc, false);
            key(*kc, true);
            break;
        }
        hold_key(*kc);
        break;
    }
    case t::key_up: {
        const auto kc = keycode_of(e.key_code);
        pressed_as_.erase(e.key_code);
        if (!kc) return false;
        hand_to_records(*kc);
        let_go_of_key(*kc);
        break;
    }
    default: return false;
    }
    if (modifier_key) match_modifiers(e.flags, !release);
    if (behind)
        send_later();
    else
        XFlush(dpy);
    return conn_.alive();
}

}  // namespace platform
