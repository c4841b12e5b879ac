// Time and deferred work for the input logic, injected so tests can drive both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace input {

struct Clock {
    // The monotonic uptime in seconds and in nanoseconds.
    std::function<double()> uptime;
    std::function<std::int64_t()> now_ns;
    // Runs work on the main thread after the delay in seconds (0: after the current
    // event has been handled).
    std::function<void(double, std::function<void()>)> after;
};

// The steady clock and Qt's main-thread timers.
Clock system_clock();

// Lets deferred work hold its owner weakly: the work runs only while the owner lives.
class Lifetime {
public:
    std::weak_ptr<void> token() const { return alive_; }

private:
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace input
