#include "bridge/events.h"

#include "bridge/json_read.h"

#include <QCoreApplication>

#include <nettle/base64.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace bridge {

namespace {

using nlohmann::json;

// Reads declared members of one object; the first member of a wrong type marks
// the whole record as failed.
class Members {
public:
    explicit Members(const json &object) : object_(object), ok_(object.is_object()) {}
    bool ok() const { return ok_; }

    // An optional member: absent or null gives none, a wrong type fails.
    template <typename T, typename Read>
    void optional(const char *key, std::optional<T> &out, Read read) {
        if (!ok_) return;
        const json *value = json_read::member(object_, key);
        if (value == nullptr) return;
        auto decoded = read(*value);
        if (!decoded)
            ok_ = false;
        else
            out = std::move(*decoded);
    }

    // A required member: absent, null or a wrong type fails.
    template <typename T, typename Read>
    void required(const char *key, T &out, Read read) {
        std::optional<T> value;
        optional(key, value, read);
        if (!value)
            ok_ = false;
        else
            out = std::move(*value);
    }

private:
    const json &object_;
    bool ok_;
};

// A strict list: every element must decode.
template <typename Decode>
auto strict_list(Decode decode) {
    return
        [decode](
            const json &value) -> std::optional<std::vector<typename decltype(decode(value))::value_type>> {
            if (!value.is_array()) return std::nullopt;
            std::vector<typename decltype(decode(value))::value_type> out;
            out.reserve(value.size());
            for (const auto &element : value) {
                auto decoded = decode(element);
                if (!decoded) return std::nullopt;
                out.push_back(std::move(*decoded));
            }
            return out;
        };
}

// A peer's clipboard arrives as megabytes of base64 in the "data" members of the
// "clipboard" event. The parser does not read them: each one is left out of the text it
// parses (a short stand-in holding its number takes its place) and decoded where it stands
// in the event's text, which saves copying 11 MB character by character per copy.
constexpr std::size_t elided_length = 4096;
constexpr char elided_mark = '\x01';  // written "\u0001", the stand-in's first character
// The strings left out of the event being decoded on this thread, by number.
thread_local const std::vector<std::string_view> *elided_strings = nullptr;

bool base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// The text with every long base64 "data" string replaced by its stand-in, and those strings.
std::string elide_data(std::string_view text, std::vector<std::string_view> &strings) {
    constexpr std::string_view key = R"("data":")";
    std::string out;
    std::size_t i = 0;
    while (true) {
        const std::size_t at = text.find(key, i);
        if (at == std::string_view::npos) break;
        const std::size_t from = at + key.size();
        std::size_t end = from;
        while (end < text.size() && base64_char(text[end])) ++end;
        if (end >= text.size() || text[end] != '"' || end - from < elided_length) {
            out.append(text.substr(i, from - i));
            i = from;
            continue;
        }
        out.append(text.substr(i, from - i));
        out += "\\u0001" + std::to_string(strings.size());
        strings.push_back(text.substr(from, end - from));
        i = end;
    }
    out.append(text.substr(i));
    return out;
}

// Padded standard base64 decoded four characters at a time (nettle's decoder takes one at a
// time); none when it is not that, for nettle to judge.
std::optional<QByteArray> fast_base64(std::string_view text) {
    static const auto sextet = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return table;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t body = text.size() - padding;
    std::int8_t seen = 0;
    for (std::size_t i = 0; i < body; ++i) seen = static_cast<std::int8_t>(seen | sextet[in[i]]);
    if (seen < 0) return std::nullopt;
    const std::size_t size = text.size() / 4 * 3 - padding;
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    auto *o = reinterpret_cast<std::uint8_t *>(out.data());
    std::size_t at = 0;
    const auto value = [&](std::size_t i) {
        return i < body ? static_cast<std::uint32_t>(sextet[in[i]]) : 0u;
    };
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const std::uint32_t v = (value(i) << 18) | (value(i + 1) << 12) | (value(i + 2) << 6) | value(i + 3);
        if (at < size) o[at++] = static_cast<std::uint8_t>(v >> 16);
        if (at < size) o[at++] = static_cast<std::uint8_t>(v >> 8);
        if (at < size) o[at++] = static_cast<std::uint8_t>(v);
    }
    return out;
}

std::optional<ClipboardFormat> clipboard_format_from_json(const json &value) {
    ClipboardFormat format;
    Members m(value);
    m.required("mime", format.mime, json_read::text);
    if (!m.ok()) return std::nullopt;
    // Decoded where the parsed event holds it: megabytes of base64 are not copied first.
    // Nettle takes 30 ms for an 8 MiB image where Qt took 77, and the relay's decoding
    // holds back the input records queued behind the event.
    const json *data = json_read::member(value, "data");
    if (data == nullptr || !data->is_string()) return std::nullopt;
    std::string_view text = data->get_ref<const std::string &>();
    if (elided_strings && !text.empty() && text.front() == elided_mark) {
        const std::size_t n = std::strtoul(std::string(text.substr(1)).c_str(), nullptr, 10);
        if (n >= elided_strings->size()) return std::nullopt;
        text = (*elided_strings)[n];
        if (auto bytes = fast_base64(text)) {
            format.data = std::move(*bytes);
            return format;
        }
    }
    QByteArray bytes(static_cast<qsizetype>(BASE64_DECODE_LENGTH(text.size())), Qt::Uninitialized);
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    std::size_t written = static_cast<std::size_t>(bytes.size());
    if (!base64_decode_update(&ctx, &written, reinterpret_cast<std::uint8_t *>(bytes.data()), text.size(),
                              text.data()) ||
        !base64_decode_final(&ctx))
        return std::nullopt;
    bytes.truncate(static_cast<qsizetype>(written));
    format.data = std::move(bytes);
    return format;
}

std::optional<ManifestEntry> manifest_entry_from_json(const json &value) {
    // The core writes "dir" only for folders; a missing "size" counts as 0.
    ManifestEntry entry;
    Members m(value);
    std::optional<std::uint64_t> size;
    std::optional<bool> dir;
    m.required("path", entry.path, json_read::text);
    m.optional("size", size, json_read::u64);
    m.optional("dir", dir, json_read::boolean);
    entry.size = size.value_or(0);
    entry.dir = dir.value_or(false);
    return m.ok() ? std::optional(entry) : std::nullopt;
}

std::optional<CoreReason> reason_code_from_json(const json &value) {
    const auto text = json_read::text(value);
    if (!text) return std::nullopt;
    return reason_from_event_code(*text);
}

std::optional<TurnedAway> turned_away_from_json(const json &value) {
    TurnedAway who;
    Members m(value);
    m.required("peer_id", who.peer_id, json_read::text);
    m.required("name", who.name, json_read::text);
    return m.ok() ? std::optional(who) : std::nullopt;
}

}  // namespace

Peer Peer::merging_known(const std::optional<Peer> &known) const {
    if (!known || known->id != id) return *this;
    Peer out = *this;
    if (!out.platform) out.platform = known->platform;
    if (out.address == "incoming") out.address = known->address;
    if (!out.displays || out.displays->empty()) out.displays = known->displays;
    return out;
}

std::optional<Peer> peer_from_json(const json &value) {
    Peer peer;
    Members m(value);
    m.required("id", peer.id, json_read::text);
    m.required("name", peer.name, json_read::text);
    m.optional("platform", peer.platform, json_read::text);
    m.required("address", peer.address, json_read::text);
    m.required("port", peer.port, json_read::u16);
    m.optional("displays", peer.displays, strict_list(display_from_json));
    return m.ok() ? std::optional(peer) : std::nullopt;
}

std::optional<json> to_json_value(const Peer &peer) {
    json out{{"id", peer.id}, {"name", peer.name}};
    if (peer.platform) out["platform"] = *peer.platform;
    out["address"] = peer.address;
    out["port"] = peer.port;
    if (peer.displays) {
        json list = json::array();
        for (const auto &d : *peer.displays) {
            auto encoded = to_json_value(d);
            if (!encoded) return std::nullopt;
            list.push_back(std::move(*encoded));
        }
        out["displays"] = std::move(list);
    }
    return out;
}

std::optional<TrustedPeer> trusted_peer_from_json(const json &value) {
    TrustedPeer peer;
    Members m(value);
    m.required("peer_id", peer.peer_id, json_read::text);
    m.required("fingerprint", peer.fingerprint, json_read::text);
    return m.ok() ? std::optional(peer) : std::nullopt;
}

json to_json_value(const TrustedPeer &peer) {
    return {{"peer_id", peer.peer_id}, {"fingerprint", peer.fingerprint}};
}

std::optional<ManualAddressStatus> manual_address_from_json(const json &value) {
    ManualAddressStatus status;
    std::string status_text;
    Members m(value);
    m.required("address", status.address, json_read::text);
    m.required("status", status_text, json_read::text);
    m.optional("peer_id", status.peer_id, json_read::text);
    m.optional("name", status.name, json_read::text);
    m.optional("error", status.error, json_read::text);
    if (!m.ok()) return std::nullopt;
    if (status_text == "searching")
        status.status = ManualAddressStatus::Status::searching;
    else if (status_text == "found")
        status.status = ManualAddressStatus::Status::found;
    else if (status_text == "no_response")
        status.status = ManualAddressStatus::Status::noResponse;
    else if (status_text == "unresolved")
        status.status = ManualAddressStatus::Status::unresolved;
    else
        return std::nullopt;
    return status;
}

std::optional<Manifest> manifest_from_json(const json &value) {
    Manifest manifest;
    Members m(value);
    m.required("transfer", manifest.transfer, json_read::u32);
    m.required("entries", manifest.entries, strict_list(manifest_entry_from_json));
    return m.ok() ? std::optional(manifest) : std::nullopt;
}

std::optional<CoreEventEnvelope> decode_envelope(const json &value) {
    CoreEventEnvelope e;
    Members m(value);
    m.required("event", e.event, json_read::text);
    m.optional("peer", e.peer, peer_from_json);
    m.optional("peer_id", e.peer_id, json_read::text);
    m.optional("reason", e.reason, json_read::text);
    m.optional("message", e.message, json_read::text);
    m.optional("reason_code", e.reason_code, reason_code_from_json);
    m.optional("address", e.address, json_read::text);
    m.optional("displays", e.displays, strict_list(display_from_json));
    m.optional("offset", e.offset, offset_from_json);
    m.optional("updated_ms", e.updated_ms, json_read::u64);
    m.optional("formats", e.formats, strict_list(clipboard_format_from_json));
    m.optional("transfer", e.transfer, json_read::u32);
    m.optional("count", e.count, json_read::i64);
    m.optional("items", e.items, json_read::i64);
    m.optional("total_size", e.total_size, json_read::u64);
    m.optional("received", e.received, json_read::u64);
    m.optional("sent", e.sent, json_read::u64);
    m.optional("total", e.total, json_read::u64);
    m.optional("paths", e.paths, strict_list(json_read::text));
    m.optional("manifest", e.manifest, manifest_from_json);
    m.optional("addresses", e.addresses, strict_list(manual_address_from_json));
    m.optional("locked", e.locked, json_read::boolean);
    m.optional("up", e.up, json_read::boolean);
    m.optional("capabilities", e.capabilities, json_read::u64);
    m.optional("identity_created", e.identity_created, json_read::boolean);
    m.optional("by_peer", e.by_peer, json_read::boolean);
    m.optional("paused", e.paused, json_read::boolean);
    m.optional("busy", e.busy, json_read::boolean);
    m.optional("resumes_in_ms", e.resumes_in_ms, json_read::u64);
    m.optional("turned_away", e.turned_away, turned_away_from_json);
    m.optional("code", e.code, json_read::text);
    m.optional("name", e.name, json_read::text);
    m.optional("fingerprint", e.fingerprint, json_read::text);
    m.optional("ms", e.ms, json_read::f64);
    m.optional("worst_ms", e.worst_ms, json_read::f64);
    m.optional("samples", e.samples, json_read::f64);
    m.optional("sent_packets", e.sent_packets, json_read::f64);
    m.optional("lost_packets", e.lost_packets, json_read::f64);
    m.optional("input_batches", e.input_batches, json_read::f64);
    m.optional("input_late", e.input_late, json_read::f64);
    m.optional("input_worst_ms", e.input_worst_ms, json_read::f64);
    m.optional("stale_repeats", e.stale_repeats, json_read::f64);
    m.optional("round_trip_worst_ms", e.round_trip_worst_ms, json_read::f64);
    m.optional("paced", e.paced, json_read::boolean);
    e.kind = event_kind(e.event);
    return m.ok() ? std::optional(std::move(e)) : std::nullopt;
}

std::optional<CoreEventEnvelope> decode_envelope(std::string_view text) {
    if (text.size() >= elided_length && text.starts_with(R"({"event":"clipboard",)")) {
        std::vector<std::string_view> strings;
        const std::string skeleton = elide_data(text, strings);
        const auto value = json_read::parse(skeleton);
        if (!value) return std::nullopt;
        elided_strings = &strings;
        auto envelope = decode_envelope(*value);
        elided_strings = nullptr;
        return envelope;
    }
    const auto value = json_read::parse(text);
    if (!value) return std::nullopt;
    return decode_envelope(*value);
}

std::string envelope_peer_id(const CoreEventEnvelope &envelope) {
    if (envelope.peer) return envelope.peer->id;
    return envelope.peer_id.value_or(std::string());
}

std::string FileTransfer::id() const {
    return (direction == Direction::receiving ? "in-" : "out-") + std::to_string(transfer);
}

std::optional<PeerPlacement> peer_placement_from_text(std::string_view text) {
    for (auto p : {PeerPlacement::disabled, PeerPlacement::left, PeerPlacement::right, PeerPlacement::top,
                   PeerPlacement::bottom, PeerPlacement::chained})
        if (peer_placement_text(p) == text) return p;
    return std::nullopt;
}

std::string_view peer_placement_text(PeerPlacement placement) {
    switch (placement) {
    case PeerPlacement::disabled: return "disabled";
    case PeerPlacement::left: return "left";
    case PeerPlacement::right: return "right";
    case PeerPlacement::top: return "top";
    case PeerPlacement::bottom: return "bottom";
    case PeerPlacement::chained: return "chained";
    }
    return "disabled";
}

QString edge_description(PeerPlacement placement) {
    const char *key = nullptr;
    switch (placement) {
    case PeerPlacement::disabled: return QString();
    case PeerPlacement::left: key = QT_TRANSLATE_NOOP("PeerPlacement", "left edge of the screen"); break;
    case PeerPlacement::right: key = QT_TRANSLATE_NOOP("PeerPlacement", "right edge of the screen"); break;
    case PeerPlacement::top: key = QT_TRANSLATE_NOOP("PeerPlacement", "top edge of the screen"); break;
    case PeerPlacement::bottom: key = QT_TRANSLATE_NOOP("PeerPlacement", "bottom edge of the screen"); break;
    case PeerPlacement::chained:
        key = QT_TRANSLATE_NOOP("PeerPlacement", "edge of a neighbouring device");
        break;
    }
    return QCoreApplication::translate("PeerPlacement", key);
}

}  // namespace bridge
