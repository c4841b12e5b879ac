#include <gtest/gtest.h>

#include "remap.h"

using remap::Modifier;
using remap::ModifierMap;

namespace {

QxInputEvent key(std::uint32_t code, std::uint32_t modifiers = 0) {
    QxInputEvent e{};
    e.kind = 5;
    e.code = code;
    e.modifiers = modifiers;
    return e;
}

}  // namespace

TEST(Remap, ApplyExamples) {
    const ModifierMap swap{Modifier::Control, Modifier::Super, Modifier::Alt};
    const ModifierMap no_alt{Modifier::Super, Modifier::Control, Modifier::None};
    const ModifierMap both_control{Modifier::Control, Modifier::Control, Modifier::Alt};
    const ModifierMap super_shift{Modifier::Shift, Modifier::Control, Modifier::Alt};
    struct Case {
        ModifierMap map;
        std::uint32_t code, modifiers;
        bool kept;
        std::uint32_t want_code, want_modifiers;
    } cases[] = {
        {swap, 0xE3, 0, true, 0xE0, 0},
        {swap, 0xE7, 0, true, 0xE4, 0},
        {swap, 0x04, 0x4008, true, 0x04, 0x0402},
        {swap, 0x04, 0x0103, true, 0x04, 0x0109},
        {swap, 0xE1, 0, true, 0xE1, 0},
        {no_alt, 0xE6, 0x1004, false, 0xE6, 0x1004},
        {no_alt, 0x04, 0x1004, true, 0x04, 0},
        {both_control, 0x04, 0x02 | 0x0800 | 0x08 | 0x8000, true, 0x04, 0x02 | 0x0800},
        {super_shift, 0xE7, 0x08 | 0x8000, true, 0xE5, 0x01 | 0x0200},
        // Caps lock belongs to no group and stays.
        {swap, 0x04, 0x10 | 0x08, true, 0x04, 0x10 | 0x02},
        // The identity map leaves even unusual records alone.
        {ModifierMap{}, 0xFFFF, 0xFF1F, true, 0xFFFF, 0xFF1F},
    };
    for (const auto &c : cases) {
        QxInputEvent e = key(c.code, c.modifiers);
        EXPECT_EQ(c.map.apply(e), c.kept) << std::hex << c.code;
        EXPECT_EQ(e.code, c.want_code) << std::hex << c.code;
        EXPECT_EQ(e.modifiers, c.want_modifiers) << std::hex << c.modifiers;
    }
    // Non-key records only have their bits rewritten.
    QxInputEvent move{};
    move.kind = 1;
    move.code = 0xE3;
    move.modifiers = 0x08;
    EXPECT_TRUE(swap.apply(move));
    EXPECT_EQ(move.code, 0xE3u);
    EXPECT_EQ(move.modifiers, 0x02u);
}

TEST(Remap, Between) {
    const ModifierMap configured{Modifier::Alt, Modifier::Control, Modifier::Super};
    EXPECT_EQ(ModifierMap::between(configured, "macos", "linux"), configured);
    EXPECT_EQ(ModifierMap::between(configured, "android", "macos"), configured);
    EXPECT_EQ(ModifierMap::between(configured, "macos", "windows"), configured);
    EXPECT_EQ(ModifierMap::between(configured, "macos", "macos"), ModifierMap{});
    EXPECT_EQ(ModifierMap::between(configured, "macos", "unknown"), ModifierMap{});
    EXPECT_EQ(ModifierMap::between(configured, "linux", "windows"), ModifierMap{});
}
