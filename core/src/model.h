// Shared records of the core, their JSON forms and the configuration document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arrangement/geometry.h"
#include "arrangement/placement.h"
#include "events.h"
#include "remap.h"
#include "result.h"

namespace model {

// The platform of a device that names none.
const char *unknown_platform();

// The most unpaired devices a configuration may name (the host keeps fewer).
inline constexpr std::size_t max_unpaired_peers = 1024;

struct TrustedPeer {
    std::string peer_id;
    std::string fingerprint;
    bool operator==(const TrustedPeer &) const = default;
};

// A device as the core reports it to the host.
struct Peer {
    std::string id;
    std::string name;
    std::string platform;
    std::string address;
    std::uint16_t port = 0;
    std::uint64_t capabilities = 0;
    std::vector<arrangement::Display> displays;
    std::optional<std::string> fingerprint;
};

struct CoreConfig {
    std::string device_id;
    std::string device_name = "Mavrole";
    std::string platform = unknown_platform();
    std::uint16_t control_port = 42421;
    std::uint16_t discovery_port = 42420;
    std::uint64_t capabilities = 0x2F1B;
    remap::ModifierMap modifier_map;
    bool clipboard = false;
    bool files = false;
    bool on_demand_files = false;
    std::optional<std::string> download_directory;
    std::uint64_t max_auto_receive_bytes = 536870912;
    std::vector<arrangement::Display> displays;
    std::vector<arrangement::PlacementRecord> placements;
    std::optional<std::string> identity_path;
    std::vector<TrustedPeer> trusted_peers;
    // Unpaired devices are never admitted unless the host turns this off explicitly.
    bool require_pairing = true;
    bool auto_connect = true;
    std::vector<std::string> manual_addresses;
    // Devices whose pairing ended, by the user here or by the device itself: neither dialled
    // nor asked to pair unless the user asks to connect, or they pair again.
    std::vector<std::string> unpaired_peers;

    Status validate() const;
};

// The configuration document: a JSON object or the array of the fields in order.
Result<CoreConfig> read_config(const Json &value);
// Whole text form, as qx_core_create takes it (trailing white space allowed).
Result<CoreConfig> read_config_text(std::string_view text);

// Readers of the shared records.
Result<arrangement::Display> read_display(const Json &value);
Result<std::vector<arrangement::Display>> read_displays(const Json &value);
Result<arrangement::Offset> read_offset(const Json &value);
// null means no offset.
Result<std::optional<arrangement::Offset>> read_optional_offset(const Json &value);
Result<arrangement::Side> read_side(std::string_view text);
Result<TrustedPeer> read_trusted_peer(const Json &value);
Result<arrangement::PlacementRecord> read_placement(const Json &value);
Result<remap::Modifier> read_modifier(const Json &value);
Result<remap::ModifierMap> read_modifier_map(const Json &value);
Result<std::vector<std::string>> read_strings(const Json &value);

// Writers.
Json display_json(const arrangement::Display &display);
Json displays_json(const std::vector<arrangement::Display> &displays);
Json peer_json(const Peer &peer);

}  // namespace model
