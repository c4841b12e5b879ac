// Events that reached the tap late or took long to handle, logged at most once a second.
// At the default level only what a person feels: an event held up (waiting, then handled)
// for tens of milliseconds, as a pointer that lags or jumps. Handling that takes a few
// milliseconds is a debug line; a wait of a millisecond or two is no wait at all, only the
// X server's clock read a little behind this one.
#pragma once

#include <cstdint>

namespace input {

class TapStalls {
public:
    // Held up this long or more, an event is felt.
    static constexpr std::uint64_t felt_ns = 30'000'000;
    // Handled in this long or more, an event is worth a debug line.
    static constexpr std::uint64_t slow_handling_ns = 4'000'000;

    // An event stamped `event_time_ms` by the server's millisecond clock (-1: not stamped),
    // handed to the tap at `start_ns` and handled by `now_ns`, on the monotonic clock.
    void note(std::int64_t event_time_ms, std::uint64_t start_ns, std::uint64_t now_ns);

private:
    struct Figures {
        long count = 0;
        std::uint64_t longest_wait = 0;
        std::uint64_t longest_handling = 0;
        void add(std::uint64_t waited, std::uint64_t handling);
    };
    Figures felt_;
    Figures slow_;
    std::uint64_t last_log_ = 0;
};

}  // namespace input
