// This device's announcement and the peers heard on the network.
#include "runtime/state.h"

namespace runtime {

void Runtime::rebuild_announcements() {
    auto own = announce::own(*config, capabilities, layout.local_displays(), fingerprint);
    auto encoded = announce::datagrams(std::move(own));
    if (!encoded) {
        // Keep the previous datagrams rather than announce nothing useful.
        events.emit_error("announcement failed: " + encoded.error());
        return;
    }
    announce_datagram = std::move(encoded->announce);
    probe_datagram = std::move(encoded->probe);
}

void Runtime::announcement(const announce::Bytes &bytes, const asio::ip::udp::endpoint &sender) {
    auto handled = announce::handle(peers, replied, announce::as_text(bytes), sender, config->device_id,
                                    announce_datagram, now());
    if (!handled) return;
    manual.manual_answered(sender.address(), handled->peer_id);
    if (handled->answer) outgoing_datagrams.push_back(std::move(*handled->answer));
    if (handled->is_new) events.emit_value(announce::peer_up_event(peers.at(handled->peer_id).peer));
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
}

}  // namespace runtime
