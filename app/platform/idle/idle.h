// How long the local user has not touched keyboard or pointer.
#pragma once

#include <optional>

namespace platform {

class IdleTime {
public:
    virtual ~IdleTime() = default;
    virtual std::optional<double> idle_seconds() = 0;
};

}  // namespace platform
