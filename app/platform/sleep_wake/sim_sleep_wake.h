#pragma once

#include "sleep_wake.h"

namespace platform {

class SimSleepWake : public SleepWake {
public:
    void start(std::function<void()> will_sleep, std::function<void()> did_wake) override {
        sleep_handler = std::move(will_sleep);
        wake_handler = std::move(did_wake);
    }
    void sleep() {
        if (sleep_handler) sleep_handler();
    }
    void wake() {
        if (wake_handler) wake_handler();
    }

    std::function<void()> sleep_handler;
    std::function<void()> wake_handler;
};

}  // namespace platform
