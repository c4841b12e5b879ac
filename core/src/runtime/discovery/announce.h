// The discovery announcement: this device's two cached datagrams, the checks a received
// one must pass, the peer table it keeps and the rate-limited answer to a probe. Pure
// functions over tables the caller owns; time is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include "arrangement/geometry.h"
#include "events.h"
#include "model.h"
#include "protocol/protocol.h"
#include "result.h"

namespace announce {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A received datagram's bytes as the text the readers take.
inline std::string_view as_text(const Bytes &bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// The product name every announcement carries.
const char *product_name();
using protocol::protocol_version;
// A sender IP gets at most one answer to its probes per this interval.
inline constexpr std::chrono::seconds answer_interval{1};
// The largest UDP payload over IPv4; nothing longer can have come as one datagram.
inline constexpr std::size_t max_datagram = 65'507;
// Answer records older than this are forgotten.
inline constexpr std::chrono::seconds answer_memory{10};

struct Announcement {
    std::string product;
    std::uint16_t min_protocol_version = 0;
    std::uint16_t max_protocol_version = 0;
    std::uint64_t capabilities = 0;
    std::string device_id;
    std::string device_name;
    std::string platform = model::unknown_platform();
    std::uint16_t control_port = 0;
    std::vector<arrangement::Display> displays;
    std::optional<std::string> fingerprint;
    bool reply = false;
    bool operator==(const Announcement &) const = default;
};

// This device's announcement, without the reply request.
Announcement own(const model::CoreConfig &config, std::uint64_t capabilities,
                 const std::vector<arrangement::Display> &displays, const std::string &fingerprint);

// Compact JSON with the members in their fixed order; "reply" only when true. Fails on
// texts that are not UTF-8 and on display numbers that are not finite.
Result<Bytes> encode(const Announcement &announcement);

// The two cached copies: `announce` (multicast, and the answer to a probe) and `probe`
// (with "reply": true, sent to manual addresses). Encoded once per change of content.
struct Datagrams {
    Bytes announce;
    Bytes probe;
};
Result<Datagrams> datagrams(Announcement announcement);

// Reads a datagram strictly: object or array form, exact member names, unknown members
// skipped, a repeated member, a wrong type, an out-of-range number or a missing required
// member refused. Only white space may follow the value.
Result<Announcement> decode(std::string_view bytes);

// decode, then the checks that make an announcement usable: our product, a protocol range
// that contains ours, the base capability, another device's id and valid displays.
Result<Announcement> accept(std::string_view bytes, std::string_view own_device_id);

// One record of the peer table: the peer as the host sees it, and what only the core keeps.
struct PeerEntry {
    model::Peer peer;
    Clock::time_point last_seen;
    // The sender's IP address with the announced control port: where a dial goes.
    asio::ip::udp::endpoint dial_address;
};
using PeerMap = std::map<std::string, PeerEntry>;

// The record an accepted announcement makes. A fingerprint is kept, in lower case, only
// when it is exactly 64 characters long.
PeerEntry peer_entry(const Announcement &announcement, const asio::ip::udp::endpoint &sender,
                     Clock::time_point now);

// Replaces the peer's record whole; true when the id was not in the table before.
bool store(PeerMap &peers, PeerEntry entry);

// {"event": "peer_up", "peer": the peer object}
Json peer_up_event(const model::Peer &peer);

// The instant of the last answer per sender IP address.
using Replied = std::map<asio::ip::address, Clock::time_point>;

// A unicast datagram for the main loop to send after the turn.
struct Outgoing {
    Bytes bytes;
    asio::ip::udp::endpoint to;
    bool operator==(const Outgoing &) const = default;
};

// The answer to a probe: a copy of `announce_datagram` to the sender's address and port,
// unless that IP was answered less than a second ago.
std::optional<Outgoing> answer_probe(Replied &replied, const asio::ip::udp::endpoint &sender,
                                     Clock::time_point now, const Bytes &announce_datagram);

// Forgets answers that lie 10 s or more back.
void prune_replied(Replied &replied, Clock::time_point now);

// What handling one accepted datagram leaves for the caller to do, in this order:
// 1. note the answer on the manual addresses resolved to `sender`'s IP (peer_id);
// 2. queue `answer` when present;
// 3. when `is_new`: emit peer_up_event(peers.at(peer_id).peer);
// 4. when `displays` is not empty and no session of the peer has had its Hello accepted:
//    update the arrangement's displays of the peer with them;
// 5. when `is_new`: refresh the modifier map, then try the automatic connection.
struct Handled {
    std::string peer_id;
    bool is_new = false;
    std::vector<arrangement::Display> displays;
    std::optional<Outgoing> answer;
};

// Asked before a device not in the table enters it: whether it may. One it may not is
// rejected like an invalid datagram.
using Admit = std::function<bool(const Announcement &)>;

// Checks one received datagram and updates the peer table and the answer table. A
// rejected datagram changes nothing; the error says why (for tests, never reported).
// Without `admit` every new device enters.
Result<Handled> handle(PeerMap &peers, Replied &replied, std::string_view bytes,
                       const asio::ip::udp::endpoint &sender, std::string_view own_device_id,
                       const Bytes &announce_datagram, Clock::time_point now, const Admit &admit = {});

}  // namespace announce
