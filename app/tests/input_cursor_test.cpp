// Cursor hiding: hides pair with shows, and only the user's own pointer reveals.
#include <gtest/gtest.h>

#include "input/cursor_hider.h"
#include "input_sim.h"
#include "platform/cursor/sim_cursor.h"

namespace {

namespace type = platform::event_type;

struct Cursor : ::testing::Test {
    input_test::ManualClock time;
    platform::SimCursor cursor;
    platform::SimMotionMonitor monitor;
    input::PointerVisibility visibility{cursor};
    input::CursorHider hider{visibility, monitor, cursor, time.clock()};
};

TEST_F(Cursor, VisibilityPairsHidesWithShows) {
    visibility.hide();
    visibility.hide();
    visibility.show();
    EXPECT_EQ(cursor.hides, 1);
    EXPECT_EQ(cursor.shows, 1);
    visibility.show();
    EXPECT_EQ(cursor.shows, 1);
    cursor.hide_works = false;
    visibility.hide();
    visibility.show();  // the hide failed: nothing to undo
    EXPECT_EQ(cursor.shows, 1);
}

TEST_F(Cursor, OnlyTheUsersPointerReveals) {
    hider.hideUntilLocalMotion();
    hider.hideUntilLocalMotion();
    EXPECT_EQ(monitor.starts, 1);
    EXPECT_TRUE(cursor.hidden);
    platform::TapEvent e;
    e.type = type::mouse_moved;
    e.synthetic = true;  // replayed from a peer
    monitor.feed(e);
    e.synthetic = false;
    e.type = type::key_down;
    monitor.feed(e);
    EXPECT_TRUE(cursor.hidden);
    EXPECT_TRUE(hider.hiding());
    e.type = type::scroll_wheel;
    monitor.feed(e);
    EXPECT_FALSE(cursor.hidden);
    EXPECT_FALSE(hider.hiding());
    EXPECT_FALSE(monitor.handler);
    hider.reveal();
    EXPECT_EQ(cursor.shows, 1);
}

TEST_F(Cursor, NoMonitorNoHiding) {
    monitor.allow = false;
    hider.hideUntilLocalMotion();
    EXPECT_FALSE(hider.hiding());
    EXPECT_EQ(cursor.hides, 0);
}

TEST_F(Cursor, CoverReportsOnceAndNotAfterRemoval) {
    int owned = 0;
    input::CursorCover cover(time.clock(), {{1, 2}}, [&] { ++owned; });
    input::CursorCover removed(time.clock(), {{1, 2}}, [&] { owned += 10; });
    removed.remove();
    time.run_pending();
    EXPECT_EQ(owned, 1);
}

}  // namespace
