#include "input/input_player.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "arrangement/geometry.h"
#include "input/hid_key_map.h"
#include "input/log.h"

namespace input {

using platform::Point;
using platform::PostedEvent;
namespace type = platform::event_type;

namespace {

constexpr std::int64_t position_fresh_ns = 8'000'000;  // a move's target stays the base this long
constexpr std::int64_t lock_check_after_ns = 8'000'000;
constexpr std::int64_t lock_check_until_ns = 250'000'000;
constexpr double click_slop = 4;

bool finite(const QxInputEvent &r) {
    for (double v : {r.x, r.y, r.delta_x, r.delta_y, r.scroll_x, r.scroll_y})
        if (!std::isfinite(v)) return false;
    return true;
}

std::int32_t clamp_i32(double v) {
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

std::uint64_t flags_for_modifiers(std::uint32_t modifiers) {
    namespace f = platform::event_flags;
    std::uint64_t flags = 0;
    if (modifiers & 0x1) flags |= f::shift;
    if (modifiers & 0x2) flags |= f::control;
    if (modifiers & 0x4) flags |= f::alt;
    if (modifiers & 0x8) flags |= f::super;
    if (modifiers & 0x10) flags |= f::caps_lock;
    // Which key of each kind is held: a right Alt held on the driving side arrives as the
    // right Alt (AltGr where the keymap makes it that), not the left one.
    constexpr std::pair<std::uint32_t, std::uint64_t> sides[] = {
        {0x100, f::left_shift}, {0x200, f::right_shift}, {0x400, f::left_control}, {0x800, f::right_control},
        {0x1000, f::left_alt},  {0x2000, f::right_alt},  {0x4000, f::left_super},  {0x8000, f::right_super},
    };
    for (const auto &[bit, side] : sides)
        if (modifiers & bit) flags |= side;
    return flags;
}

InputPlayer::InputPlayer(platform::EventPoster &poster, Collaborators collaborators)
    : poster_(poster),
      c_(std::move(collaborators)) {}

void InputPlayer::play(const QxInputEvent &r) {
    if (!poster_.ready()) return;
    // A record from a peer is outside input: nothing that is not a number gets posted.
    if (!finite(r)) return;
    std::optional<PostedEvent> event;
    switch (r.kind) {
    case 1: event = make_move(r); break;
    case 2:
    case 3: event = make_button(r); break;
    case 4: event = make_scroll(r); break;
    case 5:
    case 6: event = make_key(r); break;
    default: return;
    }
    if (!event) return;
    switch (r.kind) {
    case 2: heldButtons_.insert(r.code); break;
    case 3: heldButtons_.erase(r.code); break;
    case 5: heldKeys_.insert(r.code); break;
    case 6: heldKeys_.erase(r.code); break;
    default: break;
    }
    event->flags = flags_for_modifiers(r.modifiers);
    poster_.post(*event);
}

Point InputPlayer::next_position() {
    if (pendingPosition_ && c_.now() - pendingPosition_->at < position_fresh_ns)
        return pendingPosition_->point;
    return c_.cursorPosition ? c_.cursorPosition().value_or(Point{}) : Point{};
}

bool InputPlayer::on_display(Point p) {
    if (!c_.displays) return true;
    for (const auto &d : c_.displays())
        if (arrangement::contains(d, p)) return true;
    return false;
}

// The pointer is never sent off the screens: a point outside every display goes to
// the nearest point of the nearest display.
Point InputPlayer::onto_screens(Point p) {
    if (!c_.displays || on_display(p)) return p;
    return arrangement::nearest_point_on(c_.displays(), p);
}

std::optional<PostedEvent> InputPlayer::make_move(const QxInputEvent &r) {
    const Point base = next_position();
    const bool absolute = (r.flags & 0x4) != 0;
    if (!absolute) check_pointer_lock();
    const Point target = absolute ? Point{r.x, r.y} : Point{base.x + r.delta_x, base.y + r.delta_y};
    const bool on_screen = on_display(target);
    if (!absolute && on_screen && std::hypot(r.delta_x, r.delta_y) >= 1)
        lastMove_ = Stamped{target, c_.now()};
    else
        lastMove_.reset();
    if (on_screen)
        pendingPosition_ = Stamped{target, c_.now()};
    else
        pendingPosition_.reset();

    PostedEvent e;
    if (r.buttons & 0x1) {
        e.type = type::left_dragged;
        e.button = 0;
    } else if (r.buttons & 0x2) {
        e.type = type::right_dragged;
        e.button = 1;
    } else if (r.buttons != 0) {
        e.type = type::other_dragged;
        e.button = 2;
    } else {
        e.type = type::mouse_moved;
    }
    e.location = on_screen ? target : arrangement::nearest_point_on(c_.displays(), target);
    e.delta_x = target.x - base.x;
    e.delta_y = target.y - base.y;
    if (r.buttons != 0) e.button = static_cast<std::uint32_t>(std::countr_zero(r.buttons));
    return e;
}

void InputPlayer::check_pointer_lock() {
    if (!lastMove_) return;
    const std::int64_t age = c_.now() - lastMove_->at;
    if (age < lock_check_after_ns) return;
    const Point target = lastMove_->point;
    lastMove_.reset();
    if (age > lock_check_until_ns) return;
    const Point location = c_.cursorPosition ? c_.cursorPosition().value_or(Point{}) : Point{};
    if (std::hypot(location.x - target.x, location.y - target.y) <= 0.5) {
        misses_ = 0;
        set_pointer_locked(false);
    } else if (++misses_ >= 3) {
        set_pointer_locked(true);
    }
}

void InputPlayer::set_pointer_locked(bool locked) {
    if (locked == pointerLocked_) return;
    pointerLocked_ = locked;
    qCInfo(input_log, "pointer %s", locked ? "held by a game" : "released");
    if (pointerLockChanged) pointerLockChanged(locked);
}

std::optional<PostedEvent> InputPlayer::make_button(const QxInputEvent &r) {
    if (r.code < 1 || r.code > 32) return std::nullopt;
    const bool down = r.kind == 2;
    PostedEvent e;
    if (r.code == 1)
        e.type = down ? type::left_down : type::left_up;
    else if (r.code == 2)
        e.type = down ? type::right_down : type::right_up;
    else
        e.type = down ? type::other_down : type::other_up;
    e.location = onto_screens(next_position());
    e.button = r.code - 1;
    if (down) {
        const double now = c_.uptime();
        const bool again = clicks_.button == r.code && now >= clicks_.time &&
                           now - clicks_.time <= c_.doubleClickInterval &&
                           std::fabs(e.location.x - clicks_.position.x) <= click_slop &&
                           std::fabs(e.location.y - clicks_.position.y) <= click_slop;
        const int count = again ? std::min(clicks_.count + 1, 3) : 1;
        clicks_.button = r.code;
        clicks_.position = e.location;
        clicks_.time = now;
        clicks_.count = count;
        clicks_.active[r.code] = count;
        e.click_state = count;
    } else {
        auto it = clicks_.active.find(r.code);
        e.click_state = it == clicks_.active.end() ? 1 : it->second;
        if (it != clicks_.active.end()) clicks_.active.erase(it);
    }
    return e;
}

std::optional<PostedEvent> InputPlayer::make_scroll(const QxInputEvent &r) {
    const bool precise = (r.flags & 0x2) != 0;
    const Point carry = lastScrollWasPrecise_ == precise ? scrollRest_ : Point{};
    lastScrollWasPrecise_ = precise;
    const double divisor = precise ? 1 : 10;
    const Point v{r.scroll_x / divisor + carry.x, r.scroll_y / divisor + carry.y};
    const Point whole{std::trunc(v.x), std::trunc(v.y)};
    scrollRest_ = {v.x - whole.x, v.y - whole.y};
    if (whole.x == 0 && whole.y == 0) return std::nullopt;
    // No location: the wheel turns where the pointer is, and reading the cursor for each
    // record would be a round trip to the display server per scroll.
    PostedEvent e;
    e.type = type::scroll_wheel;
    e.pixel_units = precise;
    e.wheel1 = clamp_i32(whole.y);
    e.wheel2 = clamp_i32(whole.x);
    return e;
}

std::optional<PostedEvent> InputPlayer::make_key(const QxInputEvent &r) {
    const auto mac = HIDKeyMap::hid_to_mac(r.code);
    if (!mac) return std::nullopt;
    PostedEvent e;
    e.type = r.kind == 5 ? type::key_down : type::key_up;
    e.key_code = *mac;
    e.autorepeat = (r.flags & 0x1) != 0;
    return e;
}

void InputPlayer::release_all() {
    // Copies: playing a release erases the code from the set.
    const auto release = [this](std::set<std::uint32_t> held, std::uint32_t kind) {
        for (auto code : held) {
            QxInputEvent r{};
            r.kind = kind;
            r.code = code;
            play(r);
        }
    };
    release(heldKeys_, 6);
    release(heldButtons_, 3);
    set_driven(false);
}

void InputPlayer::set_driven(bool driven) {
    if (driven) return;
    lastMove_.reset();
    pendingPosition_.reset();
    misses_ = 0;
    scrollRest_ = {};
    lastScrollWasPrecise_.reset();
    clicks_ = ClickTracker{};
    // Where the flags are keys held down (X11), they stay down no longer than the driver.
    poster_.release_modifiers();
    set_pointer_locked(false);
}

}  // namespace input
