// Edge crossing: the portal hit test with its corner guard, the delayed push check,
// starting capture through a portal or by shortcut, passing on to another peer, and
// parking the local cursor.
#include <cmath>
#include <limits>

#include "input/input_bridge.h"
#include "input/log.h"

namespace input {

using arrangement::Point;
namespace type = platform::event_type;

namespace {

constexpr double corner_guard = 24;
constexpr double finish_push_slack = 0.01;
constexpr double warp_window = 0.35;

}  // namespace

std::vector<arrangement::PeerPortal> InputBridge::portals_for(const arrangement::PlacedPeer &peer) const {
    return arrangement::PeerPortal::between(world_.local, peer.displays, peer.offset, peer.id);
}

std::optional<arrangement::PeerPortal> InputBridge::portal_at(Point p) const {
    if (cornerGuard) {
        for (const auto &d : world_.local) {
            const double dx = std::min(std::fabs(p.x - (d.x + d.width)), std::fabs(p.x - d.x));
            const double dy = std::min(std::fabs(p.y - (d.y + d.height)), std::fabs(p.y - d.y));
            if (dx < corner_guard && dy < corner_guard) return std::nullopt;
        }
    }
    for (const auto &portal : entryPortals_) {
        const bool vertical =
            portal.side == arrangement::Side::left || portal.side == arrangement::Side::right;
        const double across = vertical ? p.x : p.y;
        const double along = vertical ? p.y : p.x;
        if (std::fabs(across - portal.line) <= 1 && portal.from <= along && along < portal.to) return portal;
    }
    return std::nullopt;
}

std::optional<arrangement::PeerPortal> InputBridge::entered_portal(const platform::TapEvent &event) {
    switch (event.type) {
    case type::key_down:
    case type::key_up:
    case type::flags_changed:
    case type::scroll_wheel: return std::nullopt;
    case type::mouse_moved:
        if (!crossingLocked && !fullscreenBlocked) break;
        [[fallthrough]];
    default: crossingGate.reset(); return std::nullopt;
    }
    const Point location = cursor_location(&event);
    const auto portal = portal_at(location);
    double push = 0;
    if (portal) {
        switch (portal->side) {
        case arrangement::Side::left: push = -event.delta_x; break;
        case arrangement::Side::right: push = event.delta_x; break;
        case arrangement::Side::top: push = -event.delta_y; break;
        case arrangement::Side::bottom: push = event.delta_y; break;
        }
    }
    const double now = clock_.uptime();
    switch (crossingGate.push(portal, push, now, switchDelay)) {
    case CrossingGate::Step::cross: return portal;
    case CrossingGate::Step::started: {
        std::weak_ptr<void> alive = lifetime_.token();
        clock_.after(switchDelay + finish_push_slack, [this, alive] {
            if (!alive.expired()) finish_push();
        });
        return std::nullopt;
    }
    case CrossingGate::Step::none: return std::nullopt;
    }
    return std::nullopt;
}

void InputBridge::finish_push() {
    if (pointer_ || crossingLocked || fullscreenBlocked || any_button_down() || !crossingGate.portal) return;
    const double now = clock_.uptime();
    if (!crossingGate.is_due(now, switchDelay)) return;
    const Point location = p_.cursor.location().value_or(Point{0, 0});
    const auto current = portal_at(location);
    if (current && *current == *crossingGate.portal) {
        if (p_.secure.enabled()) {
            notice_secure_input();
            crossingGate.reset();
        } else {
            begin_capture(*crossingGate.portal, location);
        }
    } else {
        crossingGate.reset();
    }
}

void InputBridge::begin_capture(const arrangement::PeerPortal &portal, Point location) {
    const auto *placed = world_.peer(portal.peer_id);
    if (!placed) return;
    arrangement::RemotePointer pointer{*placed, portals_for(*placed), portal,
                                       world_.neighbors(portal.peer_id), portal.peer_entry(location)};
    qCDebug(input_log, "enter %s via %s local=(%f, %f)", portal.peer_id.c_str(),
            arrangement::side_name(portal.side), location.x, location.y);
    start(std::move(pointer), location);
}

// The point of a peer's displays nearest to a point in the local space, in the
// peer's own space; the earlier display wins a tie.
Point InputBridge::nearest_display_landing(Point at, const arrangement::PlacedPeer &peer) const {
    const Point q{at.x - peer.offset.x, at.y - peer.offset.y};
    return arrangement::nearest_point_on(peer.displays, q);
}

void InputBridge::jump_from_here(arrangement::Side side) {
    if (pointer_ || crossingLocked || any_button_down()) return;
    const auto target = world_.toward(arrangement::Device::local(), side, connected_);
    if (!target || target->is_local()) return;
    const std::string id = *target->peer;
    const auto *placed = world_.peer(id);
    if (!placed || !connected_.count(id)) return;
    const auto landing = world_.landing(arrangement::Device::local(), *target);
    if (!landing) return;
    if (p_.secure.enabled()) {
        notice_secure_input();
        return;
    }
    if (!install_event_tap_if_needed()) return;
    arrangement::RemotePointer pointer{*placed, portals_for(*placed), std::nullopt, world_.neighbors(id),
                                       nearest_display_landing(*landing, *placed)};
    qCDebug(input_log, "driving %s by shortcut", id.c_str());
    const auto at = p_.cursor.location();
    start(std::move(pointer), at ? Point{at->x, at->y} : Point{0, 0});
    if (!pointer_) return;
    std::uint16_t key = 0x7B;
    switch (side) {
    case arrangement::Side::left: key = 0x7B; break;
    case arrangement::Side::right: key = 0x7C; break;
    case arrangement::Side::top: key = 0x7E; break;
    case arrangement::Side::bottom: key = 0x7D; break;
    }
    switchKeyDown_ = key;
    localKeys_.erase(key);
}

void InputBridge::jump(arrangement::Side side) {
    if (crossingLocked || !pointer_) return;
    const auto from = arrangement::Device::of_peer(pointer_->peer.id);
    const auto target = world_.toward(from, side, connected_);
    if (!target) return;
    const auto landing = world_.landing(from, *target);
    if (!landing) return;
    if (target->is_local())
        end_capture(*landing);
    else
        move_on(*target->peer, *landing);
}

bool InputBridge::move_on(const std::string &peer, Point at) {
    if (!pointer_ || !connected_.count(peer)) return false;
    const auto *placed = world_.peer(peer);
    if (!placed) return false;
    arrangement::RemotePointer next{*placed, portals_for(*placed), pointer_->entry, world_.neighbors(peer),
                                    nearest_display_landing(at, *placed)};
    if (didChangeTarget) didChangeTarget(peer);
    pointer_ = std::move(next);
    peerInput = inputFor ? inputFor(peer) : PeerInput{};
    heldPointers_.erase(peer);
    pressedButtons_ = 0;
    send_absolute_move();
    hand_over_held_keys();
    qCDebug(input_log, "moved on to %s", peer.c_str());
    return true;
}

void InputBridge::rebase(const arrangement::RemotePointer &pointer, const arrangement::PlacedPeer &placed) {
    const auto *now_placed = world_.peer(placed.id);
    auto portals = now_placed ? portals_for(*now_placed) : std::vector<arrangement::PeerPortal>{};
    pointer_ = pointer.rebased(placed, std::move(portals), world_.neighbors(placed.id));
    qCDebug(input_log, "arrangement changed under %s: pointer at (%f, %f)", placed.id.c_str(),
            pointer_->position.x, pointer_->position.y);
    if (!heldPointers_.count(placed.id)) send_absolute_move();
}

void InputBridge::park(Point location) {
    if (!pointer_) return;
    Point park_point = location;
    for (const auto &d : world_.local) {
        if (location.x >= d.x && location.x < d.x + d.width && location.y >= d.y &&
            location.y < d.y + d.height) {
            park_point = {d.x + d.width / 2, d.y + d.height / 2};
            break;
        }
    }
    p_.visibility.hide();
    std::weak_ptr<void> alive = lifetime_.token();
    cover_ = std::make_unique<CursorCover>(clock_, std::vector<platform::Point>{{park_point.x, park_point.y}},
                                           [this, alive, park_point, location] {
                                               if (alive.expired() || !pointer_) return;
                                               p_.cursor.warp(park_point);
                                               // Where the warp shows up in the motion that follows, it is
                                               // taken out again.
                                               if (p_.cursor.warp_appears_in_motion())
                                                   pendingWarp_ = PendingWarp{
                                                       {park_point.x - location.x, park_point.y - location.y},
                                                       clock_.uptime() + warp_window};
                                           });
}

Point InputBridge::remove_warp_jump(Point d) {
    if (!pendingWarp_) return d;
    const Point jump = pendingWarp_->jump;
    const double s = jump.x * jump.x + jump.y * jump.y;
    if (clock_.uptime() < pendingWarp_->deadline && s > 0) {
        const double k = (d.x * jump.x + d.y * jump.y) / s;
        if (k > 0.5) {
            pendingWarp_.reset();
            qCDebug(input_log, "removed warp jump (%f, %f) from (%f, %f)", jump.x, jump.y, d.x, d.y);
            return {d.x - jump.x, d.y - jump.y};
        }
        return d;
    }
    pendingWarp_.reset();
    return d;
}

}  // namespace input
