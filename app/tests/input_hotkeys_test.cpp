// Switch hot keys over the sim backend: what gets registered, "blocked" when another
// program holds a combination, and which callback each key fires.
#include <gtest/gtest.h>

#include "input/switch_hotkeys.h"
#include "platform/hotkeys/sim_hotkeys.h"

namespace {

using input::SwitchHotkeys;
using input::SwitchModifiers;
namespace mods = platform::hotkey_modifiers;

struct Hotkeys : ::testing::Test {
    platform::SimHotkeys keys;
    SwitchHotkeys hotkeys{keys};
    std::vector<arrangement::Side> sides;
    int toggles = 0;
    void SetUp() override {
        hotkeys.pressed = [this](arrangement::Side s) { sides.push_back(s); };
        hotkeys.togglePointerLock = [this] { ++toggles; };
    }
};

TEST_F(Hotkeys, RegistrationsByChordAndLock) {
    struct Case {
        std::optional<SwitchModifiers> chord;
        bool lock;
        std::size_t registered;
        bool handler;
    };
    const Case cases[] = {
        {std::nullopt, false, 0, false},
        {std::nullopt, true, 1, true},
        {SwitchModifiers::controlAlt, true, 5, true},
        {SwitchModifiers::controlAltShift, false, 4, true},
    };
    for (const auto &c : cases) {
        platform::SimHotkeys fresh;
        SwitchHotkeys h{fresh};
        EXPECT_TRUE(h.register_hotkeys(c.chord, c.lock));
        EXPECT_EQ(fresh.keys.size(), c.registered);
        EXPECT_EQ(fresh.handler_installed(), c.handler);
    }
}

TEST_F(Hotkeys, RegisteringAgainReplacesEverything) {
    ASSERT_TRUE(hotkeys.register_hotkeys(SwitchModifiers::controlAlt, true));
    ASSERT_TRUE(hotkeys.register_hotkeys(SwitchModifiers::controlAltShift, false));
    ASSERT_EQ(keys.keys.size(), 4u);
    for (const auto &[ref, k] : keys.keys)
        EXPECT_EQ(k.modifiers, mods::control | mods::option | mods::shift | mods::command);
    EXPECT_EQ(keys.handler_installs, 1);
    hotkeys.unregister();
    EXPECT_TRUE(keys.keys.empty());
    EXPECT_TRUE(keys.handler_installed());
}

TEST_F(Hotkeys, ATakenCombinationGivesBlockedAndKeepsTheRest) {
    keys.taken.insert({124, mods::control | mods::option | mods::shift | mods::command});
    EXPECT_FALSE(hotkeys.register_hotkeys(SwitchModifiers::controlAltShift, true));
    EXPECT_EQ(keys.keys.size(), 4u);  // three arrows and the lock key
    keys.taken = {{37, mods::control | mods::option | mods::command}};
    EXPECT_FALSE(hotkeys.register_hotkeys(SwitchModifiers::controlAltShift, true));
    EXPECT_EQ(keys.keys.size(), 4u);
}

TEST_F(Hotkeys, EachKeyFiresItsCallback) {
    ASSERT_TRUE(hotkeys.register_hotkeys(SwitchModifiers::controlAlt, true));
    const std::uint32_t chord = mods::control | mods::option | mods::command;
    EXPECT_EQ(keys.press(123, chord), 0);
    EXPECT_EQ(keys.press(124, chord), 0);
    EXPECT_EQ(keys.press(125, chord), 0);
    EXPECT_EQ(keys.press(126, chord), 0);
    EXPECT_EQ(keys.press(37, chord), 0);
    EXPECT_EQ(sides, (std::vector<arrangement::Side>{arrangement::Side::left, arrangement::Side::right,
                                                     arrangement::Side::bottom, arrangement::Side::top}));
    EXPECT_EQ(toggles, 1);
    // Another program's hot key is passed on.
    platform::HotkeyId foreign{0x41424344, 0};
    EXPECT_EQ(hotkeys.handle(&foreign), SwitchHotkeys::eventNotHandledErr);
    EXPECT_EQ(hotkeys.handle(nullptr), SwitchHotkeys::eventNotHandledErr);
    hotkeys.fire(9);
    EXPECT_EQ(sides.size(), 4u);
}

}  // namespace
