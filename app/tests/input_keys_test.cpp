// The key table: Mac key codes <-> HID usages <-> X keycodes, every key both ways.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <set>

#include "input/hid_key_map.h"
#include "platform/x11/keycodes.h"

namespace {

using input::HIDKeyMap::hid_to_mac;
using input::HIDKeyMap::mac_to_hid;
using input::HIDKeyMap::pairs;
using platform::x11::mac_to_x_keycode;
using platform::x11::x_keycode_to_mac;

TEST(KeyTable, EveryKeyMapsBothWays) {
    ASSERT_EQ(pairs().size(), 111u);
    std::set<std::uint32_t> usages;
    std::set<std::uint8_t> keycodes;
    for (const auto &[mac, usage] : pairs()) {
        SCOPED_TRACE(mac);
        EXPECT_EQ(mac_to_hid(mac), usage);
        EXPECT_EQ(hid_to_mac(usage), mac);
        EXPECT_TRUE(usages.insert(usage).second);
        const auto kc = mac_to_x_keycode(mac);
        ASSERT_TRUE(kc.has_value());
        EXPECT_GE(*kc, 8);
        EXPECT_EQ(x_keycode_to_mac(*kc), mac);
        EXPECT_TRUE(keycodes.insert(*kc).second);
    }
}

TEST(KeyTable, KeysWithoutUsageHaveNoRecordAndNoXKey) {
    for (std::uint16_t mac : {0x34, 0x3F, 0x42, 0x44, 0x46, 0x48, 0x49, 0x4A, 0x4D, 0x4F, 0x50, 0x5A, 0x5F,
                              0x6C, 0x6E, 0x70, 0x7F, 0x80, 0xFFFF}) {
        EXPECT_FALSE(mac_to_hid(mac).has_value()) << mac;
        EXPECT_FALSE(mac_to_x_keycode(mac).has_value()) << mac;
    }
    EXPECT_FALSE(hid_to_mac(0x00).has_value());
    EXPECT_FALSE(hid_to_mac(0x66).has_value());  // Power: the computer's own power button
}

// Keys a PC keyboard has and a Mac lacks travel as their usages, numbered past the Mac codes;
// F13 is such a key, the Mac's F13 sending Print Screen.
TEST(KeyTable, KeysAMacLacksTravelAsTheirUsages) {
    std::set<std::uint8_t> keycodes;
    for (const auto &[mac, usage] : pairs()) keycodes.insert(*mac_to_x_keycode(mac));
    for (std::uint32_t usage : input::HIDKeyMap::pc_key_usages()) {
        SCOPED_TRACE(usage);
        const auto code = static_cast<std::uint16_t>(input::HIDKeyMap::pc_key_base + usage);
        EXPECT_EQ(mac_to_hid(code), usage);
        EXPECT_EQ(hid_to_mac(usage), code);
        const auto kc = mac_to_x_keycode(code);
        ASSERT_TRUE(kc.has_value());
        EXPECT_EQ(x_keycode_to_mac(*kc), code);
        EXPECT_TRUE(keycodes.insert(*kc).second);
    }
    const std::pair<std::uint32_t, int> known[] = {
        {0x8A, KEY_HENKAN},  {0x8B, KEY_MUHENKAN},   {0x88, KEY_KATAKANAHIRAGANA},
        {0x65, KEY_COMPOSE}, {0x47, KEY_SCROLLLOCK}, {0x48, KEY_PAUSE},
        {0x68, KEY_F13},     {0x6D, KEY_F18},        {0x7F, KEY_MUTE},
    };
    for (const auto &[usage, evdev] : known)
        EXPECT_EQ(mac_to_x_keycode(*hid_to_mac(usage)), evdev + 8) << usage;
}

TEST(KeyTable, KnownPairs) {
    struct Case {
        std::uint16_t mac;
        std::uint32_t usage;
        int evdev;
    };
    const Case cases[] = {
        {0x00, 0x04, KEY_A},        {0x69, 0x46, KEY_SYSRQ},   {0x72, 0x49, KEY_INSERT},
        {0x37, 0xE3, KEY_LEFTMETA}, {0x3A, 0xE2, KEY_LEFTALT}, {0x3E, 0xE4, KEY_RIGHTCTRL},
        {0x7C, 0x4F, KEY_RIGHT},    {0x47, 0x53, KEY_NUMLOCK}, {0x0A, 0x64, KEY_102ND},
        {0x5D, 0x89, KEY_YEN},      {0x68, 0x90, KEY_HANGEUL}, {0x25, 0x0F, KEY_L},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mac_to_hid(c.mac), c.usage) << c.mac;
        EXPECT_EQ(mac_to_x_keycode(c.mac), c.evdev + 8) << c.mac;
    }
    EXPECT_EQ(x_keycode_to_mac(0), std::nullopt);
    EXPECT_EQ(x_keycode_to_mac(255), std::nullopt);
}

}  // namespace
