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
    // Every announcement reaches the table, also one from where another device answered a
    // dial of a paired device: it may be the device itself, back at that address.
    auto handled = peer_table_.announcement(bytes, sender, now(), familiar);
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
    if (trust_.paired(handled->peer_id)) heard_paired(handled->peer_id, sender);
}

void Runtime::heard_paired(const std::string &peer_id, const asio::ip::udp::endpoint &sender) {
    const auto *record = peer_table_.peer(peer_id);
    if (!record) return;
    const asio::ip::udp::endpoint &at = record->dial_address;
    const Instant t = now();
    // Automatic dials keep to where the device was last announced outside the endpoints where
    // another device answered for it; an announcement from one of those is unproven either way.
    reconnection_.announced_at(peer_id, at, t);
    if (session_of(peer_id, false)) return;
    // A paired device heard where it last proved itself is likely back: its back-off ends,
    // however others announce its id meanwhile. So is one announced under its paired
    // certificate where another device answered for it: the device may have taken that
    // address since. Either hurries the dial at most once per step of the back-off.
    const auto *proven = reconnection_.proven(peer_id);
    const bool where_proven = proven && proven->address() == sender.address();
    const bool vouched = record->peer.fingerprint && trust_.trusts(peer_id, *record->peer.fingerprint) &&
                         reconnection_.distrusted(peer_id, at, t);
    if (!where_proven && !vouched) return;
    reconnection_.due_now(peer_id, t);
    // Dialled at once, not at the upkeep's next tick up to a second later: a peer that
    // restarted waits for this dial.
    if (const auto *retry = reconnection_.retry(peer_id); retry && retry->next <= t) auto_connect_to(peer_id);
}

}  // namespace runtime
