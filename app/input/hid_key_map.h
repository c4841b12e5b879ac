// Mac virtual key codes <-> USB HID keyboard usages (page 7). Keys travel between
// peers as HID usages; the local side speaks Mac key codes (the X11 backend converts
// its own keycodes to them), so this table is the one key table of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace input::HIDKeyMap {

// The 111 (Mac key code, HID usage) pairs, ascending by key code.
std::span<const std::pair<std::uint16_t, std::uint32_t>> pairs();

std::optional<std::uint32_t> mac_to_hid(std::uint16_t mac_code);
std::optional<std::uint16_t> hid_to_mac(std::uint32_t usage);

}  // namespace input::HIDKeyMap
