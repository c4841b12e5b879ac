#include "platform/event_tap/event_tap.h"

#include <cstdio>

namespace platform {

std::string TapEvent::describe() const {
    char line[200];
    std::snprintf(line, sizeof line, "type=%u synthetic=%d key=%u flags=0x%llx delta=(%f, %f) at=(%f, %f)",
                  type, synthetic ? 1 : 0, key_code, static_cast<unsigned long long>(flags), delta_x, delta_y,
                  location.x, location.y);
    return line;
}

}  // namespace platform
