#pragma once

#include "sleep_wake.h"

namespace platform {

class SimSleepWake : public SleepWake {
public:
    void start(std::function<void(Done done)> will_sleep, std::function<void()> did_wake) override {
        sleep_handler = std::move(will_sleep);
        wake_handler = std::move(did_wake);
    }
    // The system would sleep once `ready` turns true.
    void sleep() {
        ready = false;
        if (sleep_handler) sleep_handler([this] { ready = true; });
    }
    void others_delaying(std::function<void(bool)> answer) override { answer(others); }
    void wake() {
        if (wake_handler) wake_handler();
    }

    std::function<void(Done done)> sleep_handler;
    std::function<void()> wake_handler;
    bool ready = true;
    // Another program holds a delay lock of its own.
    bool others = false;
};

}  // namespace platform
