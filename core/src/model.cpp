#include "model.h"

#include <cmath>
#include <limits>

#include "json_reader.h"
#include "text.h"

namespace model {

namespace jr = json_reader;

const char *unknown_platform() { return "unknown"; }

Result<arrangement::Display> read_display(const Json &value) {
    auto f = jr::fields(value, {"x", "y", "width", "height", "scale"}, 4, "struct Display");
    if (!f) return fail(f.error());
    const auto &v = *f;
    static constexpr const char *names[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i)
        if (!v[i]) return fail(std::string("missing field `") + names[i] + "`");
    arrangement::Display d;
    JSON_READ_FIELD(d.x, v[0], jr::number(*v[0]));
    JSON_READ_FIELD(d.y, v[1], jr::number(*v[1]));
    JSON_READ_FIELD(d.width, v[2], jr::number(*v[2]));
    JSON_READ_FIELD(d.height, v[3], jr::number(*v[3]));
    JSON_READ_FIELD(d.scale, v[4], jr::number(*v[4]));
    return d;
}

Result<std::vector<arrangement::Display>> read_displays(const Json &value) {
    return jr::list<arrangement::Display>(value, read_display);
}

Result<arrangement::Offset> read_offset(const Json &value) {
    auto f = jr::fields(value, {"x", "y"}, 2, "struct Offset");
    if (!f) return fail(f.error());
    const auto &v = *f;
    if (!v[0]) return fail("missing field `x`");
    if (!v[1]) return fail("missing field `y`");
    arrangement::Offset o;
    JSON_READ_FIELD(o.x, v[0], jr::number(*v[0]));
    JSON_READ_FIELD(o.y, v[1], jr::number(*v[1]));
    return o;
}

Result<std::optional<arrangement::Offset>> read_optional_offset(const Json &value) {
    if (value.is_null()) return std::optional<arrangement::Offset>{};
    auto o = read_offset(value);
    if (!o) return fail(o.error());
    return std::optional<arrangement::Offset>{*o};
}

Result<arrangement::Side> read_side(std::string_view text) {
    if (auto side = arrangement::side_from_name(text)) return *side;
    return fail("unknown variant, expected enum Side");
}

Result<TrustedPeer> read_trusted_peer(const Json &value) {
    auto f = jr::fields(value, {"peer_id", "fingerprint"}, 2, "struct TrustedPeer");
    if (!f) return fail(f.error());
    const auto &v = *f;
    if (!v[0]) return fail("missing field `peer_id`");
    if (!v[1]) return fail("missing field `fingerprint`");
    TrustedPeer t;
    JSON_READ_FIELD(t.peer_id, v[0], jr::string(*v[0]));
    JSON_READ_FIELD(t.fingerprint, v[1], jr::string(*v[1]));
    return t;
}

Result<arrangement::PlacementRecord> read_placement(const Json &value) {
    auto f = jr::fields(value, {"peer_id", "offset", "updated_ms"}, 3, "struct PlacementRecord");
    if (!f) return fail(f.error());
    const auto &v = *f;
    if (!v[0]) return fail("missing field `peer_id`");
    if (!v[2]) return fail("missing field `updated_ms`");
    arrangement::PlacementRecord p;
    JSON_READ_FIELD(p.peer_id, v[0], jr::string(*v[0]));
    JSON_READ_FIELD(p.offset, v[1], read_optional_offset(*v[1]));
    JSON_READ_FIELD(p.updated_ms, v[2],
                    jr::unsigned_integer(*v[2], std::numeric_limits<std::uint64_t>::max()));
    return p;
}

Result<remap::Modifier> read_modifier(const Json &value) {
    if (value.is_string()) {
        if (auto m = remap::modifier_from_name(value.get_ref<const std::string &>())) return *m;
        return fail("unknown variant, expected enum Modifier");
    }
    // The externally tagged form of a unit variant: {"shift": null}.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        if (auto m = remap::modifier_from_name(value.begin().key())) return *m;
        return fail("unknown variant, expected enum Modifier");
    }
    return fail("invalid type: expected enum Modifier");
}

Result<remap::ModifierMap> read_modifier_map(const Json &value) {
    auto f = jr::fields(value, {"super", "control", "alt"}, 0, "struct ModifierMap");
    if (!f) return fail(f.error());
    const auto &v = *f;
    remap::ModifierMap m;
    JSON_READ_FIELD(m.super, v[0], read_modifier(*v[0]));
    JSON_READ_FIELD(m.control, v[1], read_modifier(*v[1]));
    JSON_READ_FIELD(m.alt, v[2], read_modifier(*v[2]));
    return m;
}

Result<std::vector<std::string>> read_strings(const Json &value) {
    return jr::list<std::string>(value, jr::string);
}

namespace {

Result<std::optional<std::string>> optional_string(const Json &value) {
    if (value.is_null()) return std::optional<std::string>{};
    auto s = jr::string(value);
    if (!s) return fail(s.error());
    return std::optional<std::string>{std::move(*s)};
}

Result<std::uint16_t> port(const Json &value) {
    auto n = jr::unsigned_integer(value, 65535);
    if (!n) return fail(n.error());
    return static_cast<std::uint16_t>(*n);
}

}  // namespace

Result<CoreConfig> read_config(const Json &value) {
    if (!value.is_object() && !value.is_array()) return fail("invalid type: expected struct CoreConfig");
    auto f = jr::fields(value,
                        {"device_id",       "device_name",     "platform",           "control_port",
                         "discovery_port",  "capabilities",    "modifier_map",       "clipboard",
                         "files",           "on_demand_files", "download_directory", "max_auto_receive_bytes",
                         "displays",        "placements",      "identity_path",      "trusted_peers",
                         "require_pairing", "auto_connect",    "manual_addresses",   "unpaired_peers"},
                        0, "struct CoreConfig");
    if (!f) return fail(f.error());
    const auto &v = *f;
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    CoreConfig c;
    JSON_READ_FIELD(c.device_id, v[0], jr::string(*v[0]));
    JSON_READ_FIELD(c.device_name, v[1], jr::string(*v[1]));
    JSON_READ_FIELD(c.platform, v[2], jr::string(*v[2]));
    JSON_READ_FIELD(c.control_port, v[3], port(*v[3]));
    JSON_READ_FIELD(c.discovery_port, v[4], port(*v[4]));
    JSON_READ_FIELD(c.capabilities, v[5], jr::unsigned_integer(*v[5], u64_max));
    JSON_READ_FIELD(c.modifier_map, v[6], read_modifier_map(*v[6]));
    JSON_READ_FIELD(c.clipboard, v[7], jr::boolean(*v[7]));
    JSON_READ_FIELD(c.files, v[8], jr::boolean(*v[8]));
    JSON_READ_FIELD(c.on_demand_files, v[9], jr::boolean(*v[9]));
    JSON_READ_FIELD(c.download_directory, v[10], optional_string(*v[10]));
    JSON_READ_FIELD(c.max_auto_receive_bytes, v[11], jr::unsigned_integer(*v[11], u64_max));
    JSON_READ_FIELD(c.displays, v[12], read_displays(*v[12]));
    JSON_READ_FIELD(c.placements, v[13], jr::list<arrangement::PlacementRecord>(*v[13], read_placement));
    JSON_READ_FIELD(c.identity_path, v[14], optional_string(*v[14]));
    JSON_READ_FIELD(c.trusted_peers, v[15], jr::list<TrustedPeer>(*v[15], read_trusted_peer));
    JSON_READ_FIELD(c.require_pairing, v[16], jr::boolean(*v[16]));
    JSON_READ_FIELD(c.auto_connect, v[17], jr::boolean(*v[17]));
    JSON_READ_FIELD(c.manual_addresses, v[18], read_strings(*v[18]));
    JSON_READ_FIELD(c.unpaired_peers, v[19], read_strings(*v[19]));
    return c;
}

Result<CoreConfig> read_config_text(std::string_view text) {
    auto value = jr::parse(text);
    if (!value) return fail(value.error());
    return read_config(*value);
}

Status CoreConfig::validate() const {
    if (on_demand_files && !files) return fail("on_demand_files needs files");
    if (files && (!clipboard || !download_directory))
        return fail("files needs clipboard and download_directory");
    if (text::is_blank(device_id)) return fail("device_id must not be empty");
    if (text::is_blank(device_name)) return fail("device_name must not be empty");
    if (device_id.size() > 1024 || device_name.size() > 1024)
        return fail("device identity fields must not exceed 1024 bytes");
    if (platform != "android" && platform != "macos" && platform != "windows" && platform != "linux" &&
        platform != "unknown")
        return fail("platform must be android, macos, windows, linux, or unknown");
    if (control_port == 0 || discovery_port == 0) return fail("ports must be non-zero");
    if (auto displays_ok = arrangement::validate_displays(displays); !displays_ok)
        return fail(displays_ok.error());
    for (const arrangement::PlacementRecord &p : placements) {
        if (!p.offset) continue;
        for (double c : {p.offset->x, p.offset->y})
            if (!arrangement::offset_in_range(c)) return fail("placement offsets must be finite");
    }
    for (const TrustedPeer &t : trusted_peers) {
        bool hex = t.fingerprint.size() == 64;
        for (char ch : t.fingerprint)
            hex = hex && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'));
        if (!hex) return fail("trusted peer fingerprints must be 64 hex digits");
    }
    if (manual_addresses.size() > 32) return fail("at most 32 manual addresses are allowed");
    if (unpaired_peers.size() > max_unpaired_peers)
        return fail("at most " + std::to_string(max_unpaired_peers) + " unpaired peers are allowed");
    return {};
}

Json display_json(const arrangement::Display &d) {
    return Json{{"x", d.x}, {"y", d.y}, {"width", d.width}, {"height", d.height}, {"scale", d.scale}};
}

Json displays_json(const std::vector<arrangement::Display> &displays) {
    Json out = Json::array();
    for (const auto &d : displays) out.push_back(display_json(d));
    return out;
}

Json peer_json(const Peer &peer) {
    Json out{{"id", peer.id},
             {"name", peer.name},
             {"platform", peer.platform},
             {"address", peer.address},
             {"port", peer.port},
             {"capabilities", peer.capabilities},
             {"displays", displays_json(peer.displays)}};
    if (peer.fingerprint) out["fingerprint"] = *peer.fingerprint;
    return out;
}

}  // namespace model
