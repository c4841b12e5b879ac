#include "model/stored_lists.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "bridge/json_read.h"
#include "peertext/peer_text.h"

namespace model {

using Json = nlohmann::json;

namespace {

template <typename T, typename Read, typename Accept>
std::vector<T> read_list(std::string_view text, Read read, Accept accept) {
    std::vector<T> out;
    auto doc = bridge::json_read::parse(text);
    // A list cut short on disk still gives the elements before the cut.
    if (!doc) doc = bridge::json_read::parse_cut(text);
    if (!doc || !doc->is_array()) return out;
    for (const Json &element : *doc) {
        std::optional<T> value = read(element);
        if (value && accept(*value)) out.push_back(std::move(*value));
    }
    return out;
}

template <typename T, typename Write>
std::optional<std::string> write_list(const std::vector<T> &list, Write write) {
    Json array = Json::array();
    for (const T &element : list) {
        std::optional<Json> value = write(element);
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
    }
    return bridge::json_read::dump(array);
}

}  // namespace

bool stored_list_whole(std::string_view json_text, std::size_t most) {
    auto doc = bridge::json_read::parse(json_text);
    return doc && doc->is_array() && doc->size() <= most;
}

bool core_accepts(const arrangement::PlacementRecord &record) {
    return !record.offset ||
           (arrangement::offset_in_range(record.offset->x) && arrangement::offset_in_range(record.offset->y));
}

bool core_accepts(const bridge::TrustedPeer &trusted) {
    if (trusted.fingerprint.size() != 64) return false;
    for (char c : trusted.fingerprint)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

namespace {

// A known peer's displays feed the arrangement; a list that could not describe real
// screens is refused with its peer.
bool usable(const bridge::Peer &peer) {
    return !peer.displays || arrangement::validate_displays(*peer.displays).ok();
}

}  // namespace

std::vector<arrangement::PlacementRecord> read_stored_placements(std::string_view text) {
    return read_list<arrangement::PlacementRecord>(
        text, [](const Json &v) { return bridge::placement_from_json(v); },
        [](const arrangement::PlacementRecord &r) { return core_accepts(r); });
}

KnownPeers read_stored_peers(std::string_view text) {
    KnownPeers out;
    const auto read = [&](const Json &v) -> std::optional<KnownPeer> {
        auto peer = bridge::peer_from_json(v);
        if (!peer) return std::nullopt;
        KnownPeer known{std::move(*peer), false};
        // Lists written before names were cut where they arrive can hold huge ones.
        for (std::string *t : {&known.peer.name, known.peer.platform ? &*known.peer.platform : nullptr}) {
            if (!t || t->size() <= max_peer_text) continue;
            *t = peertext::cut(*t, max_peer_text);
            out.cut = true;
        }
        const Json *connected = bridge::json_read::member(v, "connected");
        known.connected = connected && bridge::json_read::boolean(*connected).value_or(false);
        return known;
    };
    out.list = read_list<KnownPeer>(text, read, [](const KnownPeer &k) { return usable(k.peer); });
    return out;
}

std::vector<bridge::TrustedPeer> read_stored_trusted_peers(std::string_view text) {
    return read_list<bridge::TrustedPeer>(
        text, [](const Json &v) { return bridge::trusted_peer_from_json(v); },
        [](const bridge::TrustedPeer &t) { return core_accepts(t); });
}

std::vector<UnpairedPeer> read_stored_unpaired_peers(std::string_view text) {
    auto out = read_list<UnpairedPeer>(
        text,
        [](const Json &v) -> std::optional<UnpairedPeer> {
            const Json *id = bridge::json_read::member(v, "peer_id");
            const Json *by_peer = bridge::json_read::member(v, "by_peer");
            auto peer_id = id ? bridge::json_read::text(*id) : std::nullopt;
            if (!peer_id || peer_id->empty() || peer_id->size() > max_peer_text) return std::nullopt;
            return UnpairedPeer{*peer_id, by_peer && bridge::json_read::boolean(*by_peer).value_or(false)};
        },
        [](const UnpairedPeer &) { return true; });
    if (out.size() > max_unpaired_peers) out.resize(max_unpaired_peers);
    return out;
}

std::vector<std::string> read_stored_ids(std::string_view text, std::size_t most) {
    auto out = read_list<std::string>(
        text,
        [](const Json &v) -> std::optional<std::string> {
            auto id = bridge::json_read::text(v);
            if (!id || id->empty() || id->size() > max_peer_text) return std::nullopt;
            return id;
        },
        [](const std::string &) { return true; });
    if (out.size() > most) out.resize(most);
    return out;
}

std::optional<std::string> write_stored_placements(const std::vector<arrangement::PlacementRecord> &list) {
    return write_list(list, [](const arrangement::PlacementRecord &r) { return bridge::to_json_value(r); });
}

std::optional<std::string> write_stored_peers(const std::vector<KnownPeer> &list) {
    return write_list(list, [](const KnownPeer &k) {
        auto value = bridge::to_json_value(k.peer);
        if (value && k.connected) (*value)["connected"] = true;
        return value;
    });
}

std::optional<std::string> write_stored_trusted_peers(const std::vector<bridge::TrustedPeer> &list) {
    return write_list(
        list, [](const bridge::TrustedPeer &t) { return std::optional<Json>(bridge::to_json_value(t)); });
}

std::optional<std::string> write_stored_unpaired_peers(const std::vector<UnpairedPeer> &list) {
    return write_list(list, [](const UnpairedPeer &u) {
        return std::optional<Json>(Json{{"peer_id", u.peer_id}, {"by_peer", u.by_peer}});
    });
}

std::optional<std::string> write_stored_ids(const std::vector<std::string> &list) {
    return write_list(list, [](const std::string &id) { return std::optional<Json>(Json(id)); });
}

}  // namespace model
