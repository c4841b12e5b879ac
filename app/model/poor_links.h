// When and in what figures the log tells of a poor link. The core reports each second a link
// is poor, with the packets sent in that second and those found lost in it; losses are found
// late, so after a gap many sent during it are found in a second when few go out. No sum of
// reported seconds bounds the lost by the sent (the seconds of the gap reported nothing), so
// the lost are set against the sent only where they are fewer.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>

namespace model {

// What the core reports of one second of a poor link, or the sum of several.
struct LinkSigns {
    std::uint64_t sent = 0;
    std::uint64_t lost = 0;
    std::uint64_t batches = 0;  // input batches, and how many of them came late
    std::uint64_t late = 0;
    double worst_round_trip_ms = 0;

    void add(const LinkSigns &other);
};

// The signs in words, e.g. "3 of 200 packets lost, 2 of 5 input batches late, round trip up
// to 80 ms"; "paced" when none is worth a word.
std::string describe(const LinkSigns &signs);

// Which report is told at the info level: a device's first, then one a minute at most, each
// with the sum of the seconds reported in the minute up to it; the others are for the debug
// level, each with its own second's signs.
class PoorLinks {
public:
    using Clock = std::chrono::steady_clock;

    struct Told {
        bool info = false;
        int seconds = 1;  // the reported seconds `signs` sums
        LinkSigns signs;
    };

    Told report(const std::string &peer_id, const LinkSigns &second, Clock::time_point now);
    // The device's session ended: its next poor link is told afresh.
    void forget(const std::string &peer_id);

private:
    struct Link {
        Clock::time_point told;
        std::deque<std::pair<Clock::time_point, LinkSigns>> minute;  // the seconds reported in it
    };
    std::map<std::string, Link> links_;
};

}  // namespace model
