// The displays peers announce, and the shared edges the host lets the pointer cross.
#include "runtime/state.h"

namespace runtime {

void Runtime::update_peer_displays(const std::string &peer_id, std::vector<arrangement::Display> displays) {
    Json listed = model::displays_json(displays);
    if (!layout.set_peer_displays(peer_id, std::move(displays))) return;
    events.emit_value(
        Json{{"event", "peer_displays"}, {"peer_id", peer_id}, {"displays", std::move(listed)}});
    refit_placement(peer_id);
    publish_portals();
}

void Runtime::publish_portals() {
    if (auto list = layout.changed_portals())
        events.emit_value(Json{{"event", "portals_changed"}, {"portals", std::move(*list)}});
}

}  // namespace runtime
