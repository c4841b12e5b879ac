// A screen saver for tests: grants or refuses holds at once, counts what is asked of it,
// and lets a test lock and unlock the screen.
#pragma once

#include <functional>

#include "screen_saver.h"

namespace platform {

class SimScreenSaver final : public ScreenSaver {
public:
    void hold() override {
        ++hold_requests;
        if (grant) held_ = true;
    }
    void release() override {
        if (held_) ++releases;
        held_ = false;
    }
    bool held() const override { return held_; }
    void declare_activity() override { ++activity; }
    void lock() override { ++locks; }
    void observe(std::function<void(bool)> changed) override { observer = std::move(changed); }
    void unobserve() override { observer = nullptr; }
    void settle() override { ++settles; }

    // The screen saver tells of a lock or an unlock.
    void set_locked(bool locked) {
        if (observer) observer(locked);
    }

    bool grant = true;
    int hold_requests = 0;
    int releases = 0;
    int activity = 0;
    int locks = 0;
    int settles = 0;
    std::function<void(bool)> observer;

private:
    bool held_ = false;
};

}  // namespace platform
