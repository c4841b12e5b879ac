// Idle time from the MIT-SCREEN-SAVER extension.
#pragma once

#include "platform/idle/idle.h"
#include "platform/x11/connection.h"

namespace platform {

class X11IdleTime final : public IdleTime {
public:
    explicit X11IdleTime(x11::Connection &conn) : conn_(conn) {}
    std::optional<double> idle_seconds() override;

private:
    x11::Connection &conn_;
};

}  // namespace platform
