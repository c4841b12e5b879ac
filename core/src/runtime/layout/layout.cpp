#include "runtime/layout/layout.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "arrangement/edges.h"
#include "runtime/reconnect/reconnection.h"

namespace runtime {
namespace {

std::uint64_t saturating_next(std::uint64_t v) {
    return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1;
}

}  // namespace

Layout::Layout(std::vector<arrangement::Display> local_displays,
               const std::vector<arrangement::PlacementRecord> &placements)
    : local_displays_(std::move(local_displays)) {
    for (const auto &p : placements) placements_[p.peer_id] = p;
}

bool Layout::set_local_displays(std::vector<arrangement::Display> displays) {
    if (displays == local_displays_) return false;
    local_displays_ = std::move(displays);
    return true;
}

std::vector<arrangement::Display> Layout::peer_layout(const std::string &peer_id) const {
    auto it = peer_displays_.find(peer_id);
    return arrangement::peer_or_default(it == peer_displays_.end() ? std::vector<arrangement::Display>{}
                                                                   : it->second);
}

std::optional<std::vector<arrangement::Display>>
Layout::announced_displays(const std::string &peer_id) const {
    auto it = peer_displays_.find(peer_id);
    if (it == peer_displays_.end()) return std::nullopt;
    return it->second;
}

bool Layout::set_peer_displays(const std::string &peer_id, std::vector<arrangement::Display> displays) {
    if (auto it = peer_displays_.find(peer_id); it != peer_displays_.end() && it->second == displays)
        return false;
    peer_displays_[peer_id] = std::move(displays);
    return true;
}

bool Layout::placed(const std::string &peer_id) const {
    auto it = placements_.find(peer_id);
    return it != placements_.end() && it->second.offset.has_value();
}

void Layout::store(arrangement::PlacementRecord record) {
    std::string peer_id = record.peer_id;
    placements_[std::move(peer_id)] = std::move(record);
}

std::vector<std::string> Layout::placed_peers(const std::string &leave_out) const {
    std::vector<std::string> out;
    for (const auto &[peer_id, record] : placements_)
        if (peer_id != leave_out && record.offset) out.push_back(peer_id);
    return out;
}

std::vector<std::vector<arrangement::Display>> Layout::others(const std::string &leave_out) const {
    std::vector<std::vector<arrangement::Display>> out;
    for (const auto &[peer_id, record] : placements_) {  // std::map keeps byte order of ids
        if (peer_id == leave_out || !record.offset) continue;
        out.push_back(arrangement::placed(peer_layout(peer_id), *record.offset));
    }
    return out;
}

std::uint64_t Layout::local_updated_ms(const std::string &peer_id, std::uint64_t unix_ms) const {
    std::uint64_t updated_ms = 1;
    if (auto it = placements_.find(peer_id); it != placements_.end())
        updated_ms = saturating_next(it->second.updated_ms);
    return std::max(updated_ms, unix_ms);
}

std::optional<arrangement::Offset> Layout::beside(const std::string &peer_id, arrangement::Side side) const {
    return arrangement::place_beside_in_arrangement(local_displays_, peer_layout(peer_id), side,
                                                    others(peer_id));
}

std::optional<arrangement::Offset> Layout::snap(const std::string &peer_id,
                                                arrangement::Offset wanted) const {
    return arrangement::snap_in_arrangement(local_displays_, peer_layout(peer_id), others(peer_id), wanted);
}

std::optional<arrangement::Offset> Layout::moved_to_fit(const std::string &peer_id,
                                                        arrangement::Offset offset) const {
    if (local_displays_.empty()) return std::nullopt;
    auto layout_of_peer = peer_layout(peer_id);
    auto placed_others = others(peer_id);
    if (arrangement::is_valid_in_arrangement(local_displays_, layout_of_peer, placed_others, offset))
        return std::nullopt;
    return arrangement::snap_in_arrangement(local_displays_, layout_of_peer, placed_others, offset);
}

std::optional<arrangement::Offset> Layout::refit(const std::string &peer_id) const {
    if (!peer_displays_.count(peer_id)) return std::nullopt;
    auto it = placements_.find(peer_id);
    if (it == placements_.end() || !it->second.offset) return std::nullopt;
    return moved_to_fit(peer_id, *it->second.offset);
}

bool Layout::takes(const std::string &peer_id, const std::optional<arrangement::Offset> &mirrored,
                   std::uint64_t updated_ms, const std::string &own_id) const {
    auto it = placements_.find(peer_id);
    if (it == placements_.end()) return true;
    const arrangement::PlacementRecord &stored = it->second;
    if (updated_ms != stored.updated_ms) return updated_ms > stored.updated_ms;
    bool differs = stored.offset.has_value() != mirrored.has_value() ||
                   (mirrored && (stored.offset->x != mirrored->x || stored.offset->y != mirrored->y));
    return sorts_before(peer_id, own_id) && differs;
}

bool Layout::touches_local(const std::string &peer_id, arrangement::Offset offset) const {
    return !arrangement::portals(local_displays_, peer_layout(peer_id), offset).empty();
}

bool Layout::start_refit_pass() {
    if (refitting_) return false;
    refitting_ = true;
    return true;
}

std::optional<std::vector<Json>> Layout::changed_portals() {
    std::vector<Json> list;
    for (const auto &[peer_id, record] : placements_) {  // std::map keeps byte order of ids
        if (!record.offset) continue;
        for (const auto &p : arrangement::portals(local_displays_, peer_layout(peer_id), *record.offset))
            list.push_back(Json{{"peer_id", peer_id},
                                {"side", arrangement::side_name(p.side)},
                                {"local_display", p.local_display},
                                {"peer_display", p.peer_display},
                                {"line", p.line},
                                {"from", p.from},
                                {"to", p.to}});
    }
    if (list == published_portals_) return std::nullopt;
    published_portals_ = list;
    return list;
}

}  // namespace runtime
