// X keycodes (the kernel's evdev codes + 8, as every X server on Linux numbers them)
// <-> the Mac virtual key codes of the program's key table. Control, Alt and Super
// stand for Control, Option and Command.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::x11 {

std::optional<std::uint8_t> mac_to_x_keycode(std::uint16_t mac_code);
std::optional<std::uint16_t> x_keycode_to_mac(std::uint8_t keycode);

}  // namespace platform::x11
