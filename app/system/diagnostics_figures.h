// The figures of anonymous diagnostics: how well connections work, per platform of the
// peer and never per device, and how often some events end with which reason code. Only
// fixed words and numbers go in: a platform outside the known few counts as "unknown",
// and stored figures holding anything else are not read back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/events.h"

namespace system_services::diagnostics {

struct PeerFigures {
    std::string platform;
    double sessions = 0;
    double drivingSeconds = 0;
    double latencySamples = 0;
    double latencyMsSum = 0;
    double latencyWorstMs = 0;
    double troubleSeconds = 0;
    double sentPackets = 0;
    double lostPackets = 0;
    double inputBatches = 0;
    double inputLate = 0;
    double inputWorstMs = 0;
    double staleRepeats = 0;
    double roundTripWorstMs = 0;
    double paced = 0;

    // Adds the other's counts and keeps the greater of each worst value; the platform
    // stays as it is.
    void merge(const PeerFigures &other);
    bool operator==(const PeerFigures &) const = default;
};

// Every counter of PeerFigures in field order: its key in the stored form and in the report.
struct Counter {
    const char *stored;
    const char *reported;
    double PeerFigures::*field;
};
extern const std::array<Counter, 14> counters;

struct ReasonCount {
    std::string event;
    std::string code;
    std::string peer;  // the platform of the peer involved, or empty
    double count = 0;
    bool operator==(const ReasonCount &) const = default;
};

struct Figures {
    std::vector<PeerFigures> peers;    // one entry per platform, in order of first appearance
    std::vector<ReasonCount> reasons;  // one entry per (event, code, peer), likewise

    bool empty() const { return peers.empty() && reasons.empty(); }
    // Adds to the entry with the same event, code and peer, or appends one.
    void count(const ReasonCount &reason);
    // The other's platforms merged into ours (new ones appended), then its reasons counted.
    void merge(const Figures &other);
    // The entry of a platform, appended with every counter 0 when there is none.
    PeerFigures &entry(const std::string &platform);
    bool operator==(const Figures &) const = default;
};

// The events whose reasons are counted.
bool counted_reason(bridge::EventKind kind);
bool counted_reason(const std::string &event);
// A platform as it may appear in figures: "macos", "windows", "linux", "android", else "unknown".
std::string platform_word(const std::optional<std::string> &platform);

// Folds one core event into the figures; `platform` is that of the known peer the event
// names, when there is one.
void record(Figures &figures, const bridge::CoreEventEnvelope &event,
            const std::optional<std::string> &platform);

// The stored form: field names as keys. Reading requires every key and refuses any
// platform, event, code or peer text outside the fixed words.
nlohmann::json to_stored(const Figures &figures);
std::optional<Figures> from_stored(const nlohmann::json &value);

}  // namespace system_services::diagnostics
