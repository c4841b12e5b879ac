// The stored lists of placements, known peers and trusted peers as JSON arrays. Reading
// skips, element by element, what does not decode and what the core would refuse in its
// configuration (so one bad element never keeps the core from starting); a later element
// with the same peer id wins over an earlier one when the caller builds its dictionary. A
// list cut short (a truncated file) gives the whole elements before the cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/arrangement_json.h"
#include "bridge/events.h"

namespace model {

// The longest device name or platform text kept, in bytes: what a peer's hello can carry.
inline constexpr std::size_t max_peer_text = 1024;

// A known peer as stored: its record and whether a session with it was ever connected
// (the member "connected": true, which lists written before it lack).
struct KnownPeer {
    bridge::Peer peer;
    bool connected = false;
    friend bool operator==(const KnownPeer &, const KnownPeer &) = default;
};
// A device whose pairing ended, by this computer's user or (`by_peer`) by the device itself:
// it is neither dialled nor asked to pair until the user connects to it, or they pair again.
struct UnpairedPeer {
    std::string peer_id;
    bool by_peer = false;
    friend bool operator==(const UnpairedPeer &, const UnpairedPeer &) = default;
};
// The most kept (each one a device the user paired once; the core takes more).
inline constexpr std::size_t max_unpaired_peers = 256;

struct KnownPeers {
    std::vector<KnownPeer> list;
    bool cut = false;  // a name or platform was longer than max_peer_text and was cut
};

std::vector<arrangement::PlacementRecord> read_stored_placements(std::string_view json_text);
KnownPeers read_stored_peers(std::string_view json_text);
std::vector<bridge::TrustedPeer> read_stored_trusted_peers(std::string_view json_text);
// [{"peer_id", "by_peer"}]; at most max_unpaired_peers, the first ones.
std::vector<UnpairedPeer> read_stored_unpaired_peers(std::string_view json_text);
// A list of device ids (text); at most `most`, the first ones.
std::vector<std::string> read_stored_ids(std::string_view json_text, std::size_t most);

// Whether the text is a whole JSON array (elements that do not decode aside), of at most
// `most` elements.
bool stored_list_whole(std::string_view json_text, std::size_t most = SIZE_MAX);

// None when a value cannot be written (a number that is not finite).
std::optional<std::string> write_stored_placements(const std::vector<arrangement::PlacementRecord> &list);
std::optional<std::string> write_stored_peers(const std::vector<KnownPeer> &list);
std::optional<std::string> write_stored_trusted_peers(const std::vector<bridge::TrustedPeer> &list);
std::optional<std::string> write_stored_unpaired_peers(const std::vector<UnpairedPeer> &list);
std::optional<std::string> write_stored_ids(const std::vector<std::string> &list);

// What the core accepts in its configuration.
bool core_accepts(const arrangement::PlacementRecord &record);
bool core_accepts(const bridge::TrustedPeer &trusted);

}  // namespace model
