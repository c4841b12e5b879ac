// The displays peers announce, and the shared edges the host lets the pointer cross.
#include "arrangement/edges.h"
#include "runtime/state.h"

namespace runtime {

std::vector<arrangement::Display> Runtime::peer_layout(const std::string &peer_id) const {
    auto it = peer_displays.find(peer_id);
    return arrangement::peer_or_default(it == peer_displays.end() ? std::vector<arrangement::Display>{}
                                                                  : it->second);
}

void Runtime::update_peer_displays(const std::string &peer_id, std::vector<arrangement::Display> displays) {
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
        for (const auto &p : arrangement::portals(local_displays, peer_layout(peer_id), *record.offset))
            list.push_back(Json{{"peer_id", peer_id},
                                {"side", arrangement::side_name(p.side)},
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
