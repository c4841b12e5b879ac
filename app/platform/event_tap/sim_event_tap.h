// In-process event tap for tests: events are fed by hand.
#pragma once

#include <set>

#include "platform/event_tap/event_tap.h"

namespace platform {

class SimEventTap final : public EventTap {
public:
    bool install(Handler h) override {
        if (!allow_install) return false;
        handler = std::move(h);
        ++installs;
        return true;
    }
    void remove() override {
        handler = nullptr;
        capturing = false;
    }
    bool installed() const override { return static_cast<bool>(handler); }
    bool set_capturing(bool on) override {
        if (on && !allow_grab) return false;
        capturing = on;
        return true;
    }
    std::uint64_t flags_state() override { return flags; }
    std::set<std::uint16_t> keys_down() override { return keys; }
    std::uint32_t pressed_mouse_buttons() override { return buttons; }

    // Delivers an event; answers whether it went through (true also without a tap).
    bool feed(const TapEvent &e) { return handler ? handler(e) : true; }

    Handler handler;
    bool allow_install = true;
    bool allow_grab = true;
    bool capturing = false;
    int installs = 0;
    std::uint64_t flags = 0;
    std::set<std::uint16_t> keys;
    std::uint32_t buttons = 0;
};

}  // namespace platform
