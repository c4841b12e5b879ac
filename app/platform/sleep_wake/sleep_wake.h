// Tells when the system is about to sleep and when it has woken. Delivered on the main
// thread. Before a sleep the system waits (up to a limit of its own) until the handler
// has called `done` once: its sleep work is then finished.
#pragma once

#include <functional>

namespace platform {

class SleepWake {
public:
    using Done = std::function<void()>;
    virtual ~SleepWake() = default;
    virtual void start(std::function<void(Done done)> will_sleep, std::function<void()> did_wake) = 0;
    // Whether another program still delays the sleep under way with a delay lock of its own
    // (a screen locker that has not locked yet holds one): answered once, soon.
    virtual void others_delaying(std::function<void(bool)> answer) { answer(false); }
};

}  // namespace platform
