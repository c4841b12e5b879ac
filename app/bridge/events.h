// The core's events as the application reads them, and the small records about
// peers that travel with them. Decoding is strict per member: a declared member
// of the wrong type drops the whole event; undeclared members are ignored.
#pragma once

#include "bridge/arrangement_json.h"
#include "bridge/event_kind.h"
#include "bridge/reasons.h"
#include "clips/clip.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace bridge {

struct Peer {
    std::string id;
    std::string name;
    std::optional<std::string> platform;  // "macos", "windows", "linux", "android", "unknown"
    std::string address;                  // "incoming": the peer connected to us
    std::uint16_t port = 0;
    std::optional<std::vector<arrangement::Display>> displays;

    // This record completed from a known record of the same device.
    Peer merging_known(const std::optional<Peer> &known) const;
    friend bool operator==(const Peer &, const Peer &) = default;
};

struct TrustedPeer {
    std::string peer_id;
    std::string fingerprint;  // SHA-256 of the certificate, 64 lower-case hex digits
    friend bool operator==(const TrustedPeer &, const TrustedPeer &) = default;
};

struct ManualAddressStatus {
    enum class Status { searching, found, noResponse, unresolved };
    std::string address;
    Status status = Status::searching;
    std::optional<std::string> peer_id;
    std::optional<std::string> name;
    std::optional<std::string> error;
    friend bool operator==(const ManualAddressStatus &, const ManualAddressStatus &) = default;
};

struct ClipboardFormat {
    std::string mime;
    QByteArray data;
    friend bool operator==(const ClipboardFormat &, const ClipboardFormat &) = default;
};

// A device whose pairing request the core turned away while another pairing was under way,
// as its connection named itself.
struct TurnedAway {
    std::string peer_id;
    std::string name;
    friend bool operator==(const TurnedAway &, const TurnedAway &) = default;
};

// A peer's offered files, as the file coordinator keeps them.
using ManifestEntry = clips::ClipEntry;
using Manifest = clips::Manifest;

// One core event. Every member but `event` is optional; JSON null reads as absent.
struct CoreEventEnvelope {
    std::string event;
    EventKind kind = EventKind::other;  // `event` read once, when decoded
    std::optional<Peer> peer;
    std::optional<std::string> peer_id;
    std::optional<std::string> reason;
    std::optional<std::string> message;
    std::optional<CoreReason> reason_code;
    // "disconnected": where another device answered this computer's dial of the peer.
    std::optional<std::string> address;
    std::optional<std::vector<arrangement::Display>> displays;
    std::optional<arrangement::Offset> offset;
    std::optional<std::uint64_t> updated_ms;
    std::optional<std::vector<ClipboardFormat>> formats;
    std::optional<std::uint32_t> transfer;
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> items;
    std::optional<std::uint64_t> total_size;
    std::optional<std::uint64_t> received;
    std::optional<std::uint64_t> sent;
    std::optional<std::uint64_t> total;
    std::optional<std::vector<std::string>> paths;
    std::optional<Manifest> manifest;
    std::optional<std::vector<ManualAddressStatus>> addresses;
    std::optional<bool> locked;
    std::optional<bool> up;                     // "data_link": the link came up (else it closed)
    std::optional<std::uint64_t> capabilities;  // "connected": what the peer's core can do
    std::optional<bool> identity_created;
    std::optional<bool> by_peer;  // "unpaired": the paired device itself ended the pairing
    std::optional<bool> paused;   // "pairing_requests": unsolicited requests are refused for now
    std::optional<bool> busy;     // "pairing_requests": an unsolicited one holds the pairing place
    std::optional<std::uint64_t> resumes_in_ms;  // "pairing_requests": while paused, until they are asked
    std::optional<TurnedAway> turned_away;       // "pairing_requests": refused while a pairing ran
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> fingerprint;
    std::optional<double> ms;
    std::optional<double> worst_ms;
    std::optional<double> samples;
    std::optional<double> sent_packets;
    std::optional<double> lost_packets;
    std::optional<double> input_batches;
    std::optional<double> input_late;
    std::optional<double> input_worst_ms;
    std::optional<double> stale_repeats;
    std::optional<double> round_trip_worst_ms;
    std::optional<bool> paced;
};

std::optional<CoreEventEnvelope> decode_envelope(std::string_view text);
std::optional<CoreEventEnvelope> decode_envelope(const nlohmann::json &value);

// The id of the event's "peer" object, else its "peer_id", else empty.
std::string envelope_peer_id(const CoreEventEnvelope &envelope);

// Strict readers and writers of the records above.
std::optional<Peer> peer_from_json(const nlohmann::json &value);
std::optional<nlohmann::json> to_json_value(const Peer &peer);
std::optional<TrustedPeer> trusted_peer_from_json(const nlohmann::json &value);
nlohmann::json to_json_value(const TrustedPeer &peer);
std::optional<ManualAddressStatus> manual_address_from_json(const nlohmann::json &value);
std::optional<Manifest> manifest_from_json(const nlohmann::json &value);

// A JSON array read element by element, skipping elements that do not decode;
// none when the value is not an array.
template <typename Decode>
auto lossy_array(const nlohmann::json &value, Decode decode)
    -> std::optional<std::vector<typename decltype(decode(value))::value_type>> {
    using Element = typename decltype(decode(value))::value_type;
    if (!value.is_array()) return std::nullopt;
    std::vector<Element> out;
    for (const auto &element : value)
        if (auto decoded = decode(element)) out.push_back(std::move(*decoded));
    return out;
}

struct FileTransfer {
    enum class Direction { receiving, sending };
    Direction direction = Direction::receiving;
    std::uint32_t transfer = 0;
    std::optional<std::string> peer_id;
    std::string name;
    std::int64_t items = 0;
    std::int64_t count = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    // "in-7" for receiving transfer 7, "out-7" for sending.
    std::string id() const;
    friend bool operator==(const FileTransfer &, const FileTransfer &) = default;
};

struct PeerSession {
    std::optional<Peer> connected;  // none: still connecting
    bool remote_control = false;    // that peer drives this device
    friend bool operator==(const PeerSession &, const PeerSession &) = default;
};

struct CoreRunState {
    enum class Kind { starting, running, stopped, failed };
    Kind kind = Kind::stopped;
    QString failure;  // why, for failed
    // What the user can do, for failed, where the usual hint does not fit.
    std::optional<QString> advice = std::nullopt;
    // Why, for failed, as the core's error said it (none: no code).
    std::optional<CoreReason> reason = std::nullopt;
    friend bool operator==(const CoreRunState &, const CoreRunState &) = default;
};

struct ConnectionState {
    enum class Kind { connecting, connected, disconnected };
    Kind kind = Kind::disconnected;
    std::string peer_id;       // connecting
    std::optional<Peer> peer;  // connected
    friend bool operator==(const ConnectionState &, const ConnectionState &) = default;
};

enum class PeerPlacement { disabled, left, right, top, bottom, chained };
std::optional<PeerPlacement> peer_placement_from_text(std::string_view text);
std::string_view peer_placement_text(PeerPlacement placement);
// The localized edge text the menu shows; empty for disabled.
QString edge_description(PeerPlacement placement);

}  // namespace bridge
