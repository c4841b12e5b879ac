#pragma once

#include "autostart.h"

namespace platform {

class SimAutostart : public Autostart {
public:
    LoginStatus status() const override { return current; }
    std::optional<QString> set_enabled(bool enabled) override {
        if (failure) return failure;
        current = enabled ? LoginStatus::enabled : LoginStatus::notRegistered;
        return std::nullopt;
    }

    LoginStatus current = LoginStatus::notRegistered;
    std::optional<QString> failure;
};

}  // namespace platform
