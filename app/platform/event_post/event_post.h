// Posting input events as if they came from this machine's own devices. Every posted
// event counts as synthetic: this program's own tap and cursor hider pass over it.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

struct PostedEvent {
    std::uint32_t type = 0;  // event_type (no flags-changed: modifiers are keys)
    Point location{};        // pointer events
    double delta_x = 0;
    double delta_y = 0;
    std::uint32_t button = 0;  // 0 left, 1 right, 2 middle, 3... further buttons
    std::int64_t click_state = 0;
    std::uint16_t key_code = 0;  // Mac virtual key code
    bool autorepeat = false;
    std::uint64_t flags = 0;   // event_flags
    std::int32_t wheel1 = 0;   // vertical scroll, positive = up
    std::int32_t wheel2 = 0;   // horizontal scroll, positive = left
    bool pixel_units = false;  // wheels in pixels, else in lines
    bool operator==(const PostedEvent &) const = default;
};

class EventPoster {
public:
    virtual ~EventPoster() = default;
    virtual bool ready() const = 0;
    virtual bool post(const PostedEvent &event) = 0;
    // The driver is gone: lets go of what was held down only to give events the modifier
    // flags of their records (where events carry no flags of their own), none of which
    // the next driver's records may want.
    virtual void release_modifiers() {}
};

}  // namespace platform
