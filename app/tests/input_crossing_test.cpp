// Edge crossing and capture over the sim platform: the gate, corners, several
// displays, the way home, hand-over between peers and the keys while driving.
#include <gtest/gtest.h>

#include "input/input_bridge.h"
#include "input_sim.h"
#include "platform/cursor/sim_cursor.h"
#include "platform/event_tap/sim_event_tap.h"
#include "platform/secure_input/sim_secure_input.h"

namespace {

using arrangement::Point;
using input::CrossingGate;
namespace type = platform::event_type;
namespace flag = platform::event_flags;

arrangement::PeerPortal right_portal() {
    return arrangement::PeerPortal{"b",       arrangement::Side::right, 1920, 0, 900,
                                   {1920, 0}, {0, 0, 1440, 900, 1}};
}

TEST(Gate, DwellPauseAndWindows) {
    struct Push {
        double at, by;
        CrossingGate::Step step;
    };
    using S = CrossingGate::Step;
    const auto portal = right_portal();
    struct Case {
        const char *name;
        std::vector<Push> pushes;
        double warm = CrossingGate::minus_infinity, cool = CrossingGate::minus_infinity;
    };
    const Case cases[] = {
        {"29 points never cross",
         {{0, 10, S::started}, {0.1, 10, S::none}, {0.2, 9, S::none}, {0.4, 0, S::none}}},
        {"30 points after the delay cross with the move",
         {{0, 10, S::started}, {0.1, 10, S::none}, {0.2, 10, S::cross}}},
        {"a pull back reduces the push",
         {{0, 20, S::started}, {0.1, -5, S::none}, {0.2, 10, S::none}, {0.3, 5, S::cross}}},
        {"a pause longer than 0.25 s restarts",
         {{0, 20, S::started}, {0.26, 20, S::started}, {0.3, 0, S::none}}},
        {"a pause of exactly 0.25 s continues", {{0, 20, S::started}, {0.25, 20, S::cross}}},
        {"cool window ignores pushes", {{0.1, 50, S::none}, {0.3, 5, S::cross}}, 20, 0.25},
        {"warm window crosses at once", {{1, 1, S::cross}, {2, 0, S::none}}, 20, 0.25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CrossingGate gate;
        gate.warmUntil = c.warm;
        gate.coolUntil = c.cool;
        for (const auto &p : c.pushes) EXPECT_EQ(gate.push(portal, p.by, p.at, 0.15), p.step) << p.at;
    }
    CrossingGate gate;
    EXPECT_EQ(gate.push(portal, 20, 0, 0.15), S::started);
    auto other = portal;
    other.from = 1;  // a neighbouring portal starts a fresh dwell
    EXPECT_EQ(gate.push(other, 20, 0.1, 0.15), S::started);
    EXPECT_EQ(gate.push(std::nullopt, 20, 0.1, 0.15), S::none);
    EXPECT_FALSE(gate.portal.has_value());
}

struct Rig : ::testing::Test {
    input_test::ManualClock time;
    platform::SimEventTap tap;
    platform::SimCursor cursor;
    platform::SimSecureInput secure;
    input::PointerVisibility visibility{cursor};
    input::InputBridge bridge{{tap, cursor, secure, visibility}, time.clock()};
    std::vector<QxInputEvent> sent;
    std::vector<std::optional<std::string>> targets;
    std::vector<std::optional<std::string>> refusals;
    int lock_toggles = 0;

    // This machine 1920x1080; b (1440x900) to its right; c (1280x800) right of b.
    arrangement::World world{
        {{0, 0, 1920, 1080, 1}},
        {{"b", {{0, 0, 1440, 900, 1}}, {1920, 0}}, {"c", {{0, 0, 1280, 800, 1}}, {3360, 0}}}};

    void SetUp() override {
        bridge.send = [this](const QxInputEvent &e) { sent.push_back(e); };
        bridge.didChangeTarget = [this](const std::optional<std::string> &t) { targets.push_back(t); };
        bridge.secureInputRefused = [this](const std::optional<std::string> &o) { refusals.push_back(o); };
        bridge.togglePointerLock = [this] { ++lock_toggles; };
        bridge.switchModifiers = input::SwitchModifiers::controlAlt;
        cursor.position = platform::Point{1919, 500};
        ASSERT_TRUE(bridge.set_arrangement(world, {"b", "c"}));
    }

    bool move(double dx, double dy = 0, std::uint32_t t = type::mouse_moved) {
        platform::TapEvent e;
        e.type = t;
        e.delta_x = dx;
        e.delta_y = dy;
        return tap.feed(e);
    }
    bool key(std::uint32_t t, std::uint16_t code, std::uint64_t flags = 0, bool repeat = false) {
        platform::TapEvent e;
        e.type = t;
        e.key_code = code;
        e.flags = flags;
        e.autorepeat = repeat;
        return tap.feed(e);
    }
    bool button(std::uint32_t t, std::uint32_t number) {
        platform::TapEvent e;
        e.type = t;
        e.button = number;
        return tap.feed(e);
    }
    // Pushes against the right edge until capture starts.
    void cross() {
        for (int i = 0; i < 4 && !bridge.capturing(); ++i) {
            move(10);
            time.advance(0.05);
        }
        time.advance(0.2);
        ASSERT_TRUE(bridge.capturing());
        sent.clear();
    }
};

TEST_F(Rig, PushAgainstTheEdgeCrossesAfterTheDelay) {
    EXPECT_TRUE(move(10));
    EXPECT_TRUE(move(10));
    EXPECT_TRUE(move(10));  // 30 points, but the delay has not passed
    EXPECT_FALSE(bridge.capturing());
    time.advance(0.161);  // the delayed check, although the pointer rests
    ASSERT_TRUE(bridge.capturing());
    EXPECT_TRUE(tap.capturing);
    EXPECT_EQ(targets, (std::vector<std::optional<std::string>>{"b"}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 1u);
    EXPECT_EQ(sent[0].flags, 4u);
    EXPECT_EQ(sent[0].x, 2);  // 2 points into b's display
    EXPECT_EQ(sent[0].y, 500);
    EXPECT_EQ(cursor.hides, 1);  // parked and hidden after the event
    EXPECT_EQ(cursor.warps.back(), (platform::Point{960, 540}));
}

TEST_F(Rig, TooShortOrInterruptedPushesStay) {
    move(10);
    move(10);
    move(9);
    time.advance(1);
    EXPECT_FALSE(bridge.capturing());
    move(20);
    button(type::left_down, 0);  // a press resets the push
    move(20);
    time.advance(0.1);
    move(0);
    EXPECT_FALSE(bridge.capturing());
    tap.buttons = 1;  // dragging never crosses
    move(40, 0, type::left_dragged);
    time.advance(1);
    EXPECT_FALSE(bridge.capturing());
}

TEST_F(Rig, CornersAreGuarded) {
    struct Case {
        double y;
        bool guard;
        bool crosses;
    };
    for (const Case c :
         {Case{23, true, false}, Case{24, true, true}, Case{899.5, false, true}, Case{900, false, false}}) {
        SCOPED_TRACE(c.y);
        bridge.stop();
        time.advance(1);
        bridge.cornerGuard = c.guard;
        ASSERT_TRUE(bridge.set_arrangement(world, {"b"}));
        cursor.position = platform::Point{1919, c.y};
        move(40);
        time.advance(0.2);
        EXPECT_EQ(bridge.capturing(), c.crosses);
    }
}

TEST_F(Rig, ComingHomeThroughThePortalWarmsTheGate) {
    cross();
    EXPECT_FALSE(move(-1));  // swallowed, forwarded
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].delta_x, -1);
    EXPECT_EQ(bridge.pointer()->position.x, 1);
    EXPECT_FALSE(move(-5));
    EXPECT_FALSE(bridge.capturing());
    EXPECT_FALSE(tap.capturing);
    EXPECT_FALSE(cursor.hidden);
    EXPECT_EQ(cursor.warps.back(), (platform::Point{1918, 500}));
    EXPECT_EQ(targets.back(), std::nullopt);
    cursor.position = platform::Point{1919, 500};
    move(50);
    EXPECT_FALSE(bridge.capturing());  // cool for 0.25 s
    time.advance(0.3);
    move(1);
    EXPECT_TRUE(bridge.capturing());  // then warm: any outward push crosses
}

TEST_F(Rig, PassingToANeighbourAndReturningThroughTheFirstPortal) {
    cross();
    key(type::flags_changed, 0x38, flag::shift | flag::left_shift);
    key(type::key_down, 0x00, flag::shift | flag::left_shift);
    sent.clear();
    move(1500);
    ASSERT_TRUE(bridge.capturing());
    EXPECT_EQ(bridge.pointer()->peer.id, "c");
    EXPECT_EQ(targets.back(), "c");
    // An absolute move on c, then Shift pressed again there; the letter is stale.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].flags, 4u);
    EXPECT_EQ(sent[1].kind, 5u);
    EXPECT_EQ(sent[1].code, 0xE1u);
    EXPECT_EQ(sent[1].x, 0);
    sent.clear();
    EXPECT_FALSE(key(type::key_down, 0x00, flag::shift | flag::left_shift, true));
    EXPECT_FALSE(key(type::key_up, 0x00, flag::shift | flag::left_shift));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(bridge.stale_keys().empty());
    // Stopping comes home 8 points inside the portal of the first crossing.
    bridge.stop_capturing();
    EXPECT_EQ(cursor.warps.back(), (platform::Point{1912, 500}));
}

TEST_F(Rig, KeysAndModifiersBecomeRecords) {
    cross();
    key(type::flags_changed, 0x38, flag::shift | flag::left_shift);
    key(type::flags_changed, 0x38, 0);
    key(type::flags_changed, 0x37, flag::super | flag::left_super);
    key(type::flags_changed, 0x36, flag::super | flag::left_super | flag::right_super);
    key(type::flags_changed, 0x36, flag::super | flag::left_super);
    key(type::flags_changed, 0x39, flag::caps_lock);
    key(type::key_down, 0x0C, flag::caps_lock, false);
    key(type::key_down, 0x0C, flag::caps_lock, true);
    key(type::key_down, 0x4F);       // F18: no usage
    key(type::flags_changed, 0x3F);  // Function
    struct Want {
        std::uint32_t kind, code, modifiers, flags;
    };
    const Want want[] = {
        {5, 0xE1, 0x101, 0},  {6, 0xE1, 0, 0},      {5, 0xE3, 0x4008, 0},
        {5, 0xE7, 0xC008, 0}, {6, 0xE7, 0x4008, 0}, {5, 0x39, 0x4010, 0},
        {6, 0x39, 0x4010, 0}, {5, 0x14, 0x4010, 0}, {5, 0x14, 0x4010, 1},
    };
    ASSERT_EQ(sent.size(), std::size(want));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].kind, want[i].kind);
        EXPECT_EQ(sent[i].code, want[i].code);
        EXPECT_EQ(sent[i].modifiers, want[i].modifiers);
        EXPECT_EQ(sent[i].flags, want[i].flags);
        EXPECT_EQ(sent[i].repeat_count, want[i].flags);
    }
}

TEST_F(Rig, ButtonsAndScrolls) {
    cross();
    bridge.peerInput = {1.0, 2.0, true};
    button(type::right_down, 1);
    button(type::right_up, 1);
    button(type::other_up, 4);  // never pressed
    button(type::other_down, 40);
    button(type::other_up, 40);
    platform::TapEvent s;
    s.type = type::scroll_wheel;
    s.scroll_y = 3;
    tap.feed(s);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].kind, 2u);
    EXPECT_EQ(sent[0].code, 2u);
    EXPECT_EQ(sent[0].buttons, 2u);
    EXPECT_EQ(sent[1].kind, 3u);
    EXPECT_EQ(sent[1].buttons, 0u);
    EXPECT_EQ(sent[2].code, 41u);  // refused by the core; sets no bit
    EXPECT_EQ(sent[2].buttons, 0u);
    EXPECT_EQ(sent[3].scroll_y, -6);
}

TEST_F(Rig, HeldKeysBeforeTheCrossingStayLocal) {
    tap.keys = {0x00, 0x3B};  // A and Left Control held while crossing
    cross();
    EXPECT_EQ(bridge.pressed_modifier_usages(), (std::set<std::uint32_t>{0xE0}));
    EXPECT_FALSE(key(type::key_down, 0x00, flag::control | flag::left_control, true));
    EXPECT_TRUE(key(type::key_up, 0x00, flag::control | flag::left_control));
    // Its release goes to this computer, and the peer, which held it for the records'
    // modifiers, is told at once: it lets go before anything else is sent.
    EXPECT_TRUE(key(type::flags_changed, 0x3B, 0));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 6u);
    EXPECT_EQ(sent[0].code, 0xE0u);
    EXPECT_EQ(sent[0].modifiers, 0u);
    EXPECT_TRUE(bridge.pressed_modifier_usages().empty());
    EXPECT_FALSE(key(type::key_down, 0x00));  // pressed again: it is the peer's now
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Rig, ChordsWhileDriving) {
    // The program's chords hold Super besides; without it they are the desktops' keys.
    const std::uint64_t ctrl_opt = flag::control | flag::alt, chord = ctrl_opt | flag::super;
    cross();
    EXPECT_FALSE(key(type::key_down, 37, chord));
    EXPECT_FALSE(key(type::key_down, 37, chord, true));
    EXPECT_FALSE(key(type::key_up, 37, chord));
    EXPECT_EQ(lock_toggles, 1);
    EXPECT_TRUE(sent.empty());
    key(type::key_down, 37, ctrl_opt);  // the desktops' lock key: forwarded whole
    key(type::key_up, 37, ctrl_opt);
    EXPECT_EQ(sent.size(), 2u);
    key(type::key_down, 37, chord | flag::shift);  // forwarded as a key
    EXPECT_EQ(sent.size(), 3u);
    key(type::key_down, 124, chord | flag::shift);  // not the chosen chord: forwarded
    EXPECT_EQ(sent.size(), 4u);
    key(type::key_down, 124, ctrl_opt);  // a desktop's workspace key: forwarded
    EXPECT_EQ(sent.size(), 5u);
    EXPECT_TRUE(bridge.capturing());
    key(type::key_down, 53);  // Escape alone is forwarded
    key(type::key_down, 53, ctrl_opt);  // and with Ctrl+Alt (a desktop's kill-window key)
    EXPECT_EQ(sent.size(), 7u);
    EXPECT_EQ(lock_toggles, 1);
    EXPECT_TRUE(bridge.capturing());
    EXPECT_FALSE(key(type::key_down, 53, chord));
    EXPECT_FALSE(bridge.capturing());
    EXPECT_EQ(cursor.warps.back(), (platform::Point{1912, 500}));
}

TEST_F(Rig, SwitchChordMovesOnAndHome) {
    const std::uint64_t ctrl_opt = flag::control | flag::alt | flag::super;
    cross();
    EXPECT_FALSE(key(type::key_down, 124, ctrl_opt));  // toward c
    EXPECT_EQ(bridge.pointer()->peer.id, "c");
    EXPECT_FALSE(key(type::key_up, 124, ctrl_opt));    // the arrow's release is swallowed
    EXPECT_FALSE(key(type::key_down, 123, ctrl_opt));  // back toward b
    EXPECT_EQ(bridge.pointer()->peer.id, "b");
    key(type::key_up, 123, ctrl_opt);
    sent.clear();
    EXPECT_FALSE(key(type::key_down, 123, ctrl_opt));  // home, at the centre of this display
    EXPECT_FALSE(bridge.capturing());
    EXPECT_EQ(cursor.warps.back(), (platform::Point{960, 540}));
    EXPECT_TRUE(sent.empty());
}

TEST_F(Rig, ShortcutFromHereAndItsArrow) {
    cursor.position = platform::Point{100, 100};
    bridge.fullscreenBlocked = true;  // blocks edges, not shortcuts
    bridge.jump_from_here(arrangement::Side::right);
    ASSERT_TRUE(bridge.capturing());
    EXPECT_EQ(bridge.pointer()->peer.id, "b");
    EXPECT_FALSE(bridge.pointer()->entry.has_value());
    // b's centre is (2640, 450) here: inside b at (720, 450).
    EXPECT_EQ(bridge.pointer()->position, (Point{720, 450}));
    EXPECT_FALSE(key(type::key_up, 0x7C));
    bridge.stop_capturing();  // without an entry portal: where it was
    EXPECT_EQ(cursor.warps.back(), (platform::Point{100, 100}));
    bridge.crossingLocked = true;
    bridge.jump_from_here(arrangement::Side::right);
    EXPECT_FALSE(bridge.capturing());
}

TEST_F(Rig, EveryWayOutReleasesTheGrab) {
    struct Case {
        const char *name;
        std::function<void(Rig &)> end;
        bool to_point;
    };
    // The tap tells of an end by an event of its own.
    const auto told = [](std::uint32_t kind) {
        return [kind](Rig &r) {
            platform::TapEvent e;
            e.type = kind;
            r.tap.feed(e);
        };
    };
    const Case cases[] = {
        {"peer gone", [](Rig &r) { r.bridge.set_arrangement(r.world, {"c"}); }, true},
        {"sharing off", [](Rig &r) { r.bridge.stop(); }, true},
        {"taken over", [](Rig &r) { r.bridge.end_capture(std::nullopt); }, false},
        {"tap lost", told(type::tap_disabled_by_user_input), true},
        {"taken by a screen locker", told(type::input_taken), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bridge.stop();
        time.advance(1);  // past the cool window of the last return
        cursor.warps.clear();
        cursor.position = platform::Point{1919, 500};
        ASSERT_TRUE(bridge.set_arrangement(world, {"b", "c"}));
        cross();
        c.end(*this);
        EXPECT_FALSE(bridge.capturing());
        EXPECT_FALSE(tap.capturing);
        EXPECT_FALSE(cursor.hidden);
        EXPECT_EQ(cursor.warps.size(), c.to_point ? 2u : 1u);  // the park, then home
        EXPECT_TRUE(bridge.pressed_keys().empty());
    }
}

TEST_F(Rig, ArrangementChangeRebasesAndHeldPointers) {
    cross();
    auto moved = world;
    moved.peers[0].offset = {1920, 100};
    ASSERT_TRUE(bridge.set_arrangement(moved, {"b", "c"}));
    ASSERT_TRUE(bridge.capturing());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].flags, 4u);
    bridge.set_pointer_held(true, "b");
    sent.clear();
    move(-100);
    EXPECT_TRUE(bridge.capturing());  // a held pointer does not move or cross
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].delta_x, -100);
    bridge.set_pointer_held(false, "b");
    EXPECT_EQ(sent.back().flags, 4u);
}

TEST_F(Rig, SyntheticEventsPassAndGrabFailureStaysHome) {
    cross();
    platform::TapEvent e;
    e.type = type::key_down;
    e.synthetic = true;
    EXPECT_TRUE(tap.feed(e));
    EXPECT_TRUE(sent.empty());
    bridge.stop();
    tap.allow_grab = false;
    ASSERT_TRUE(bridge.set_arrangement(world, {"b"}));
    cursor.position = platform::Point{1919, 500};
    move(40);
    time.advance(0.2);
    EXPECT_FALSE(bridge.capturing());
    EXPECT_FALSE(cursor.hidden);
}

TEST_F(Rig, SecureInputRefusesAndBringsThePointerBack) {
    secure.on = true;
    secure.app = "Terminal";
    move(40);
    time.advance(0.2);
    EXPECT_FALSE(bridge.capturing());
    move(40);
    time.advance(0.2);
    EXPECT_EQ(refusals.size(), 1u);  // at most one notice every 3 s
    secure.on = false;
    time.advance(3);
    cross();
    secure.on = true;
    time.advance(0.6);  // the watch notices within half a second
    EXPECT_FALSE(bridge.capturing());
    EXPECT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals.back(), "Terminal");
}

// Where secure input can never turn on (X11), driving arms no watch: once the crossing's own
// work is done, nothing stays queued on the clock.
TEST(SecureInputWatch, OnlyWhereTheStateCanChange) {
    for (bool can_change : {true, false}) {
        SCOPED_TRACE(can_change ? "can turn on" : "never on");
        input_test::ManualClock time;
        platform::SimEventTap tap;
        platform::SimCursor cursor;
        platform::SimSecureInput sim;
        platform::NoSecureInput none;
        platform::SecureInput &secure = can_change ? static_cast<platform::SecureInput &>(sim) : none;
        input::PointerVisibility visibility{cursor};
        input::InputBridge bridge{{tap, cursor, secure, visibility}, time.clock()};
        bridge.send = [](const QxInputEvent &) {};
        cursor.position = platform::Point{1919, 500};
        ASSERT_TRUE(bridge.set_arrangement(
            arrangement::World{{{0, 0, 1920, 1080, 1}}, {{"b", {{0, 0, 1440, 900, 1}}, {1920, 0}}}}, {"b"}));
        for (int i = 0; i < 4 && !bridge.capturing(); ++i) {
            platform::TapEvent e;
            e.type = type::mouse_moved;
            e.delta_x = 10;
            tap.feed(e);
            time.advance(0.05);
        }
        time.advance(2);
        ASSERT_TRUE(bridge.capturing());
        EXPECT_EQ(time.pending() > 0, can_change);
    }
}

TEST(Displays, SeveralLocalDisplaysAndATopPortal) {
    input_test::ManualClock time;
    platform::SimEventTap tap;
    platform::SimCursor cursor;
    platform::SimSecureInput secure;
    input::PointerVisibility visibility{cursor};
    input::InputBridge b{{tap, cursor, secure, visibility}, time.clock()};
    std::vector<QxInputEvent> sent;
    b.send = [&](const QxInputEvent &e) { sent.push_back(e); };
    // Two local displays side by side; t sits above the second one.
    const arrangement::World world{{{0, 0, 1920, 1080, 1}, {1920, 0, 1920, 1080, 1}},
                                   {{"t", {{0, 0, 1280, 720, 1}}, {2240, -720}}}};
    ASSERT_TRUE(b.set_arrangement(world, {"t"}));
    ASSERT_EQ(b.entry_portals().size(), 1u);
    EXPECT_EQ(b.entry_portals()[0].side, arrangement::Side::top);
    cursor.position = platform::Point{1919 + 400, 0};
    platform::TapEvent e;
    e.type = type::mouse_moved;
    e.delta_y = -40;
    tap.feed(e);
    time.advance(0.2);
    ASSERT_TRUE(b.capturing());
    EXPECT_EQ(b.pointer()->position, (Point{79, 717}));
    // An unconnected placed peer has no portal.
    ASSERT_TRUE(b.set_arrangement(world, {}));
    EXPECT_FALSE(b.capturing());
    EXPECT_FALSE(tap.installed());
}

}  // namespace
