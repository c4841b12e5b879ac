#pragma once

#include "displays.h"

namespace platform {

class SimDisplays : public Displays {
public:
    std::vector<ScreenInfo> screens() const override { return list; }
    void observe(std::function<void()> changed) override { handler = std::move(changed); }
    void set(std::vector<ScreenInfo> next) {
        list = std::move(next);
        if (handler) handler();
    }

    std::vector<ScreenInfo> list{{0, 0, 1920, 1080, 1}};
    std::function<void()> handler;
};

}  // namespace platform
