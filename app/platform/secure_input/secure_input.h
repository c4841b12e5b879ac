// Secure keyboard entry: a program that asked the system to keep keys from others.
// X11 has no such state, so the real backend always answers off and says it never changes,
// which spares the input bridge its watch while driving.
#pragma once

#include <optional>
#include <string>

namespace platform {

class SecureInput {
public:
    virtual ~SecureInput() = default;
    virtual bool enabled() = 0;
    virtual std::optional<std::string> owner() = 0;
    // Whether enabled() can ever answer true here: a state that cannot change is not watched.
    virtual bool can_turn_on() const { return true; }
};

class NoSecureInput final : public SecureInput {
public:
    bool enabled() override { return false; }
    std::optional<std::string> owner() override { return std::nullopt; }
    bool can_turn_on() const override { return false; }
};

}  // namespace platform
