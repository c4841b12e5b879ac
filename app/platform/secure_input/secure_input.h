// Secure keyboard entry: a program that asked the system to keep keys from others.
// X11 has no such state, so the real backend always answers off.
#pragma once

#include <optional>
#include <string>

namespace platform {

class SecureInput {
public:
    virtual ~SecureInput() = default;
    virtual bool enabled() = 0;
    virtual std::optional<std::string> owner() = 0;
};

class NoSecureInput final : public SecureInput {
public:
    bool enabled() override { return false; }
    std::optional<std::string> owner() override { return std::nullopt; }
};

}  // namespace platform
