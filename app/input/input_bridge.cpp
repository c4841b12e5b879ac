#include "input/input_bridge.h"

#include <algorithm>
#include <cmath>

#include "input/hid_key_map.h"
#include "input/log.h"

namespace input {

using arrangement::Point;
namespace type = platform::event_type;

namespace {

constexpr double secure_input_interval = 0.5;
constexpr double secure_input_notice_gap = 3;
constexpr std::uint64_t chord_mask = 0x1E0000;  // shift, control, option, command
// The program's chords hold Super (command) besides Ctrl and Alt: without it they are the
// desktops' own keys, which reach the driven computer whole (switch_hotkeys.h).
constexpr std::uint64_t control_option = 0x1C0000;
constexpr std::uint64_t control_option_shift = 0x1E0000;
constexpr std::uint64_t release_chord = 0x1C0000;
constexpr std::uint16_t key_l = 37, key_escape = 53;

}  // namespace

InputBridge::InputBridge(Platform platform, Clock clock) : p_(platform), clock_(std::move(clock)) {}

InputBridge::~InputBridge() {
    // The tap calls back into this object: it goes first.
    if (capturing()) p_.tap.set_capturing(false);
    remove_event_tap();
}

bool InputBridge::install_event_tap_if_needed() {
    if (tapInstalled_ && p_.tap.installed()) return true;
    tapInstalled_ = p_.tap.install([this](const platform::TapEvent &e) { return tapped(e); });
    return tapInstalled_;
}

void InputBridge::remove_event_tap() {
    if (!tapInstalled_) return;
    p_.tap.remove();
    tapInstalled_ = false;
}

Point InputBridge::cursor_location(const platform::TapEvent *event) {
    if (auto at = p_.cursor.location()) return *at;
    if (event) return event->location;
    return {0, 0};
}

bool InputBridge::tapped(const platform::TapEvent &event) {
    const auto start = static_cast<std::uint64_t>(clock_.now_ns());
    const bool pass = dispatch(event);
    stalls_.note(event.time_ms, start, static_cast<std::uint64_t>(clock_.now_ns()));
    return pass;
}

bool InputBridge::dispatch(const platform::TapEvent &event) {
    // 1. Our own posted events pass untouched.
    if (event.synthetic) return true;

    // 2. The tap stopped delivering (lost grab, display gone).
    if (event.type == type::tap_disabled_by_timeout || event.type == type::tap_disabled_by_user_input) {
        qCCritical(input_log, "event tap disabled (%s)",
                   event.type == type::tap_disabled_by_timeout ? "timeout" : "user input");
        stop_capturing();
        crossingGate.reset();
        if (tapInstalled_)
            tapInstalled_ = p_.tap.install([this](const platform::TapEvent &e) { return tapped(e); });
        return true;
    }

    // 3. A screen locker took the keyboard and pointer: what is typed into it stays here.
    if (event.type == type::input_taken) {
        if (pointer_)
            qCInfo(input_log, "another program took the keyboard and pointer (a screen locker): control back "
                              "on this computer");
        stop_capturing();
        return true;
    }

    // 4. Watching for a crossing.
    if (!pointer_) {
        auto portal = entered_portal(event);
        if (!portal) return true;
        if (!p_.secure.enabled()) {
            qCDebug(input_log, "crossing move %s", event.describe().c_str());
            begin_capture(*portal, cursor_location(&event));
            return false;
        }
        notice_secure_input();
        crossingGate.reset();
        return true;
    }

    Point delta{0, 0};
    const std::uint16_t code = event.key_code;

    if (event.type == type::flags_changed) {
        // 5. A modifier held since before the crossing is released here. The peer held it
        // down for the records' modifiers: it lets go of it now, not with the next record.
        if (localModifiers_.count(code) && modifier_is_down(code, event.flags) == false) {
            localModifiers_.erase(code);
            if (auto usage = HIDKeyMap::mac_to_hid(code)) {
                pressedModifierUsages_.erase(*usage);
                QxInputEvent r{};
                r.kind = 6;
                r.code = *usage;
                r.x = pointer_->position.x;
                r.y = pointer_->position.y;
                r.modifiers = canonical_modifiers(event.flags);
                r.buttons = pressedButtons_;
                send_record(r);
            }
            return true;
        }
    } else if (event.type != type::key_down && event.type != type::key_up) {
        // 6. Pointer events.
        delta = {event.delta_x, event.delta_y};
        const bool motion = event.type == type::mouse_moved || event.type == type::left_dragged ||
                            event.type == type::right_dragged || event.type == type::other_dragged;
        if (motion) {
            delta = remove_warp_jump(delta);
            delta = {delta.x * peerInput.pointer_speed, delta.y * peerInput.pointer_speed};
            if (!heldPointers_.count(pointer_->peer.id)) {
                // Stepped in place: only the position changes, and a move home or on to a
                // neighbour replaces the pointer anyway.
                const auto result = pointer_->step(delta.x, delta.y, !crossingLocked);
                if (result.kind == arrangement::Motion::Kind::home) {
                    end_capture(result.point);
                    return false;
                }
                if (result.kind == arrangement::Motion::Kind::neighbor &&
                    move_on(result.neighbor_id, result.point))
                    return false;
            }
        }
    } else {
        // 7. Keys.
        const bool down = event.type == type::key_down;
        if (code == key_l) {
            if (lockKeyDown_) {
                if (!down) lockKeyDown_ = false;
                return false;
            }
            if (down && (event.flags & chord_mask) == control_option) {
                lockKeyDown_ = true;
                if (togglePointerLock) togglePointerLock();
                return false;
            }
        }
        if (down && code == key_escape && (event.flags & release_chord) == release_chord) {
            qCDebug(input_log, "release key");
            stop_capturing();
            return false;
        }
        if (switchKeyDown_ == code) {
            if (!down) switchKeyDown_.reset();
            return false;
        }
        if (localKeys_.count(code)) {
            if (down) return false;
            localKeys_.erase(code);
            return true;
        }
        const std::uint64_t chord = event.flags & chord_mask;
        const std::uint64_t wanted =
            switchModifiers == SwitchModifiers::controlAlt ? control_option : control_option_shift;
        if (down && code >= 123 && code <= 126 && switchModifiers && chord == wanted) {
            switchKeyDown_ = code;
            static constexpr arrangement::Side sides[4] = {arrangement::Side::left, arrangement::Side::right,
                                                           arrangement::Side::bottom, arrangement::Side::top};
            jump(sides[code - 123]);
            return false;
        }
    }

    // 8. Everything else becomes records for the driven peer.
    if (!pointer_) return false;
    for (const auto &record : make_inputs(event, delta, pointer_->position)) send_record(record);
    return false;
}

void InputBridge::start(arrangement::RemotePointer pointer, Point location) {
    if (willEnter) willEnter();
    pointer_ = std::move(pointer);
    frozenLocation_ = location;
    pressedButtons_ = 0;
    pressedKeys_.clear();
    staleKeys_.clear();
    switchKeyDown_.reset();
    lockKeyDown_ = false;
    synchronize_modifier_state();
    const auto down = p_.tap.keys_down();
    localModifiers_.clear();
    for (auto code : modifierKeyCodes)
        if (down.count(code)) localModifiers_.insert(code);
    localKeys_.clear();
    for (auto code : down) {
        // The keys a Mac lacks count too (input/hid_key_map.h).
        if ((code > 127 && !HIDKeyMap::mac_to_hid(code)) || code == 63 || code == 57) continue;
        if (std::find(std::begin(modifierKeyCodes), std::end(modifierKeyCodes), code) !=
            std::end(modifierKeyCodes))
            continue;
        localKeys_.insert(code);
    }
    peerInput = inputFor ? inputFor(pointer_->peer.id) : PeerInput{};
    heldPointers_.erase(pointer_->peer.id);
    // Local windows get nothing while a peer is driven.
    if (!p_.tap.set_capturing(true)) {
        qCWarning(input_log, "cannot take the keyboard and pointer: staying here");
        stop_capturing();
        return;
    }
    std::weak_ptr<void> alive = lifetime_.token();
    clock_.after(0, [this, alive, location] {
        if (!alive.expired()) park(location);
    });
    watch_secure_input();
    if (didChangeTarget) didChangeTarget(pointer_->peer.id);
    qCDebug(input_log, "arrive at (%f, %f) on %s", pointer_->position.x, pointer_->position.y,
            pointer_->peer.id.c_str());
    send_absolute_move();
}

void InputBridge::send_absolute_move() {
    if (!pointer_) return;
    QxInputEvent e{};
    e.kind = 1;
    e.flags = 4;
    e.x = pointer_->position.x;
    e.y = pointer_->position.y;
    send_record(e);
}

void InputBridge::end_capture(std::optional<Point> at) {
    if (!pointer_) return;
    pointer_.reset();
    secureInputTimer_ = 0;
    pendingWarp_.reset();
    pressedButtons_ = 0;
    pressedKeys_.clear();
    staleKeys_.clear();
    localModifiers_.clear();
    localKeys_.clear();
    pressedModifierUsages_.clear();
    switchKeyDown_.reset();
    lockKeyDown_ = false;
    p_.tap.set_capturing(false);
    if (cover_) cover_->remove();
    cover_.reset();
    p_.visibility.show();
    if (!at) {
        forget_crossing();
        qCDebug(input_log, "control taken over; the new controller places the cursor");
    } else {
        const double now = clock_.uptime();
        crossingGate.reset();
        crossingGate.warmUntil = now + 20;
        crossingGate.coolUntil = now + 0.25;
        p_.cursor.warp({at->x, at->y});
        qCDebug(input_log, "return local=(%f, %f)", at->x, at->y);
    }
    if (didChangeTarget) didChangeTarget(std::nullopt);
    if (entryPortals_.empty())
        remove_event_tap();
    else
        install_event_tap_if_needed();
}

void InputBridge::forget_crossing() {
    crossingGate.reset();
    crossingGate.warmUntil = CrossingGate::minus_infinity;
    crossingGate.coolUntil = CrossingGate::minus_infinity;
}

void InputBridge::stop_capturing() {
    if (!pointer_) return;
    end_capture(pointer_->return_point(frozenLocation_));
}

bool InputBridge::set_arrangement(const arrangement::World &world, const std::set<std::string> &connected) {
    crossingGate.reset();
    const bool unchanged = world == world_;
    world_ = world;
    connected_ = connected;
    entryPortals_.clear();
    for (const auto &id : connected_) {  // std::set: ascending
        const auto *placed = world_.peer(id);
        if (!placed) continue;
        for (auto &portal : portals_for(*placed)) entryPortals_.push_back(std::move(portal));
    }
    if (pointer_) {
        const std::string driven = pointer_->peer.id;
        const auto *placed = world_.peer(driven);
        if (!connected_.count(driven) || !placed)
            stop_capturing();
        else if (!unchanged)
            rebase(*pointer_, *placed);
    }
    if (entryPortals_.empty() && !pointer_) {
        remove_event_tap();
        return true;
    }
    return install_event_tap_if_needed();
}

void InputBridge::set_pointer_held(bool held, const std::string &peer) {
    if (held) {
        heldPointers_.insert(peer);
        return;
    }
    const bool was = heldPointers_.erase(peer) > 0;
    if (was && pointer_ && pointer_->peer.id == peer) send_absolute_move();
}

void InputBridge::stop() {
    crossingGate.reset();
    stop_capturing();
    remove_event_tap();
    connected_.clear();
    entryPortals_.clear();
    heldPointers_.clear();
}

void InputBridge::watch_secure_input() {
    static std::uint64_t generations = 0;
    secureInputTimer_ = ++generations;
    if (!p_.secure.can_turn_on()) return;
    std::weak_ptr<void> alive = lifetime_.token();
    const std::uint64_t generation = secureInputTimer_;
    clock_.after(secure_input_interval, [this, alive, generation] {
        if (!alive.expired()) secure_input_tick(generation);
    });
}

void InputBridge::secure_input_tick(std::uint64_t generation) {
    if (generation != secureInputTimer_) return;  // the watch was stopped or replaced
    if (pointer_ && p_.secure.enabled()) {
        qCInfo(input_log, "secure input turned on while driving a peer: coming back");
        stop_capturing();
        notice_secure_input();
    }
    if (generation != secureInputTimer_) return;
    std::weak_ptr<void> alive = lifetime_.token();
    clock_.after(secure_input_interval, [this, alive, generation] {
        if (!alive.expired()) secure_input_tick(generation);
    });
}

void InputBridge::notice_secure_input() {
    const double now = clock_.uptime();
    if (!(now - lastSecureInputNotice_ >= secure_input_notice_gap)) return;
    lastSecureInputNotice_ = now;
    const auto owner = p_.secure.owner();
    qCInfo(input_log, "secure input is on (%s): the pointer stays", owner ? owner->c_str() : "unknown app");
    if (secureInputRefused) secureInputRefused(owner);
}

bool InputBridge::any_button_down() { return p_.tap.pressed_mouse_buttons() != 0; }

}  // namespace input
