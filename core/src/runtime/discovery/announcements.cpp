// This device's announcement and the peers heard on the network.
#include "runtime/state.h"

namespace runtime {

void Runtime::rebuild_announcements() {
    // On failure the previous datagrams stay rather than announce nothing useful.
    auto rebuilt = discovery.rebuild_announcements(
        announce::own(*config, capabilities, layout.local_displays(), fingerprint));
    if (!rebuilt) events.emit_error("announcement failed: " + rebuilt.error());
}

void Runtime::announcement(const announce::Bytes &bytes, const asio::ip::udp::endpoint &sender) {
    auto handled = discovery.announcement(bytes, sender, now());
    if (!handled) return;
    manual.manual_answered(sender.address(), handled->peer_id);
    if (handled->is_new) events.emit_value(announce::peer_up_event(discovery.peer(handled->peer_id)->peer));
    if (!handled->displays.empty()) {
        bool hello_seen = false;
        for (const auto &[id, s] : sessions)
            if (s.peer_id() == handled->peer_id && s.hello_accepted()) hello_seen = true;
        if (!hello_seen) update_peer_displays(handled->peer_id, std::move(handled->displays));
    }
    if (handled->is_new) {
        refresh_modifier_map();
        auto_connect();
    }
    // A paired device heard where it last proved itself is likely back: its back-off ends,
    // however others announce its id meanwhile.
    if (const auto *at = reconnection.proven(handled->peer_id);
        at && at->address() == sender.address() && !session_of(handled->peer_id, false))
        reconnection.due_now(handled->peer_id, now());
}

}  // namespace runtime
