// The event tap: watches every local keyboard and pointer event and, while capturing,
// takes the keyboard and pointer away from local windows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/types.h"

namespace platform {

struct TapEvent {
    std::uint32_t type = 0;  // event_type
    bool synthetic = false;  // posted by this program itself (replay, cursor moves)
    Point location;          // pointer location when the event happened
    double delta_x = 0;      // pointer motion, also where the pointer stops at an edge
    double delta_y = 0;
    std::uint32_t button = 0;      // 0 left, 1 right, 2 middle, 3... further buttons
    std::uint16_t key_code = 0;    // Mac virtual key code (key and flags-changed events)
    std::uint32_t native_key = 0;  // the platform's own number of the key (an X keycode)
    bool autorepeat = false;
    std::uint64_t flags = 0;  // event_flags after this event
    double scroll_x = 0;      // points; positive = left / up
    double scroll_y = 0;
    bool continuous = false;       // precise (pixel) scrolling
    std::uint32_t unicode = 0;     // first Unicode scalar the key types, 0 for none
    std::int64_t time_ms = -1;     // when it happened, milliseconds of the monotonic clock (-1: unknown)
    std::string describe() const;  // one line for logs
};

class EventTap {
public:
    // Answers true to let the event through, false to swallow it. While not
    // capturing the X backend cannot hold back an event; swallowing is the grab.
    using Handler = std::function<bool(const TapEvent &)>;

    virtual ~EventTap() = default;
    // Starts delivering events to the handler; false when no tap can be made.
    virtual bool install(Handler handler) = 0;
    virtual void remove() = 0;
    virtual bool installed() const = 0;
    // Capturing: local windows get no keys, buttons or motion. Keys held when capture
    // starts are released on this side first. False when the grab cannot be had.
    virtual bool set_capturing(bool on) = 0;
    // The modifier flags of the keyboard now, and the keys down now (Mac key codes).
    virtual std::uint64_t flags_state() = 0;
    virtual std::set<std::uint16_t> keys_down() = 0;
    // Bit n set while pointer button n is down.
    virtual std::uint32_t pressed_mouse_buttons() = 0;
};

}  // namespace platform
