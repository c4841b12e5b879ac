// Presence through the real D-Bus screen saver backend, on a private session bus
// (dbus-run-session) with a stand-in screen saver: a peer's activity takes an inhibit
// and the end of the span, keep-awake off, a lock here and stopping each give it back;
// locking goes to the screen saver; without one, presence says so once and does nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <nlohmann/json.hpp>

#include "input_sim.h"
#include "platform/idle/sim_idle.h"
#include "platform/screen_saver/dbus_screen_saver.h"
#include "standin_process.h"
#include "system/presence.h"

using system_services::Presence;

namespace {

// The stand-in screen saver, a program of its own on the test's bus.
class StandIn : public StandInProcess {
public:
    StandIn() : StandInProcess(SCREEN_SAVER_STANDIN) {}
    void set_active(bool active) { send({{"cmd", "active"}, {"value", active}}); }
};

QDBusConnection no_system_bus() { return QDBusConnection(QStringLiteral("no system bus")); }

struct PresenceBus : ::testing::Test {
    input_test::ManualClock time;
    platform::SimIdleTime idle;
    std::unique_ptr<StandIn> standin = std::make_unique<StandIn>();
    platform::DBusScreenSaver saver{QDBusConnection::sessionBus(), &no_system_bus};
    Presence presence{idle, saver, time.clock()};
    int lock_peers = 0;

    void SetUp() override {
        idle.seconds = 300;
        presence.lockPeers = [this] { ++lock_peers; };
        presence.start();
    }
    // A peer's activity until the stand-in grants an inhibit; its cookie.
    std::uint32_t held() {
        presence.peerActive();
        auto inhibit = standin->expect("inhibit");
        EXPECT_TRUE(inhibit);
        EXPECT_TRUE(QTest::qWaitFor([&] { return saver.held(); }));
        return inhibit ? inhibit->value("cookie", 0u) : 0;
    }
    void released(std::uint32_t cookie, const char *why) {
        auto un = standin->expect("uninhibit");
        ASSERT_TRUE(un) << why;
        EXPECT_EQ(un->value("cookie", 0u), cookie) << why;
        EXPECT_FALSE(saver.held()) << why;
    }
};

TEST_F(PresenceBus, APeersActivityHoldsTheDisplayUntilTheSpanEndsKeepAwakeGoesOffOrTheScreenLocks) {
    std::uint32_t cookie = held();
    EXPECT_TRUE(standin->expect("activity")) << "declared as user activity";
    time.advance(59);
    EXPECT_TRUE(standin->quiet("uninhibit", 200));
    time.advance(6);
    released(cookie, "span over");

    cookie = held();
    presence.setKeepAwake(false);
    released(cookie, "keep awake off");
    presence.setKeepAwake(true);

    cookie = held();
    standin->set_active(true);  // the screen locked here
    released(cookie, "locked here");
    EXPECT_TRUE(QTest::qWaitFor([&] { return presence.locked(); }));
    presence.peerActive();
    EXPECT_TRUE(standin->quiet("inhibit", 300)) << "a locked screen is not kept awake";
    standin->set_active(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !presence.locked(); }));

    cookie = held();
    presence.stop();
    saver.settle();
    released(cookie, "stopped");
}

TEST_F(PresenceBus, AGrantThatArrivesAfterTheReleaseIsGivenBackBeforeTheProgramEnds) {
    saver.hold();
    saver.release();
    saver.settle();  // as at the end of the program: nothing runs the event loop afterwards
    const auto inhibit = standin->next(3000, false);
    ASSERT_TRUE(inhibit);
    EXPECT_EQ(inhibit->value("event", ""), "inhibit");
    const auto un = standin->next(3000, false);
    ASSERT_TRUE(un);
    EXPECT_EQ(un->value("event", ""), "uninhibit");
    EXPECT_EQ(un->value("cookie", 0u), inhibit->value("cookie", 1u));
    EXPECT_FALSE(saver.held());
}

TEST_F(PresenceBus, APeersLockRequestLocksHereAndIsNotEchoed) {
    presence.lockSync = true;
    presence.lockRequested();
    ASSERT_TRUE(standin->expect("lock"));
    // The stand-in, like a real locker, now reports the screen locked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presence.locked(); }));
    EXPECT_EQ(lock_peers, 0);
    // A later lock of this screen is passed on.
    standin->set_active(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presence.locked(); }));
    time.advance(5);
    standin->set_active(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock_peers == 1; }));
}

QStringList logged;
void keep_message(QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; }

TEST_F(PresenceBus, WithoutAScreenSaverPresenceSaysSoOnceAndDoesNothing) {
    standin.reset();
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keep_message);
    for (int i = 0; i < 3; ++i) {
        presence.peerActive();
        QTest::qWait(100);
        time.advance(5);
    }
    EXPECT_FALSE(saver.held());
    presence.lockSync = true;
    presence.lockRequested();
    QTest::qWait(200);
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged.filter(QStringLiteral("no screen saver service")).size(), 1)
        << logged.join('\n').toStdString();
    EXPECT_EQ(logged.filter(QStringLiteral("cannot lock the screen")).size(), 1)
        << logged.join('\n').toStdString();
}

}  // namespace
