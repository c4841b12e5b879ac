#pragma once

#include "login_item.h"

namespace platform {

class SimLoginItem : public LoginItem {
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
