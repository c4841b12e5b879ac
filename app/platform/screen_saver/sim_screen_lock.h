// A screen lock for tests: the test asks for locks, says whether the screen is locked, and
// counts the locks asked for again.
#pragma once

#include <vector>

#include "screen_lock.h"

namespace platform {

class SimScreenLock final : public ScreenLock {
public:
    void start(std::function<void()> asked) override { asked_ = std::move(asked); }
    void stop() override { asked_ = nullptr; }
    void locked(std::function<void(bool)> answer) override { answer(is_locked); }
    void ask_again(Again how) override { again.push_back(how); }

    // A lock asked of a screen saver.
    void ask() {
        if (asked_) asked_();
    }

    bool is_locked = false;
    std::vector<Again> again;

private:
    std::function<void()> asked_;
};

}  // namespace platform
