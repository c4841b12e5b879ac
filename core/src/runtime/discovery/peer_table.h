// What discovery keeps between datagrams: the peers heard on the network, this device's two
// encoded datagrams, the answers given to probes and the unicast datagrams the main loop
// sends after the turn.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <asio/ip/udp.hpp>

#include "result.h"
#include "runtime/clock.h"
#include "runtime/discovery/announce.h"
#include "runtime/manual/manual.h"

namespace runtime {

class PeerTable {
public:
    explicit PeerTable(std::string own_device_id) : own_device_id_(std::move(own_device_id)) {}

    // Encodes this device's announcement and probe; on failure the previous ones stay.
    Status rebuild_announcements(announce::Announcement own);
    // Multicast every 2 s and the answer to a probe; empty until first encoded. The probe,
    // with the reply request, goes to the manual addresses.
    const announce::Bytes &announce_datagram() const { return announce_datagram_; }
    const announce::Bytes &probe_datagram() const { return probe_datagram_; }

    // Whether a device is one this device has to do with (paired, placed, connected, or
    // at a manual address), given its id and the address its datagram came from.
    using Familiar = std::function<bool(const std::string &peer_id, const asio::ip::address &from)>;
    // Devices the table holds at most of those that were strangers (not `familiar`) when
    // first heard: anyone on the network can announce any number of devices. When it is
    // full, a new stranger's announcements are dropped, and counted, until one of the
    // others is forgotten; familiar devices always enter.
    static constexpr std::size_t max_strangers = 256;

    // Checks a received datagram, records its sender in the peer table and queues the
    // answer to a probe (at most one per sender IP a second). The caller does the rest
    // that `announce::Handled` lists; a rejected datagram changes nothing. Without
    // `familiar` every device counts as a stranger.
    Result<announce::Handled> announcement(const announce::Bytes &bytes,
                                           const asio::ip::udp::endpoint &sender, Instant now,
                                           const Familiar &familiar = {});
    // Queues this device's probe to each address (nothing before the first encoding).
    void probe_addresses(const manual::Addresses &to);
    // Forgets answers given 10 s or more before `now`.
    void prune_replied(Instant now);
    const announce::Replied &replied() const { return replied_; }

    const announce::PeerMap &peers() const { return peers_; }
    const announce::PeerEntry *peer(const std::string &peer_id) const;
    bool heard(const std::string &peer_id) const { return peers_.count(peer_id) != 0; }
    // Removes the peers not heard for more than 7 s and says which they were.
    std::vector<std::string> expire(Instant now);
    // The strangers in the table.
    std::size_t strangers() const { return strangers_.size(); }

    // The unicast datagrams queued during the turn, handed over for sending.
    std::vector<announce::Outgoing> take_outgoing();

private:
    std::string own_device_id_;
    announce::PeerMap peers_;
    std::set<std::string> strangers_;
    announce::Replied replied_;
    announce::Bytes announce_datagram_;
    announce::Bytes probe_datagram_;
    std::vector<announce::Outgoing> outgoing_;
};

}  // namespace runtime
