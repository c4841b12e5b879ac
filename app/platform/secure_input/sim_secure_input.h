#pragma once

#include "platform/secure_input/secure_input.h"

namespace platform {

class SimSecureInput final : public SecureInput {
public:
    bool enabled() override { return on; }
    std::optional<std::string> owner() override { return app; }
    bool on = false;
    std::optional<std::string> app;
};

}  // namespace platform
