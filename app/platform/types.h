// Values shared by the platform facilities. Positions are in points in the global
// display space: origin at the top-left of the primary display, y growing downward.
#pragma once

#include <cstdint>

#include "arrangement/geometry.h"

namespace platform {

// The arrangement's own values: a point, and a display's frame with its scale (half-open,
// arrangement::contains tells whether it covers a point).
using arrangement::Point;
using Rect = arrangement::Display;

// Event types, numbered as the input-sharing logic knows them.
namespace event_type {
inline constexpr std::uint32_t left_down = 1, left_up = 2, right_down = 3, right_up = 4;
inline constexpr std::uint32_t mouse_moved = 5, left_dragged = 6, right_dragged = 7;
inline constexpr std::uint32_t key_down = 10, key_up = 11, flags_changed = 12;
inline constexpr std::uint32_t scroll_wheel = 22, other_down = 25, other_up = 26, other_dragged = 27;
// The tap stopped delivering: it could not keep its grab, or its display went away.
inline constexpr std::uint32_t tap_disabled_by_timeout = 0xFFFFFFFE;
inline constexpr std::uint32_t tap_disabled_by_user_input = 0xFFFFFFFF;
// Another program (a screen locker) took the keyboard and pointer from the capture.
inline constexpr std::uint32_t input_taken = 0xFFFFFFFD;
}  // namespace event_type

// Event flags: the device-independent modifier bits and, in the low bits, which
// modifier key is down (left/right).
namespace event_flags {
inline constexpr std::uint64_t caps_lock = 0x10000, shift = 0x20000, control = 0x40000;
inline constexpr std::uint64_t alt = 0x80000, super = 0x100000;
inline constexpr std::uint64_t left_control = 0x01, left_shift = 0x02, right_shift = 0x04;
inline constexpr std::uint64_t left_super = 0x08, right_super = 0x10, left_alt = 0x20;
inline constexpr std::uint64_t right_alt = 0x40, right_control = 0x2000;
}  // namespace event_flags

}  // namespace platform
