// The displays peers announce, and the shared edges the host lets the pointer cross.
#include "runtime/state.h"

namespace runtime {

std::vector<layout::Display> Runtime::peer_layout(const std::string &peer_id) const {
    auto it = peer_displays.find(peer_id);
    return layout::peer_or_default(it == peer_displays.end() ? std::vector<layout::Display>{} : it->second);
}

void Runtime::update_peer_displays(const std::string &peer_id, std::vector<layout::Display> displays) {
    if (auto it = peer_displays.find(peer_id); it != peer_displays.end() && it->second == displays) return;
    events.emit_value(
        Json{{"event", "peer_displays"}, {"peer_id", peer_id}, {"displays", model::displays_json(displays)}});
    peer_displays[peer_id] = std::move(displays);
    refit_placement(peer_id);
    publish_portals();
}

void Runtime::publish_portals() {
    std::vector<Json> list;
    for (const auto &[peer_id, record] : placements) {  // std::map keeps byte order of ids
        if (!record.offset) continue;
        for (const auto &p : layout::portals(local_displays, peer_layout(peer_id), *record.offset))
            list.push_back(Json{{"peer_id", peer_id},
                                {"side", layout::side_name(p.side)},
                                {"local_display", p.local_display},
                                {"peer_display", p.peer_display},
                                {"line", p.line},
                                {"from", p.from},
                                {"to", p.to}});
    }
    if (list == published_portals) return;
    published_portals = list;
    events.emit_value(Json{{"event", "portals_changed"}, {"portals", std::move(list)}});
}

}  // namespace runtime
