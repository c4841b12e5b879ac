#include "input/tap_stalls.h"

#include <algorithm>

#include "input/log.h"

namespace input {

void TapStalls::Figures::add(std::uint64_t waited, std::uint64_t handling) {
    ++count;
    longest_wait = std::max(longest_wait, waited);
    longest_handling = std::max(longest_handling, handling);
}

void TapStalls::note(std::int64_t event_time_ms, std::uint64_t start, std::uint64_t now) {
    constexpr std::uint64_t limit = 10'000'000'001;
    std::uint64_t waited = 0;
    if (event_time_ms >= 0) {
        // Milliseconds of a 32-bit clock that wraps.
        const std::uint64_t start_ms = start / 1'000'000;
        const std::uint64_t ms = (start_ms - static_cast<std::uint64_t>(event_time_ms)) & 0xFFFFFFFFu;
        waited = ms * 1'000'000 < limit ? ms * 1'000'000 : 0;
    }
    const std::uint64_t handling = now - start;
    if (waited + handling >= felt_ns)
        felt_.add(waited, handling);
    else if (handling >= slow_handling_ns)
        slow_.add(waited, handling);
    else
        return;
    if (now - last_log_ < 1'000'000'000) return;
    // At the default level: input held up on this computer is what a person feels as a
    // pointer that lags or jumps, and it comes and goes; at most one line a second.
    if (felt_.count)
        qCInfo(input_log, "tap stalls, events: %ld, waited up to %llu ms, handled in up to %llu ms",
               felt_.count, static_cast<unsigned long long>(felt_.longest_wait / 1'000'000),
               static_cast<unsigned long long>(felt_.longest_handling / 1'000'000));
    if (slow_.count)
        qCDebug(input_log, "tap slow, events: %ld, handled in up to %llu us", slow_.count,
                static_cast<unsigned long long>(slow_.longest_handling / 1'000));
    last_log_ = now;
    felt_ = {};
    slow_ = {};
}

}  // namespace input
