#include "runtime/discovery/peer_table.h"
#include "runtime/map_access.h"

namespace runtime {

namespace {

// Announcements come every 2 s; a peer missing three of them in a row is gone.
constexpr seconds forget_after{7};

}  // namespace

Status PeerTable::rebuild_announcements(announce::Announcement own) {
    auto encoded = announce::datagrams(std::move(own));
    if (!encoded) return fail(encoded.error());
    announce_datagram_ = std::move(encoded->announce);
    probe_datagram_ = std::move(encoded->probe);
    return {};
}

Result<announce::Handled> PeerTable::announcement(const announce::Bytes &bytes,
                                                  const asio::ip::udp::endpoint &sender, Instant now,
                                                  const Familiar &familiar) {
    const asio::ip::address from = sender.address();
    auto admit = [&](const announce::Announcement &a) {
        if (familiar && familiar(a.device_id, from)) return true;
        if (strangers_.size() >= max_strangers) return false;
        strangers_.insert(a.device_id);
        return true;
    };
    auto handled = announce::handle(peers_, replied_, announce::as_text(bytes), sender, own_device_id_,
                                    announce_datagram_, now, admit);
    if (!handled) return handled;
    // A stranger that has since been paired, placed or connected no longer takes a place.
    if (!handled->is_new && familiar)
        if (auto it = strangers_.find(handled->peer_id); it != strangers_.end() && familiar(*it, from))
            strangers_.erase(it);
    if (handled->answer) outgoing_.push_back(std::move(*handled->answer));
    return handled;
}

void PeerTable::probe_addresses(const manual::Addresses &to) {
    // Without an encoded announcement there is nothing worth sending.
    if (probe_datagram_.empty()) return;
    for (const auto &address : to) outgoing_.push_back(announce::Outgoing{probe_datagram_, address});
}

void PeerTable::prune_replied(Instant now) { announce::prune_replied(replied_, now); }

const announce::PeerEntry *PeerTable::peer(const std::string &peer_id) const {
    return find_in(peers_, peer_id);
}

std::vector<std::string> PeerTable::expire(Instant now) {
    std::vector<std::string> expired;
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (now - it->second.last_seen > forget_after) {
            expired.push_back(it->first);
            strangers_.erase(it->first);
            it = peers_.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

std::vector<announce::Outgoing> PeerTable::take_outgoing() {
    std::vector<announce::Outgoing> out;
    out.swap(outgoing_);
    return out;
}

}  // namespace runtime
