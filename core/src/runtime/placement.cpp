// Where each peer's displays sit beside the local ones, and keeping both sides of a
// pair agreed on it: each stores the mirror image of the other's record.
#include <cmath>
#include <limits>

#include "arrangement/edges.h"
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

std::uint64_t saturating_next(std::uint64_t v) {
    return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1;
}

}  // namespace

void Runtime::set_local_displays(std::vector<arrangement::Display> displays) {
    if (auto valid = arrangement::validate_displays(displays); !valid) {
        events.emit_error(reason::error::invalid_displays + valid.error());
        return;
    }
    if (displays == local_displays) return;
    local_displays = std::move(displays);
    rebuild_announcements();
    for (auto &[id, s] : sessions)
        if (s.is_admitted()) s.connection.send_control(protocol::Displays{local_displays});
    std::vector<std::string> placed;
    for (const auto &[peer_id, record] : placements)
        if (record.offset) placed.push_back(peer_id);
    for (const auto &peer_id : placed) refit_placement(peer_id);
    publish_portals();
}

void Runtime::place_beside(const std::string &peer_id, arrangement::Side side) {
    if (local_displays.empty()) {
        events.emit_error(not_yet_known);
        return;
    }
    const auto offset =
        arrangement::place_beside_in_arrangement(local_displays, peer_layout(peer_id), side, others(peer_id));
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
    if (local_displays.empty()) {
        events.emit_error(not_yet_known);
        return;
    }
    if (!arrangement::offset_in_range(offset->x) || !arrangement::offset_in_range(offset->y)) {
        events.emit_error(reason::error::offset_not_finite);
        return;
    }
    auto snapped =
        arrangement::snap_in_arrangement(local_displays, peer_layout(peer_id), others(peer_id), *offset);
    if (!snapped) {
        events.emit_error(reason::error::no_room + peer_id);
        return;
    }
    store_local_placement(peer_id, snapped);
}

void Runtime::store_local_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset) {
    // A local decision always supersedes the record it replaces, even when this clock runs
    // behind the peer's.
    std::uint64_t updated_ms = 1;
    if (auto it = placements.find(peer_id); it != placements.end())
        updated_ms = saturating_next(it->second.updated_ms);
    updated_ms = std::max(updated_ms, clock.unix_ms());
    store_placement(peer_id, offset, updated_ms, "local");
}

void Runtime::store_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset,
                              std::uint64_t updated_ms, const std::string &source) {
    placements[peer_id] = arrangement::PlacementRecord{peer_id, offset, updated_ms};
    events.emit_value(Json{{"event", "placement_changed"},
                           {"peer_id", peer_id},
                           {"offset", offset_json(offset)},
                           {"updated_ms", updated_ms},
                           {"source", source}});
    if (source == "local") send_placement(peer_id);
    publish_portals();
    if (refitting) return;
    // A placement that moved may leave others invalid; their re-fits start no further pass.
    refitting = true;
    std::vector<std::string> placed;
    for (const auto &[other, record] : placements)
        if (other != peer_id && record.offset) placed.push_back(other);
    for (const auto &other : placed) refit_placement(other);
    refitting = false;
}

void Runtime::refit_placement(const std::string &peer_id) {
    if (local_displays.empty() || !peer_displays.count(peer_id)) return;
    auto it = placements.find(peer_id);
    if (it == placements.end() || !it->second.offset) return;
    const arrangement::Offset old = *it->second.offset;
    const std::uint64_t old_ms = it->second.updated_ms;
    auto layout_of_peer = peer_layout(peer_id);
    auto placed_others = others(peer_id);
    if (arrangement::is_valid_in_arrangement(local_displays, layout_of_peer, placed_others, old)) return;
    auto snapped = arrangement::snap_in_arrangement(local_displays, layout_of_peer, placed_others, old);
    if (!snapped) return;
    store_placement(peer_id, snapped, std::max(saturating_next(old_ms), clock.unix_ms()), "local");
}

void Runtime::remote_placement(const std::string &peer_id, std::optional<arrangement::Offset> offset,
                               std::uint64_t updated_ms) {
    // The peer's record places this device in the peer's space; its mirror places the peer here.
    const std::optional<arrangement::Offset> mirrored =
        offset ? std::optional(mirror(*offset)) : std::nullopt;
    if (auto it = placements.find(peer_id); it != placements.end()) {
        const arrangement::PlacementRecord &stored = it->second;
        if (updated_ms < stored.updated_ms) return;
        if (updated_ms == stored.updated_ms) {
            bool differs = stored.offset.has_value() != mirrored.has_value() ||
                           (mirrored && (stored.offset->x != mirrored->x || stored.offset->y != mirrored->y));
            if (!sorts_before(peer_id, config->device_id) || !differs) return;
        }
    }
    if (!mirrored) {
        store_placement(peer_id, std::nullopt, updated_ms, "peer");
        return;
    }
    if (!local_displays.empty()) {
        auto layout_of_peer = peer_layout(peer_id);
        auto placed_others = others(peer_id);
        if (!arrangement::is_valid_in_arrangement(local_displays, layout_of_peer, placed_others, *mirrored)) {
            if (auto snapped = arrangement::snap_in_arrangement(local_displays, layout_of_peer, placed_others,
                                                                *mirrored)) {
                store_local_placement(peer_id, snapped);
                return;
            }
        }
    }
    store_placement(peer_id, mirrored, updated_ms, "peer");
}

void Runtime::send_placement(const std::string &peer_id) {
    auto it = placements.find(peer_id);
    if (it == placements.end()) return;
    Session *s = session_of(peer_id, true);
    if (!s) return;
    const arrangement::PlacementRecord &record = it->second;
    // An offset that touches no local display gives the peer nothing to agree on.
    if (record.offset && arrangement::portals(local_displays, peer_layout(peer_id), *record.offset).empty())
        return;
    s->connection.send_control(protocol::Placement{record.offset, record.updated_ms});
}

std::vector<std::vector<arrangement::Display>> Runtime::others(const std::string &leave_out) const {
    std::vector<std::vector<arrangement::Display>> out;
    for (const auto &[peer_id, record] : placements) {  // std::map keeps byte order of ids
        if (peer_id == leave_out || !record.offset) continue;
        out.push_back(arrangement::placed(peer_layout(peer_id), *record.offset));
    }
    return out;
}

}  // namespace runtime
