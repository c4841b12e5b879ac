// The displays peers announce, and the shared edges the host lets the pointer cross.
#include "runtime/state.h"

namespace runtime {

void Runtime::update_peer_displays(const std::string &peer_id, std::vector<arrangement::Display> displays) {
    // Announcements repeat every 2 s: the event is rendered only when the displays changed.
    if (!layout_.set_peer_displays(peer_id, displays)) return;
    events.emit_value(
        Json{{"event", "peer_displays"}, {"peer_id", peer_id}, {"displays", model::displays_json(displays)}});
    refit_placement(peer_id);
    publish_portals();
}

void Runtime::publish_portals() {
    if (auto list = layout_.changed_portals())
        events.emit_value(Json{{"event", "portals_changed"}, {"portals", std::move(*list)}});
}

}  // namespace runtime
