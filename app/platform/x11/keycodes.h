// X keycodes (the kernel's evdev codes + 8, as every X server on Linux numbers them)
// <-> the Mac virtual key codes of the program's key table, and the program's codes of
// the keys a Mac lacks (input/hid_key_map.h). Control, Alt and Super stand for Control,
// Option and Command. These are keys by their place on the keyboard; what the keymap makes
// of a place is key_roles.h.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/types.h"

namespace platform::x11 {

std::optional<std::uint8_t> mac_to_x_keycode(std::uint16_t mac_code);
std::optional<std::uint16_t> x_keycode_to_mac(std::uint8_t keycode);

inline constexpr std::uint16_t caps_lock_key = 0x39;  // Caps Lock's Mac code

// The eight modifier keys by Mac code, with the event flag of their side and of their kind.
struct ModifierKey {
    std::uint16_t mac;
    std::uint64_t side_flag;
    std::uint64_t flag;
};
inline constexpr ModifierKey modifier_keys[] = {
    {0x36, event_flags::right_super, event_flags::super},
    {0x37, event_flags::left_super, event_flags::super},
    {0x38, event_flags::left_shift, event_flags::shift},
    {0x3A, event_flags::left_alt, event_flags::alt},
    {0x3B, event_flags::left_control, event_flags::control},
    {0x3C, event_flags::right_shift, event_flags::shift},
    {0x3D, event_flags::right_alt, event_flags::alt},
    {0x3E, event_flags::right_control, event_flags::control},
};
// None for a key that is not one of them (Caps Lock included).
const ModifierKey *modifier_key(std::uint16_t mac);

}  // namespace platform::x11
