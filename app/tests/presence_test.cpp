// Presence on a screen saver and idle time of its own making, with a clock the test moves:
// when the local user counts as active, how long a peer's activity keeps the display
// awake, and when a screen lock is passed on to the peers.
#include <gtest/gtest.h>

#include "input_sim.h"
#include "platform/idle/sim_idle.h"
#include "platform/screen_saver/sim_screen_saver.h"
#include "system/presence.h"

using system_services::Presence;

namespace {

struct PresenceRig : ::testing::Test {
    input_test::ManualClock time;
    platform::SimIdleTime idle;
    platform::SimScreenSaver saver;
    Presence presence{idle, saver, time.clock()};
    int reports = 0;
    int lock_peers = 0;

    void SetUp() override {
        idle.seconds = 60;  // nobody at this computer
        presence.reportActivity = [this] { ++reports; };
        presence.lockPeers = [this] { ++lock_peers; };
    }
};

TEST_F(PresenceRig, LocalActivityIsReportedOnTicksWhileIdleStaysBelowTenSeconds) {
    struct Case {
        std::optional<double> idle;
        bool reported;
    };
    for (const Case c : {Case{9.9, true}, Case{10.0, false}, Case{0.0, true}, Case{std::nullopt, false}}) {
        idle.seconds = c.idle;
        reports = 0;
        presence.start();
        time.advance(4.9);
        EXPECT_EQ(reports, 0) << "no tick at start";
        time.advance(0.1);
        EXPECT_EQ(reports, c.reported ? 1 : 0) << c.idle.value_or(-1);
        presence.stop();
    }
}

TEST_F(PresenceRig, StartingTwiceTicksOnceAndStopEndsTheTicks) {
    idle.seconds = 1;
    presence.start();
    presence.start();
    time.advance(15);
    EXPECT_EQ(reports, 3);
    presence.stop();
    time.advance(15);
    EXPECT_EQ(reports, 3);
    EXPECT_FALSE(static_cast<bool>(saver.observer));
    presence.start();
    EXPECT_TRUE(static_cast<bool>(saver.observer));
    time.advance(5);
    EXPECT_EQ(reports, 4);
}

TEST_F(PresenceRig, PeerActivityKeepsTheDisplayAwakeForAMinute) {
    presence.start();
    presence.peerActive();
    EXPECT_TRUE(saver.held());
    EXPECT_EQ(saver.activity, 1);
    EXPECT_EQ(presence.awakeUntil(), time.now + 60);
    // 50 s in, another report: 60 s from now, and a nudge only once 30 s have passed.
    time.advance(50);
    EXPECT_EQ(saver.activity, 2);  // renewed at the tick 30 s in
    presence.peerActive();
    EXPECT_EQ(presence.awakeUntil(), time.now + 60);
    EXPECT_EQ(saver.activity, 2);
    time.advance(59);
    EXPECT_TRUE(saver.held());
    // Released at the first tick after the span, at most 5 s late.
    time.advance(5);
    EXPECT_FALSE(saver.held());
    EXPECT_EQ(saver.releases, 1);
    EXPECT_FALSE(presence.awakeUntil());
}

TEST_F(PresenceRig, PeerActivityChangesNothingWithKeepAwakeOffOrWhileLocked) {
    presence.start();
    presence.setKeepAwake(false);
    presence.peerActive();
    EXPECT_FALSE(presence.awakeUntil());
    EXPECT_EQ(saver.hold_requests, 0);
    presence.setKeepAwake(true);
    saver.set_locked(true);
    presence.peerActive();
    EXPECT_FALSE(presence.awakeUntil());
    EXPECT_EQ(saver.hold_requests, 0);
}

TEST_F(PresenceRig, KeepAwakeOffALocalLockAndStopEachReleaseAtOnce) {
    const std::function<void()> ends[] = {
        [this] { presence.setKeepAwake(false); },
        [this] { saver.set_locked(true); },
        [this] { presence.stop(); },
    };
    for (const auto &end : ends) {
        presence.setKeepAwake(true);
        saver.set_locked(false);
        presence.start();
        presence.peerActive();
        ASSERT_TRUE(saver.held());
        end();
        EXPECT_FALSE(saver.held());
        EXPECT_FALSE(presence.awakeUntil());
        presence.stop();
    }
}

TEST_F(PresenceRig, ARefusedHoldIsAskedAgainAtTheNextTick) {
    saver.grant = false;
    presence.start();
    presence.peerActive();
    EXPECT_FALSE(saver.held());
    EXPECT_EQ(saver.activity, 1);  // the nudge still happens
    saver.grant = true;
    time.advance(5);
    EXPECT_TRUE(saver.held());
    EXPECT_EQ(saver.hold_requests, 2);
}

TEST_F(PresenceRig, ALocalLockLocksThePeersUnlessItAnswersTheirRequest) {
    struct Case {
        bool lock_sync;
        std::optional<double> requested_before;  // a peer's request this long before the lock
        int locked_peers;
    };
    for (const Case c : {Case{true, std::nullopt, 1}, Case{true, 4.9, 0}, Case{true, 5.0, 1},
                         Case{false, std::nullopt, 0}, Case{false, 1.0, 0}}) {
        Presence p{idle, saver, time.clock()};
        int locked = 0;
        p.lockPeers = [&] { ++locked; };
        p.lockSync = c.lock_sync;
        p.start();
        const int locks_before = saver.locks;
        if (c.requested_before) {
            p.lockRequested();
            EXPECT_EQ(saver.locks - locks_before, c.lock_sync ? 1 : 0);
            EXPECT_EQ(p.lockRequestedAt().has_value(), c.lock_sync);
            time.advance(*c.requested_before);
        }
        p.peerActive();
        saver.set_locked(true);
        EXPECT_TRUE(p.locked());
        EXPECT_FALSE(saver.held()) << "a locked screen does not stay awake";
        EXPECT_EQ(locked, c.locked_peers) << c.lock_sync << " " << c.requested_before.value_or(-1);
        // An unlock only clears the lock state.
        saver.set_locked(false);
        EXPECT_FALSE(p.locked());
        EXPECT_EQ(locked, c.locked_peers);
        p.stop();
    }
}

}  // namespace
