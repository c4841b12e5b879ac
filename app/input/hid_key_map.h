// Mac virtual key codes <-> USB HID keyboard usages (page 7). Keys travel between
// peers as HID usages; the local side speaks Mac key codes (the X11 backend converts
// its own keycodes to them), so this table is the one key table of the program.
//
// Keys a PC keyboard has and a Mac lacks (Menu, Pause, Scroll Lock, Henkan, Muhenkan,
// Hiragana/Katakana, F13 and F18 to F24, the volume keys, ...) have no Mac key code: the
// program numbers each `pc_key_base` + its usage, above every Mac code, and they travel as
// their usages like every other key. A peer that does not know such a usage drops it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace input::HIDKeyMap {

// The 111 (Mac key code, HID usage) pairs, ascending by key code.
std::span<const std::pair<std::uint16_t, std::uint32_t>> pairs();

inline constexpr std::uint16_t pc_key_base = 0x100;
// The usages of the keys a Mac lacks, ascending; each one's key code is pc_key_base + usage.
std::span<const std::uint32_t> pc_key_usages();

std::optional<std::uint32_t> mac_to_hid(std::uint16_t mac_code);
std::optional<std::uint16_t> hid_to_mac(std::uint32_t usage);

}  // namespace input::HIDKeyMap
