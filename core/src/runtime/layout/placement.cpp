// Where each peer's displays sit beside the local ones, and keeping both sides of a
// pair agreed on it: each stores the mirror image of the other's record.
#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {
namespace {

const char *const not_yet_known = reason::error::displays_unknown;

// Subtracting from zero keeps a mirrored 0 as +0.
arrangement::Offset mirror(arrangement::Offset o) { return arrangement::Offset{0.0 - o.x, 0.0 - o.y}; }

Json offset_json(const std::optional<arrangement::Offset> &offset) {
    if (!offset) return nullptr;
    return Json{{"x", offset->x}, {"y", offset->y}};
}

}  // namespace

void Runtime::set_local_displays(std::vector<arrangement::Display> displays) {
    if (auto valid = arrangement::validate_displays(displays); !valid) {
        events.emit_error(reason::error::invalid_displays + valid.error());
        return;
    }
    if (!layout_.set_local_displays(std::move(displays))) return;
    rebuild_announcements();
    for (auto &[id, s] : sessions_)
        if (s.is_admitted()) s.connection.send_control(protocol::Displays{layout_.local_displays()});
    for (const auto &peer_id : layout_.placed_peers()) refit_placement(peer_id);
    publish_portals();
}

void Runtime::place_beside(const std::string &peer_id, arrangement::Side side) {
    if (!layout_.displays_known()) {
        events.emit_error(not_yet_known);
        return;
    }
    const auto offset = layout_.beside(peer_id, side);
    if (!offset) {
        events.emit_error(reason::error::no_room + peer_id + " on that side");
        return;
    }
    store_local_placement(peer_id, offset);
}

void Runtime::set_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset) {
    if (!offset) {
        store_local_placement(peer_id, std::nullopt);
        return;
    }
    if (!layout_.displays_known()) {
        events.emit_error(not_yet_known);
        return;
    }
    if (!arrangement::offset_in_range(offset->x) || !arrangement::offset_in_range(offset->y)) {
        events.emit_error(reason::error::offset_not_finite);
        return;
    }
    auto snapped = layout_.snap(peer_id, *offset);
    if (!snapped) {
        events.emit_error(reason::error::no_room + peer_id);
        return;
    }
    store_local_placement(peer_id, snapped);
}

void Runtime::store_local_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset) {
    store_placement(peer_id, offset, layout_.local_updated_ms(peer_id, clock.unix_ms()), "local");
}

void Runtime::store_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset,
                              std::uint64_t updated_ms, const std::string &source) {
    layout_.store(arrangement::PlacementRecord{peer_id, offset, updated_ms});
    events.emit_value(Json{{"event", "placement_changed"},
                           {"peer_id", peer_id},
                           {"offset", offset_json(offset)},
                           {"updated_ms", updated_ms},
                           {"source", source}});
    if (source == "local") send_placement(peer_id);
    publish_portals();
    if (!layout_.start_refit_pass()) return;
    for (const auto &other : layout_.placed_peers(peer_id)) refit_placement(other);
    layout_.end_refit_pass();
}

void Runtime::refit_placement(const std::string &peer_id) {
    if (auto moved = layout_.refit(peer_id)) store_local_placement(peer_id, moved);
}

void Runtime::remote_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset,
                               std::uint64_t updated_ms) {
    // The peer's record places this device in the peer's space; its mirror places the peer here.
    const std::optional<arrangement::Offset> mirrored =
        offset ? std::optional(mirror(*offset)) : std::nullopt;
    if (!layout_.takes(peer_id, mirrored, updated_ms, config->device_id)) return;
    if (mirrored) {
        if (auto moved = layout_.moved_to_fit(peer_id, *mirrored)) {
            store_local_placement(peer_id, moved);
            return;
        }
    }
    store_placement(peer_id, mirrored, updated_ms, "peer");
}

void Runtime::send_placement(const std::string &peer_id) {
    auto it = layout_.placements().find(peer_id);
    if (it == layout_.placements().end()) return;
    Session *s = session_of(peer_id, true);
    if (!s) return;
    const arrangement::PlacementRecord &record = it->second;
    // An offset that touches no local display gives the peer nothing to agree on.
    if (record.offset && !layout_.touches_local(peer_id, *record.offset)) return;
    s->connection.send_control(protocol::Placement{record.offset, record.updated_ms});
}

}  // namespace runtime
