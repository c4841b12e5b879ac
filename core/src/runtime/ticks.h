// The main loop's two timers and the rules of its announcement tick, apart from the loop
// so that they can be checked without a network.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>

namespace runtime {

// A repeating timer whose first tick is due at once; a late tick fires once and the next
// one falls a full period after it.
struct Tick {
    using Clock = std::chrono::steady_clock;
    Clock::duration period;
    Clock::time_point due = Clock::now();

    bool take(Clock::time_point now) {
        if (now < due) return false;
        due = now + period;
        return true;
    }
    // The next tick fires at once; the ones after it keep the period from there.
    void restart(Clock::time_point now) { due = now; }
};

// What the announcement tick does besides sending: it refreshes the joined interfaces
// every 5th time, resets the discovery socket after the third failed send in a row, and
// asks the devices that hear it to answer at once (the probe copy) the first time and the
// first time after a network change, so that a device that has just started or moved
// learns of the others without waiting for their next rounds.
struct AnnounceRounds {
    std::uint32_t count = 0;     // never reset; wraps
    std::uint32_t failures = 0;  // consecutive failed sends
    bool ask = true;             // the next tick sends the probe copy

    // Counts one tick; true when this tick refreshes the interfaces.
    bool next() { return ++count % 5 == 0; }
    // Whether this tick sends the probe copy; asked once.
    bool asks() { return std::exchange(ask, false); }
    // Records how the tick's send went; true when the socket is to be reset now.
    bool sent(bool ok) {
        if (ok) {
            failures = 0;
            return false;
        }
        if (++failures <= 2) return false;
        failures = 0;
        return true;
    }
};

}  // namespace runtime
