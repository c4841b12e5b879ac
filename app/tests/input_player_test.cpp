// Replaying a peer's records: click counting, scroll carry, held input, pointer lock
// detection and records that must never be posted as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/input_player.h"
#include "platform/event_post/sim_event_post.h"

namespace {

using platform::Point;
namespace type = platform::event_type;

struct Player : ::testing::Test {
    platform::SimEventPoster poster;
    std::int64_t now_ns = 1'000'000'000'000;
    Point cursor{100, 100};
    std::vector<bool> lock_reports;
    int cursor_reads = 0;
    input::InputPlayer player{poster,
                              {[this] {
                                   ++cursor_reads;
                                   return std::optional<Point>(cursor);
                               },
                               [this] { return now_ns; }, [this] { return now_ns / 1e9; },
                               [] {
                                   return std::vector<platform::Rect>{{0, 0, 1920, 1080, 1}};
                               },
                               0.5}};

    void SetUp() override {
        player.pointerLockChanged = [this](bool held) { lock_reports.push_back(held); };
    }
    static QxInputEvent rec(std::uint32_t kind, std::uint32_t code = 0) {
        QxInputEvent r{};
        r.kind = kind;
        r.code = code;
        return r;
    }
    static QxInputEvent move(double dx, double dy) {
        auto r = rec(1);
        r.delta_x = dx;
        r.delta_y = dy;
        return r;
    }
    void ms(double m) { now_ns += static_cast<std::int64_t>(m * 1e6); }
};

TEST_F(Player, ClickCountsFollowTimeDistanceAndButton) {
    struct Step {
        std::uint32_t code;
        double dx, wait_ms;
        std::int64_t down, up;
    };
    const Step steps[] = {
        {1, 0, 0, 1, 1},   {1, 0, 100, 2, 2},
        {1, 2, 100, 3, 3}, {1, 0, 100, 3, 3},  // third and fourth stay at 3
        {1, 5, 100, 1, 1},                     // 5 pt away
        {2, 0, 100, 1, 1},                     // another button
        {2, 0, 600, 1, 1},                     // after the interval
    };
    for (const auto &s : steps) {
        ms(s.wait_ms);
        cursor.x += s.dx;
        ms(10);  // the last move's target is no longer fresh
        poster.posted.clear();
        player.play(rec(2, s.code));
        player.play(rec(3, s.code));
        ASSERT_EQ(poster.posted.size(), 2u);
        EXPECT_EQ(poster.posted[0].click_state, s.down);
        EXPECT_EQ(poster.posted[1].click_state, s.up);
        EXPECT_EQ(poster.posted[0].button, s.code - 1);
    }
    poster.posted.clear();
    player.play(rec(3, 3));  // a release without a press
    ASSERT_EQ(poster.posted.size(), 1u);
    EXPECT_EQ(poster.posted[0].click_state, 1);
    EXPECT_EQ(poster.posted[0].type, type::other_up);
}

TEST_F(Player, ButtonsOutsideOneToThirtyTwoAreDropped) {
    for (std::uint32_t code : {0u, 33u, 1000u}) {
        player.play(rec(2, code));
        player.play(rec(3, code));
    }
    EXPECT_TRUE(poster.posted.empty());
    EXPECT_TRUE(player.held_buttons().empty());
}

TEST_F(Player, ScrollCarriesFractionsPerKind) {
    auto scroll = [&](double y, bool precise) {
        auto r = rec(4);
        r.scroll_y = y;
        r.flags = precise ? 2 : 0;
        poster.posted.clear();
        player.play(r);
        return poster.posted;
    };
    EXPECT_TRUE(scroll(3, false).empty());
    EXPECT_TRUE(scroll(3, false).empty());
    EXPECT_TRUE(scroll(3, false).empty());
    auto lines = scroll(3, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].wheel1, 1);
    EXPECT_FALSE(lines[0].pixel_units);
    // A precise scroll starts from a zero remainder: 2.5 px posts 2 and keeps 0.5.
    auto px = scroll(2.5, true);
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0].wheel1, 2);
    EXPECT_TRUE(px[0].pixel_units);
    px = scroll(0.5, true);
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0].wheel1, 1);
    // Huge values are clamped, not wrapped.
    px = scroll(1e12, true);
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0].wheel1, std::numeric_limits<std::int32_t>::max());
    // The wheel turns where the pointer is: no scroll reads the cursor (a round trip each).
    EXPECT_EQ(cursor_reads, 0);
}

TEST_F(Player, KeysRepeatsAndModifiers) {
    auto a = rec(5, 0x04);
    a.modifiers = 0x1 | 0x8 | 0x100;
    player.play(a);
    auto again = a;
    again.flags = 1;
    player.play(again);
    player.play(rec(5, 0x66));  // Power's usage: no key here
    ASSERT_EQ(poster.posted.size(), 2u);
    EXPECT_EQ(poster.posted[0].type, type::key_down);
    EXPECT_EQ(poster.posted[0].key_code, 0x00);
    // The side bits name the key of each kind held: the left Shift here.
    EXPECT_EQ(poster.posted[0].flags, platform::event_flags::shift | platform::event_flags::super |
                                          platform::event_flags::left_shift);
    EXPECT_FALSE(poster.posted[0].autorepeat);
    EXPECT_TRUE(poster.posted[1].autorepeat);
    EXPECT_EQ(player.held_keys(), (std::set<std::uint32_t>{0x04}));
}

TEST_F(Player, ReleaseAllLetsGoOfHeldKeysThenButtons) {
    player.play(rec(5, 0x04));
    player.play(rec(5, 0xE1));
    player.play(rec(2, 2));
    poster.posted.clear();
    player.release_all();
    ASSERT_EQ(poster.posted.size(), 3u);
    EXPECT_EQ(poster.posted[0].type, type::key_up);
    EXPECT_EQ(poster.posted[1].type, type::key_up);
    EXPECT_EQ(poster.posted[2].type, type::right_up);
    for (const auto &e : poster.posted) EXPECT_EQ(e.flags, 0u);
    EXPECT_TRUE(player.held_keys().empty());
    EXPECT_TRUE(player.held_buttons().empty());
    // Modifiers held only for records' flags go too, as they do whenever the driver is gone.
    EXPECT_EQ(poster.modifiers_released, 1);
    player.set_driven(true);
    EXPECT_EQ(poster.modifiers_released, 1);
    player.set_driven(false);
    EXPECT_EQ(poster.modifiers_released, 2);
}

TEST_F(Player, MovesDragsAndTheScreenEdge) {
    auto m = move(10, -5);
    m.buttons = 0x4;
    m.modifiers = 0x8;
    player.play(m);
    ASSERT_EQ(poster.posted.size(), 1u);
    EXPECT_EQ(poster.posted[0].type, type::other_dragged);
    EXPECT_EQ(poster.posted[0].button, 2u);
    EXPECT_EQ(poster.posted[0].location, (Point{110, 95}));
    EXPECT_EQ(poster.posted[0].flags, platform::event_flags::super);
    // Within 8 ms the next move starts from the last target, not from the cursor.
    ms(5);
    player.play(move(1, 1));
    EXPECT_EQ(poster.posted.back().location, (Point{111, 96}));
    EXPECT_EQ(poster.posted.back().type, type::mouse_moved);
    // Absolute positions off every screen land on its nearest point.
    auto abs = rec(1);
    abs.flags = 4;
    abs.x = 5000;
    abs.y = -1e9;
    player.play(abs);
    EXPECT_EQ(poster.posted.back().location, (Point{1919, 0}));
}

TEST_F(Player, RecordsThatAreNotNumbersAreDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto abs = rec(1);
    abs.flags = 4;
    abs.x = nan;
    player.play(abs);
    player.play(move(inf, 0));
    auto s = rec(4);
    s.scroll_y = nan;
    player.play(s);
    auto b = rec(2, 1);
    b.x = inf;
    player.play(b);
    EXPECT_TRUE(poster.posted.empty());
    player.play(rec(7));
    EXPECT_TRUE(poster.posted.empty());
}

// Numbers a peer may send that no screen or keyboard has: moves end on the display,
// keys without a Mac key and buttons past 32 post nothing, and nothing is left held.
TEST_F(Player, OutOfRangeRecordsStayOnTheDisplayOrAreDropped) {
    const double big = std::numeric_limits<double>::max();
    auto absolute = [](double x, double y) {
        auto r = rec(1);
        r.flags = 4;
        r.x = x;
        r.y = y;
        return r;
    };
    struct Case {
        QxInputEvent record;
        std::optional<Point> at;  // none: nothing posted
    } cases[] = {
        {move(1e300, -1e300), Point{1919, 0}},
        {move(-big, big), Point{0, 1079}},
        {absolute(big, big), Point{1919, 1079}},
        {absolute(-1e15, 500), Point{0, 500}},
        {rec(5, 0), std::nullopt},
        {rec(5, 0xFFFF), std::nullopt},
        {rec(6, 0xE8), std::nullopt},
        {rec(2, 33), std::nullopt},
        {rec(2, 0xFFFFFFFF), std::nullopt},
        {rec(0), std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        poster.posted.clear();
        ms(20);  // each move starts from the cursor, not from the last target
        player.play(cases[i].record);
        if (!cases[i].at) {
            EXPECT_TRUE(poster.posted.empty());
            continue;
        }
        ASSERT_EQ(poster.posted.size(), 1u);
        EXPECT_EQ(poster.posted[0].location, *cases[i].at);
    }
    EXPECT_TRUE(player.held_keys().empty());
    EXPECT_TRUE(player.held_buttons().empty());
}

// Reading the cursor is a round trip to the display server: a stream of moves a
// millisecond apart reads it once, at its start.
TEST_F(Player, AStreamOfMovesReadsTheCursorOnce) {
    for (int i = 0; i < 20; ++i) {
        player.play(move(1, 0));
        ms(1);
    }
    EXPECT_EQ(cursor_reads, 1);
    EXPECT_EQ(poster.posted.back().location, (Point{120, 100}));
}

TEST_F(Player, PointerHeldByAnApplicationIsNoticedAfterThreeMisses) {
    // The cursor stays at (100, 100) whatever is posted: an application holds it.
    for (int i = 0; i < 4; ++i) {
        player.play(move(5, 0));
        ms(10);
    }
    EXPECT_EQ(lock_reports, (std::vector<bool>{true}));
    EXPECT_TRUE(player.pointer_locked());
    // The pointer now follows: a hit releases the lock.
    player.play(move(5, 0));
    ms(10);
    cursor = {105, 100};
    player.play(move(5, 0));
    EXPECT_EQ(lock_reports, (std::vector<bool>{true, false}));
    // A check later than 250 ms only forgets the move.
    ms(300);
    player.play(move(5, 0));
    EXPECT_EQ(lock_reports.size(), 2u);
}

TEST_F(Player, NothingIsPlayedWithoutAPoster) {
    poster.available = false;
    player.play(rec(5, 0x04));
    EXPECT_TRUE(poster.posted.empty());
    EXPECT_TRUE(player.held_keys().empty());
}

}  // namespace
