// A lock asked for, or a sleep, while this computer drives another: control comes home at
// once, and the lock is asked for again only when the grabs were up and the screen has not
// locked a moment later (for a sleep, only while another program still delays it); the
// sleep waits for that, and for no longer than it must.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "input_sim.h"
#include "model/lock_watch.h"

using model::LockWatch;

namespace {

struct Watch {
    input_test::ManualClock clock;
    bool driving = true;
    bool locked = false;
    bool others = false;
    int homes = 0;
    std::vector<bool> asked;  // as_heard of each ask
    LockWatch watch{{.driving = [this] { return driving; },
                     .come_home =
                         [this] {
                             ++homes;
                             driving = false;
                         },
                     .locked = [this](LockWatch::Answer answer) { answer(locked); },
                     .ask_again = [this](bool as_heard) { asked.push_back(as_heard); },
                     .others_delay_sleep = [this](LockWatch::Answer answer) { answer(others); }},
                    clock.clock()};
};

TEST(LockWatch, ALockAskedForIsAskedForAgainOnlyWhenItFailedWhileDriving) {
    struct Case {
        const char *what;
        bool driving, locks, shown_meanwhile, of_a_screen_saver;
        std::vector<bool> asked;
    };
    const Case cases[] = {
        {"not driving: nothing was in the way", false, false, false, false, {}},
        {"the lock took", true, true, false, false, {}},
        {"it did not: logind's Lock again", true, false, false, false, {false}},
        {"it did not: the screen saver's call again", true, false, false, true, {true}},
        {"locked and unlocked again before the look", true, false, true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Watch w;
        w.driving = c.driving;
        w.locked = c.locks;
        w.watch.lock_asked(c.of_a_screen_saver);
        EXPECT_EQ(w.homes, 1);  // control home at once, driving or not
        if (c.shown_meanwhile) w.watch.lock_shown();
        w.clock.advance(LockWatch::settle - 0.01);
        EXPECT_TRUE(w.asked.empty());
        // What the asking again brings (the echo of logind's Lock) finds control home.
        w.watch.lock_asked(false);
        w.clock.advance(10);
        EXPECT_EQ(w.asked, c.asked);
    }
}

// The lock asked for again comes back (logind's Lock signal) after the person drove the
// other computer again: control comes home again, and that echo is not asked for anew.
TEST(LockWatch, TheEchoOfAskingAgainIsNotFollowedUp) {
    Watch w;
    w.watch.lock_asked(false);
    w.clock.advance(LockWatch::settle);
    ASSERT_EQ(w.asked.size(), 1u);
    w.driving = true;
    w.clock.advance(LockWatch::echo / 2);
    w.watch.lock_asked(false);
    EXPECT_EQ(w.homes, 2);
    w.clock.advance(10);
    EXPECT_EQ(w.asked.size(), 1u);
    // A lock asked for later is followed up as any.
    w.driving = true;
    w.watch.lock_asked(false);
    w.clock.advance(10);
    EXPECT_EQ(w.asked.size(), 2u);
}

TEST(LockWatch, ASleepWaitsUntilTheLockIsSettled) {
    struct Case {
        const char *what;
        bool driving, locks, others;
        std::optional<double> locks_later;  // after asking again
        double done_after;                  // seconds
        std::vector<bool> asked;
    };
    const double wait = LockWatch::settle + LockWatch::sleep_wait;
    const Case cases[] = {
        {"not driving", false, false, true, std::nullopt, 0, {}},
        {"the lock took", true, true, true, std::nullopt, LockWatch::settle, {}},
        {"no locker waits to lock", true, false, false, std::nullopt, LockWatch::settle, {}},
        {"asked again, it takes", true, false, true, 0.1, LockWatch::settle + 0.25, {false}},
        {"asked again, it never takes", true, false, true, std::nullopt, wait, {false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Watch w;
        w.driving = c.driving;
        w.locked = c.locks;
        w.others = c.others;
        int done = 0;
        const double start = w.clock.now;
        std::optional<double> done_at;
        w.watch.will_sleep([&] {
            ++done;
            done_at = w.clock.now - start;
        });
        EXPECT_EQ(w.homes, 1);
        w.clock.advance(LockWatch::settle);
        if (c.locks_later) {
            w.clock.advance(*c.locks_later);
            w.locked = true;
        }
        w.clock.advance(10);
        EXPECT_EQ(done, 1);
        ASSERT_TRUE(done_at);
        EXPECT_NEAR(*done_at, c.done_after, 1e-6);
        EXPECT_EQ(w.asked, c.asked);
    }
}

}  // namespace
