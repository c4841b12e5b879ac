// The desktop session through D-Bus, on a private bus (dbus-run-session) that also plays
// the system bus, with a stand-in screen saver and a stand-in logind: each form of a lock
// and of a switch to another user's session and back reaches its handler and nothing else
// does; a session that is not the active one at start is told as a switch;
// without logind or a system bus the screen saver is still heard; after stop nothing is;
// the application turning active is an activation. Sleep waits on logind's delay lock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWindow>

#include "platform/session/desktop_session.h"
#include "platform/sleep_wake/logind_sleep_wake.h"
#include "standin_process.h"

namespace {

QDBusConnection private_system_bus() {
    return QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                         QStringLiteral("logind test bus"));
}

QDBusConnection no_system_bus() { return QDBusConnection(QStringLiteral("no system bus")); }

QStringList logged;
void keep_message(QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; }

struct SessionBus : ::testing::Test {
    StandInProcess saver{SCREEN_SAVER_STANDIN};
    std::unique_ptr<StandInProcess> logind = std::make_unique<StandInProcess>(LOGIND_STANDIN);
    int locked = 0;
    int resigned = 0;
    int activated = 0;
    int returned = 0;
    int shown = 0;

    void start(platform::DesktopSession &session) {
        session.start({[this] { ++locked; }, [this] { ++resigned; }, [this] { ++activated; },
                       [this] { ++returned; }, [this] { ++shown; }});
    }
    // Counts reached (and none beyond them a moment later).
    void settle(int want_locked, int want_resigned, const std::string &why, int want_returned = -1) {
        if (want_returned < 0) want_returned = returned;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return locked >= want_locked && resigned >= want_resigned && returned >= want_returned; },
            3000))
            << why;
        QTest::qWait(150);
        EXPECT_EQ(locked, want_locked) << why;
        EXPECT_EQ(resigned, want_resigned) << why;
        EXPECT_EQ(returned, want_returned) << why;
    }
};

TEST_F(SessionBus, EachFormOfALockOrAUserSwitchReachesItsHandlerAndNothingElseDoes) {
    platform::DesktopSession session{QDBusConnection::sessionBus(), &private_system_bus};
    start(session);
    const auto asked = logind->expect("get_session");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->value("id", ""), "auto");  // this program's own session
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.logindPath().isEmpty(); }));
    EXPECT_EQ(session.logindPath(), QStringLiteral("/org/freedesktop/login1/session/_32"));

    using Json = nlohmann::json;
    const auto set = [](const char *session, const char *property, bool value, bool invalidate = false) {
        return Json{{"cmd", "set"},
                    {"session", session},
                    {"property", property},
                    {"value", value},
                    {"invalidate", invalidate}};
    };
    struct Case {
        const char *name;
        StandInProcess *to;
        Json command;
        int locks;
        int switches;
        int returns = 0;
    };
    const Case cases[] = {
        {"screen saver on", &saver, {{"cmd", "active"}, {"value", true}}, 1, 0},
        {"screen saver off", &saver, {{"cmd", "active"}, {"value", false}}, 0, 0},
        {"logind's Lock", logind.get(), {{"cmd", "lock"}, {"session", "2"}}, 1, 0},
        {"LockedHint true", logind.get(), set("2", "LockedHint", true), 1, 0},
        {"LockedHint false", logind.get(), set("2", "LockedHint", false), 0, 0},
        {"LockedHint true, only named", logind.get(), set("2", "LockedHint", true, true), 1, 0},
        {"Active false", logind.get(), set("2", "Active", false), 0, 1},
        {"Active true", logind.get(), set("2", "Active", true), 0, 0, 1},
        {"Active true again", logind.get(), set("2", "Active", true), 0, 0},
        {"Active false, only named", logind.get(), set("2", "Active", false, true), 0, 1},
        {"another session's Lock", logind.get(), {{"cmd", "lock"}, {"session", "c3"}}, 0, 0},
        {"another session inactive", logind.get(), set("c3", "Active", false), 0, 0},
        {"another session locked", logind.get(), set("c3", "LockedHint", true), 0, 0},
    };
    for (const Case &c : cases) {
        const int want_locked = locked + c.locks;
        const int want_resigned = resigned + c.switches;
        const int want_returned = returned + c.returns;
        c.to->send(c.command);
        settle(want_locked, want_resigned, c.name, want_returned);
    }
    EXPECT_EQ(activated, 0);
    // A lock in place (the screen saver on, LockedHint), not a lock asked for.
    EXPECT_EQ(shown, 3);

    // Stopped: nothing more is told.
    session.stop();
    saver.send({{"cmd", "active"}, {"value", true}});
    logind->send({{"cmd", "lock"}, {"session", "2"}});
    logind->send(set("2", "Active", false));
    settle(locked, resigned, "stopped");
}

// Started behind another user's session (autostarted there): told as a switch at once, and
// the switch back when the session comes to the front.
TEST_F(SessionBus, ASessionNotInFrontAtStartIsASwitch) {
    logind->send({{"cmd", "set"}, {"session", "2"}, {"property", "Active"}, {"value", false}});
    platform::DesktopSession session{QDBusConnection::sessionBus(), &private_system_bus};
    start(session);
    settle(0, 1, "in the background at start");
    logind->send({{"cmd", "set"}, {"session", "2"}, {"property", "Active"}, {"value", true}});
    settle(0, 1, "in front", 1);
}

TEST_F(SessionBus, WithoutLogindOrASystemBusTheScreenSaverIsStillHeard) {
    logind.reset();
    for (auto system_bus : {&private_system_bus, &no_system_bus}) {
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keep_message);
        platform::DesktopSession session{QDBusConnection::sessionBus(), system_bus};
        start(session);
        platform::LogindSleepWake sleep_wake{system_bus};
        sleep_wake.start([](platform::SleepWake::Done done) { done(); }, [] {});
        QTest::qWait(300);
        qInstallMessageHandler(previous);
        EXPECT_TRUE(session.logindPath().isEmpty());
        EXPECT_EQ(logged.filter(QStringLiteral("are not seen")).size(), 1) << logged.join('\n').toStdString();
        // Sleep is not waited for, said once.
        EXPECT_EQ(logged.filter(QStringLiteral("sleep")).size(), 1) << logged.join('\n').toStdString();
        EXPECT_FALSE(sleep_wake.holdsLock());
        const int before = locked;
        saver.send({{"cmd", "active"}, {"value", true}});
        settle(before + 1, 0, "screen saver");
        saver.send({{"cmd", "active"}, {"value", false}});
        settle(before + 1, 0, "screen saver off");
    }
}

// logind's delay lock on sleep: held while awake, let go once the sleep work is done (not
// before), taken again on waking; the work of an earlier sleep that ends late lets go of
// nothing.
TEST_F(SessionBus, SleepWaitsOnTheDelayLockUntilItsWorkIsDone) {
    platform::LogindSleepWake sleep_wake{&private_system_bus};
    std::vector<platform::SleepWake::Done> work;
    int woke = 0;
    sleep_wake.start([&](platform::SleepWake::Done done) { work.push_back(std::move(done)); },
                     [&] { ++woke; });
    for (int sleep = 0; sleep < 2; ++sleep) {
        const auto lock = logind->expect("inhibit");
        ASSERT_TRUE(lock);
        EXPECT_EQ(std::make_pair(lock->value("what", ""), lock->value("mode", "")),
                  std::make_pair(std::string("sleep"), std::string("delay")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sleep_wake.holdsLock(); }, 3000));
        logind->send({{"cmd", "sleep"}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return work.size() == std::size_t(sleep) + 1; }, 3000));
        EXPECT_TRUE(sleep_wake.holdsLock());
        if (sleep > 0) {
            work[0]();  // the first sleep's, late
            EXPECT_TRUE(sleep_wake.holdsLock());
        }
        work.back()();
        EXPECT_FALSE(sleep_wake.holdsLock());
        ASSERT_TRUE(logind->expect("inhibit_released"));
        const auto slept = logind->expect("slept");
        ASSERT_TRUE(slept);
        EXPECT_EQ(slept->value("locks", 0), 1);
        EXPECT_FALSE(slept->value("waited_out", true));
        logind->send({{"cmd", "wake"}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return woke == sleep + 1; }, 3000));
    }
}

TEST_F(SessionBus, TheApplicationTurningActiveIsAnActivation) {
    platform::DesktopSession session{QDBusConnection::sessionBus(), &no_system_bus};
    start(session);
    QWindow window;
    window.resize(100, 100);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated >= 1; }, 3000));
    EXPECT_EQ(locked + resigned, 0);
}

}  // namespace
