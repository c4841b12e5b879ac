#include "system/diagnostics_figures.h"

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/json_read.h"
#include "bridge/reasons.h"

namespace system_services::diagnostics {
namespace {

using Json = nlohmann::json;

constexpr std::array<const char *, 5> platforms = {"macos", "windows", "linux", "android", "unknown"};

bool is_worst(double PeerFigures::*field) {
    return field == &PeerFigures::latencyWorstMs || field == &PeerFigures::inputWorstMs ||
           field == &PeerFigures::roundTripWorstMs;
}

// The stored value is replaced when it is not above the new one.
void raise(double &stored, double value) {
    if (stored <= value) stored = value;
}

bool known_platform(const std::string &text) {
    return std::find(platforms.begin(), platforms.end(), text) != platforms.end();
}

}  // namespace

const std::array<Counter, 14> counters = {{
    {"sessions", "sessions", &PeerFigures::sessions},
    {"drivingSeconds", "driving_seconds", &PeerFigures::drivingSeconds},
    {"latencySamples", "latency_samples", &PeerFigures::latencySamples},
    {"latencyMsSum", "latency_ms_sum", &PeerFigures::latencyMsSum},
    {"latencyWorstMs", "latency_worst_ms", &PeerFigures::latencyWorstMs},
    {"troubleSeconds", "trouble_seconds", &PeerFigures::troubleSeconds},
    {"sentPackets", "sent_packets", &PeerFigures::sentPackets},
    {"lostPackets", "lost_packets", &PeerFigures::lostPackets},
    {"inputBatches", "input_batches", &PeerFigures::inputBatches},
    {"inputLate", "input_late", &PeerFigures::inputLate},
    {"inputWorstMs", "input_worst_ms", &PeerFigures::inputWorstMs},
    {"staleRepeats", "stale_repeats", &PeerFigures::staleRepeats},
    {"roundTripWorstMs", "round_trip_worst_ms", &PeerFigures::roundTripWorstMs},
    {"paced", "paced", &PeerFigures::paced},
}};

void PeerFigures::merge(const PeerFigures &other) {
    for (const Counter &c : counters) {
        if (is_worst(c.field))
            this->*c.field = std::max(this->*c.field, other.*c.field);
        else
            this->*c.field += other.*c.field;
    }
}

void Figures::count(const ReasonCount &reason) {
    for (ReasonCount &r : reasons) {
        if (r.event == reason.event && r.code == reason.code && r.peer == reason.peer) {
            r.count += reason.count;
            return;
        }
    }
    reasons.push_back(reason);
}

PeerFigures &Figures::entry(const std::string &platform) {
    for (PeerFigures &p : peers)
        if (p.platform == platform) return p;
    peers.push_back(PeerFigures{platform});
    return peers.back();
}

void Figures::merge(const Figures &other) {
    for (const PeerFigures &p : other.peers) entry(p.platform).merge(p);
    for (const ReasonCount &r : other.reasons) count(r);
}

bool counted_reason(bridge::EventKind kind) {
    using enum bridge::EventKind;
    return kind == disconnected || kind == pairing_ended || kind == error || kind == files_failed;
}

bool counted_reason(const std::string &event) {
    return counted_reason(bridge::event_kind(event));
}

std::string platform_word(const std::optional<std::string> &platform) {
    if (platform && known_platform(*platform)) return *platform;
    return "unknown";
}

void record(Figures &figures, const bridge::CoreEventEnvelope &e,
            const std::optional<std::string> &platform) {
    const std::string word = platform_word(e.peer && e.peer->platform ? e.peer->platform : platform);
    switch (e.kind) {
    case bridge::EventKind::connected: figures.entry(word).sessions += 1; break;
    case bridge::EventKind::input_latency: {
        PeerFigures &p = figures.entry(word);
        const double samples = e.samples.value_or(0);
        p.drivingSeconds += 1;
        p.latencySamples += samples;
        p.latencyMsSum += samples * e.ms.value_or(0);
        raise(p.latencyWorstMs, e.worst_ms.value_or(0));
        break;
    }
    case bridge::EventKind::link_quality: {
        PeerFigures &p = figures.entry(word);
        p.troubleSeconds += 1;
        p.sentPackets += e.sent_packets.value_or(0);
        p.lostPackets += e.lost_packets.value_or(0);
        p.inputBatches += e.input_batches.value_or(0);
        p.inputLate += e.input_late.value_or(0);
        raise(p.inputWorstMs, e.input_worst_ms.value_or(0));
        p.staleRepeats += e.stale_repeats.value_or(0);
        raise(p.roundTripWorstMs, e.round_trip_worst_ms.value_or(0));
        if (e.paced.value_or(false)) p.paced += 1;
        break;
    }
    default:
        if (counted_reason(e.kind)) {
            const bridge::CoreReason code = e.reason_code.value_or(bridge::CoreReason::other);
            const bool names_peer = e.peer_id || e.peer;
            figures.count(
                ReasonCount{e.event, std::string(bridge::reason_code_text(code)), names_peer ? word : "", 1});
        }
        break;
    }
}

Json to_stored(const Figures &figures) {
    Json peers = Json::array();
    for (const PeerFigures &p : figures.peers) {
        Json entry{{"platform", p.platform}};
        for (const Counter &c : counters) entry[c.stored] = p.*c.field;
        peers.push_back(std::move(entry));
    }
    Json reasons = Json::array();
    for (const ReasonCount &r : figures.reasons)
        reasons.push_back({{"event", r.event}, {"code", r.code}, {"peer", r.peer}, {"count", r.count}});
    return Json{{"peers", std::move(peers)}, {"reasons", std::move(reasons)}};
}

std::optional<Figures> from_stored(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    auto peers = value.find("peers");
    auto reasons = value.find("reasons");
    if (peers == value.end() || reasons == value.end() || !peers->is_array() || !reasons->is_array())
        return std::nullopt;
    auto text = [](const Json &o, const char *key) -> std::optional<std::string> {
        const Json *member = bridge::json_read::member(o, key);
        return member ? bridge::json_read::text(*member) : std::nullopt;
    };
    auto number = [](const Json &o, const char *key) -> std::optional<double> {
        const Json *member = bridge::json_read::member(o, key);
        return member ? bridge::json_read::f64(*member) : std::nullopt;
    };
    Figures out;
    for (const Json &p : *peers) {
        if (!p.is_object()) return std::nullopt;
        auto platform = text(p, "platform");
        if (!platform || !known_platform(*platform)) return std::nullopt;
        PeerFigures entry{*platform};
        for (const Counter &c : counters) {
            auto v = number(p, c.stored);
            if (!v) return std::nullopt;
            entry.*c.field = *v;
        }
        out.peers.push_back(std::move(entry));
    }
    for (const Json &r : *reasons) {
        if (!r.is_object()) return std::nullopt;
        auto event = text(r, "event"), code = text(r, "code"), peer = text(r, "peer");
        auto count = number(r, "count");
        if (!event || !code || !peer || !count || !counted_reason(*event) ||
            !bridge::reason_from_code(*code) || (!peer->empty() && !known_platform(*peer)))
            return std::nullopt;
        out.reasons.push_back(ReasonCount{*event, *code, *peer, *count});
    }
    return out;
}

}  // namespace system_services::diagnostics
