#pragma once

#include "network_path.h"

namespace platform {

class SimNetworkPath : public NetworkPath {
public:
    void start(std::function<void()> changed) override {
        handler = std::move(changed);
        started = true;
    }
    void cancel() override {
        handler = nullptr;
        cancelled = true;
    }
    bool only_loopback() const override { return loopback_only; }
    void update() {
        if (handler) handler();
    }

    std::function<void()> handler;
    bool started = false;
    bool cancelled = false;
    bool loopback_only = false;
};

}  // namespace platform
