// A full-screen watch for tests: the test says what is in front.
#pragma once

#include "fullscreen.h"

namespace platform {

class SimFullscreenWatch final : public FullscreenWatch {
public:
    void start(std::function<void(bool)> answer) override {
        answer_ = std::move(answer);
        ++starts;
        if (answer_) answer_(fullscreen);
    }
    void stop() override { answer_ = nullptr; }
    bool watching() const { return static_cast<bool>(answer_); }

    // Something else is in front now.
    void set(bool value) {
        fullscreen = value;
        if (answer_) answer_(value);
    }

    bool fullscreen = false;
    int starts = 0;

private:
    std::function<void(bool)> answer_;
};

}  // namespace platform
