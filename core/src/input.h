// Input records on their way between host threads, the core and the wire.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mavrole_core.h"
#include "result.h"

namespace input {

// Checks one record; the error texts are the ones hosts and peers see.
Status validate(const QxInputEvent &event);

// Microseconds of the core's monotonic clock since its first use, plus 1 (never 0).
std::uint64_t monotonic_micros();

// Folds `next` into `last` when both are relative motion or both are scrolling.
bool try_merge(QxInputEvent &last, const QxInputEvent &next);

enum class PushOutcome { Merged, Appended, Dropped };

// Entries of the host-to-core queue.
struct SetTarget {
    std::optional<std::string> peer_id;
};
struct Reset {};
using PlatformEntry = std::variant<QxInputEvent, SetTarget, Reset>;

struct PlatformPush {
    PushOutcome outcome;
    bool wake_due;
};

class OutboundInputQueue;

// Host threads push, the core thread drains. The first push after a drain finds the
// wake flag clear and is told to wake the core, so a burst costs one wake-up.
//
// While the core drives one peer steadily it names that session's outbound queue as the
// route: a record then goes straight there from the host's thread, without waking the
// core's main loop, whenever nothing here still waits for the main loop (so no record
// overtakes an entry queued before it). A drain clears the route until the main loop has
// handled what it took and names the route again.
class PlatformInputQueue {
public:
    Result<PlatformPush> push(QxInputEvent event);
    // Target changes and resets: never merged, never dropped. Answers whether a wake is due.
    bool push_control(PlatformEntry entry);
    std::vector<PlatformEntry> drain();
    std::size_t size() const;
    // The main loop only; nullptr: every record goes through the main loop.
    void set_route(std::shared_ptr<OutboundInputQueue> route);

private:
    mutable std::mutex mutex_;
    std::deque<PlatformEntry> entries_;
    bool wake_flag_ = false;
    std::shared_ptr<OutboundInputQueue> route_;
};

// A batch of numbered records, or a reset marker with its number, as the write task sends them.
struct OutboundBatch {
    std::uint64_t first_sequence = 0;
    std::vector<QxInputEvent> events;
};
struct OutboundReset {
    std::uint64_t sequence = 0;
};
using OutboundMessage = std::variant<OutboundBatch, OutboundReset>;

// One session's records bound for its peer: the core thread pushes, the connection's
// write task pops. The waker is called after every change, outside the lock.
class OutboundInputQueue {
public:
    Result<PushOutcome> push(QxInputEvent event);
    void reset();
    std::optional<OutboundMessage> pop_message();
    bool only_motion() const;
    void set_waker(std::function<void()> waker);

private:
    void wake();

    mutable std::mutex mutex_;
    std::deque<std::variant<QxInputEvent, Reset>> entries_;
    std::uint64_t next_sequence_ = 1;
    std::function<void()> waker_;
};

// How long received input was held up beyond the fastest delivery seen lately.
struct InputTiming {
    using Clock = std::chrono::steady_clock;
    std::optional<std::int64_t> window_lowest;
    bool previous_counts = false;
    std::int64_t previous_lowest = 0;
    std::optional<Clock::time_point> origin;
    std::optional<Clock::time_point> window_start;

    std::optional<std::uint64_t> held_up(std::uint64_t sent_micros, Clock::time_point now);
};

}  // namespace input
