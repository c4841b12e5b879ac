// Time as the core's rules see it; tests replace the clock to run time-outs without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "input.h"

namespace runtime {

using Instant = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Clock {
    std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); };
    // Milliseconds of the Unix clock (placements); 0 while the clock is before the epoch.
    std::function<std::uint64_t()> unix_ms = [] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        return ms < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(ms);
    };
    // Microseconds of the clock that stamps input records, which the peer echoes back.
    std::function<std::uint64_t()> input_micros = [] { return input::monotonic_micros(); };
};

// Whole seconds between two instants, as the rules compare them.
inline std::int64_t whole_seconds(Instant from, Instant to) {
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

}  // namespace runtime
