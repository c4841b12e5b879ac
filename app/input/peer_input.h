// Per-peer tuning applied while this machine drives that peer.
#pragma once

namespace input {

struct PeerInput {
    double pointer_speed = 1.0;
    double scroll_speed = 1.0;
    bool invert_scroll = false;
    bool operator==(const PeerInput &) const = default;
};

// The modifier chord of the switch shortcuts.
enum class SwitchModifiers { controlAltShift, controlAlt };

}  // namespace input
