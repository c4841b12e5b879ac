#pragma once

#include "platform/idle/idle.h"

namespace platform {

class SimIdleTime final : public IdleTime {
public:
    std::optional<double> idle_seconds() override { return seconds; }
    std::optional<double> seconds = 0.0;
};

}  // namespace platform
