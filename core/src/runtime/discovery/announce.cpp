#include "runtime/discovery/announce.h"

#include <cmath>
#include <limits>

#include "json_reader.h"
#include "peertext/peer_text.h"
#include "text.h"

namespace announce {

namespace jr = json_reader;
using OrderedJson = nlohmann::ordered_json;

namespace {

constexpr std::size_t fingerprint_length = 64;

// Characters, not bytes: the text is valid UTF-8 once it has been parsed.
std::size_t character_count(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

Result<std::uint16_t> u16(const Json &value) {
    auto n = jr::unsigned_integer(value, std::numeric_limits<std::uint16_t>::max());
    if (!n) return fail(n.error());
    return static_cast<std::uint16_t>(*n);
}

// An announcement is one object (or its array form) of eleven members, sixteen displays at
// most; unknown members are skipped, so room is left for them, but a datagram from
// anyone on the network never makes this device build more than this.
constexpr jr::Limits json_limits{16, 1024};

// The shape every announcement has, checked before any parsing: it fits a datagram, and
// it is one object or one array, surrounded by white space at most.
bool plausible(std::string_view bytes) {
    if (bytes.size() > max_datagram) return false;
    constexpr std::string_view blank = " \t\n\r";
    const auto first = bytes.find_first_not_of(blank);
    if (first == std::string_view::npos) return false;
    const char open = bytes[first], close = bytes[bytes.find_last_not_of(blank)];
    return (open == '{' && close == '}') || (open == '[' && close == ']');
}

}  // namespace

const char *product_name() { return "mavrole"; }

Announcement own(const model::CoreConfig &config, std::uint64_t capabilities,
                 const std::vector<arrangement::Display> &displays, const std::string &fingerprint) {
    Announcement a;
    a.product = product_name();
    a.min_protocol_version = protocol_version;
    a.max_protocol_version = protocol_version;
    a.capabilities = capabilities;
    a.device_id = config.device_id;
    a.device_name = config.device_name;
    a.platform = config.platform;
    a.control_port = config.control_port;
    a.displays = displays;
    a.fingerprint = fingerprint;
    return a;
}

Result<Bytes> encode(const Announcement &a) {
    OrderedJson displays = OrderedJson::array();
    for (const auto &d : a.displays) {
        for (double v : {d.x, d.y, d.width, d.height, d.scale})
            if (!std::isfinite(v)) return fail("display geometry must be finite");
        displays.push_back(OrderedJson{
            {"x", d.x}, {"y", d.y}, {"width", d.width}, {"height", d.height}, {"scale", d.scale}});
    }
    OrderedJson doc{{"product", a.product},
                    {"min_protocol_version", a.min_protocol_version},
                    {"max_protocol_version", a.max_protocol_version},
                    {"capabilities", a.capabilities},
                    {"device_id", a.device_id},
                    {"device_name", a.device_name},
                    {"platform", a.platform},
                    {"control_port", a.control_port},
                    {"displays", std::move(displays)},
                    {"fingerprint", a.fingerprint ? OrderedJson(*a.fingerprint) : OrderedJson(nullptr)}};
    if (a.reply) doc["reply"] = true;
    std::string text;
    try {
        text = doc.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
    } catch (const nlohmann::json::exception &e) {
        return fail(std::string("cannot encode the announcement: ") + e.what());
    }
    return Bytes(text.begin(), text.end());
}

Result<Datagrams> datagrams(Announcement announcement) {
    announcement.reply = false;
    auto plain = encode(announcement);
    if (!plain) return fail(plain.error());
    announcement.reply = true;
    auto probe = encode(announcement);
    if (!probe) return fail(probe.error());
    return Datagrams{std::move(*plain), std::move(*probe)};
}

Result<Announcement> decode(std::string_view bytes) {
    if (!plausible(bytes)) return fail("not an announcement");
    auto value = jr::parse(bytes, jr::Duplicates::Refuse, json_limits);
    if (!value) return fail(value.error());
    // The first eight members are required (platform among them in the array form).
    auto f =
        jr::fields(*value,
                   {"product", "min_protocol_version", "max_protocol_version", "capabilities", "device_id",
                    "device_name", "platform", "control_port", "displays", "fingerprint", "reply"},
                   8, "struct Announcement");
    if (!f) return fail(f.error());
    const auto &v = *f;
    static constexpr const char *required[] = {
        "product",   "min_protocol_version", "max_protocol_version", "capabilities",
        "device_id", "device_name"};
    for (int i = 0; i < 6; ++i)
        if (!v[i]) return fail(std::string("missing field `") + required[i] + "`");
    if (!v[7]) return fail("missing field `control_port`");
    Announcement a;
    JSON_READ_FIELD(a.product, v[0], jr::string(*v[0]));
    JSON_READ_FIELD(a.min_protocol_version, v[1], u16(*v[1]));
    JSON_READ_FIELD(a.max_protocol_version, v[2], u16(*v[2]));
    JSON_READ_FIELD(a.capabilities, v[3],
                    jr::unsigned_integer(*v[3], std::numeric_limits<std::uint64_t>::max()));
    JSON_READ_FIELD(a.device_id, v[4], jr::string(*v[4]));
    JSON_READ_FIELD(a.device_name, v[5], jr::string(*v[5]));
    JSON_READ_FIELD(a.platform, v[6], jr::string(*v[6]));
    JSON_READ_FIELD(a.control_port, v[7], u16(*v[7]));
    JSON_READ_FIELD(a.displays, v[8], model::read_displays(*v[8]));
    if (v[9] && !v[9]->is_null()) JSON_READ_FIELD(a.fingerprint, v[9], jr::string(*v[9]));
    JSON_READ_FIELD(a.reply, v[10], jr::boolean(*v[10]));
    // Anyone on the network can send these, and the host keeps and shows the texts: they
    // get the length a hello allows for a name.
    a.device_name = peertext::cut(a.device_name, protocol::max_identity_bytes);
    a.platform = peertext::cut(a.platform, protocol::max_identity_bytes);
    return a;
}

Result<Announcement> accept(std::string_view bytes, std::string_view own_device_id) {
    auto a = decode(bytes);
    if (!a) return a;
    if (a->product != product_name()) return fail("another product");
    if (a->min_protocol_version > protocol_version || a->max_protocol_version < protocol_version)
        return fail("no common protocol version");
    // A device that lacks the base protocol bit cannot speak to us.
    if (!(a->capabilities & protocol::caps::base)) return fail("base capability missing");
    if (a->device_id == own_device_id) return fail("own announcement");
    // No hello could carry a longer id, so no session with this device could ever start.
    if (a->device_id.size() > protocol::max_identity_bytes) return fail("device id too long");
    if (auto displays = arrangement::validate_displays(a->displays); !displays) return fail(displays.error());
    return a;
}

PeerEntry peer_entry(const Announcement &a, const asio::ip::udp::endpoint &sender, Clock::time_point now) {
    PeerEntry entry;
    model::Peer &p = entry.peer;
    p.id = a.device_id;
    p.name = a.device_name;
    p.platform = a.platform;
    p.address = sender.address().to_string();
    p.port = a.control_port;
    p.capabilities = a.capabilities;
    p.displays = a.displays;
    if (a.fingerprint && character_count(*a.fingerprint) == fingerprint_length)
        p.fingerprint = text::ascii_lower(*a.fingerprint);
    entry.last_seen = now;
    entry.dial_address = asio::ip::udp::endpoint(sender.address(), a.control_port);
    return entry;
}

bool store(PeerMap &peers, PeerEntry entry) {
    auto [it, inserted] = peers.try_emplace(entry.peer.id);
    it->second = std::move(entry);
    return inserted;
}

Json peer_up_event(const model::Peer &peer) {
    return Json{{"event", "peer_up"}, {"peer", model::peer_json(peer)}};
}

std::optional<Outgoing> answer_probe(Replied &replied, const asio::ip::udp::endpoint &sender,
                                     Clock::time_point now, const Bytes &announce_datagram) {
    auto [it, inserted] = replied.try_emplace(sender.address(), now);
    if (!inserted) {
        if (now - it->second < answer_interval) return std::nullopt;
        it->second = now;
    }
    return Outgoing{announce_datagram, sender};
}

void prune_replied(Replied &replied, Clock::time_point now) {
    std::erase_if(replied, [&](const auto &entry) { return now - entry.second >= answer_memory; });
}

Result<Handled> handle(PeerMap &peers, Replied &replied, std::string_view bytes,
                       const asio::ip::udp::endpoint &sender, std::string_view own_device_id,
                       const Bytes &announce_datagram, Clock::time_point now, const Admit &admit) {
    auto a = accept(bytes, own_device_id);
    if (!a) return fail(a.error());
    if (admit && !peers.count(a->device_id) && !admit(*a)) return fail("not admitted");
    Handled out;
    out.peer_id = a->device_id;
    if (a->reply) out.answer = answer_probe(replied, sender, now, announce_datagram);
    out.is_new = store(peers, peer_entry(*a, sender, now));
    out.displays = std::move(a->displays);
    return out;
}

}  // namespace announce
