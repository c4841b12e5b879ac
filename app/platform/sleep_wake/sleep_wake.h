// Tells when the system is about to sleep and when it has woken. Delivered on the main
// thread.
#pragma once

#include <functional>

namespace platform {

class SleepWake {
public:
    virtual ~SleepWake() = default;
    virtual void start(std::function<void()> will_sleep, std::function<void()> did_wake) = 0;
};

}  // namespace platform
