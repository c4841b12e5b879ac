// This device's announcement and the peers heard on the network.
#include "runtime/state.h"

namespace runtime {

void Runtime::rebuild_announcements() {
    // On failure the previous datagrams stay rather than announce nothing useful.
    auto rebuilt = peer_table_.rebuild_announcements(
        announce::own(*config, capabilities, layout_.local_displays(), fingerprint));
    if (!rebuilt) events.emit_error("announcement failed: " + rebuilt.error());
}

void Runtime::announcement(const announce::Bytes &bytes, const asio::ip::udp::endpoint &sender) {
    auto familiar = [this](const std::string &peer_id, const asio::ip::address &from) {
        return trust_.paired(peer_id) || layout_.placed(peer_id) || session_of(peer_id, false) ||
               manual_.resolves_to(from);
    };
    // Where another device answered a dial of a paired device, announcements of that device
    // are not taken for a while: they would send the next dial there again.
    auto elsewhere = [this](const std::string &peer_id, const asio::ip::address &from) {
        return reconnection_.distrusted(peer_id, from, now()) && trust_.paired(peer_id);
    };
    auto handled = peer_table_.announcement(bytes, sender, now(), familiar, elsewhere);
    if (!handled) return;
    manual_.manual_answered(sender.address(), handled->peer_id);
    if (handled->is_new) events.emit_value(announce::peer_up_event(peer_table_.peer(handled->peer_id)->peer));
    if (!handled->displays.empty()) {
        bool hello_seen = false;
        for (const auto &[id, s] : sessions_)
            if (s.peer_id() == handled->peer_id && s.hello_accepted()) hello_seen = true;
        if (!hello_seen) update_peer_displays(handled->peer_id, std::move(handled->displays));
    }
    if (handled->is_new) {
        refresh_modifier_map();
        // Only the new peer can have become due: the others wait for the next tick.
        auto_connect_to(handled->peer_id);
    }
    // A paired device heard where it last proved itself is likely back: its back-off ends,
    // however others announce its id meanwhile.
    if (const auto *at = reconnection_.proven(handled->peer_id);
        at && at->address() == sender.address() && !session_of(handled->peer_id, false))
        reconnection_.due_now(handled->peer_id, now());
}

}  // namespace runtime
