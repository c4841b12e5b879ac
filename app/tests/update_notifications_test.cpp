// Runs on a private session bus (dbus-run-session) with the stand-in notification service
// (a program of its own) and a local HTTP server as the update feed: what the automatic
// checks find reaches the desktop as one notification per new version, and its action
// opens that version's download page; a tagged notification leaves nothing shown behind.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTest>

#include "http_standin.h"
#include "input_sim.h"
#include "mavrole_test/skip_or_fail.h"
#include "platform/notifications/dbus_notifications.h"
#include "platform/preferences/sim_preferences.h"
#include "standin_process.h"
#include "system/update_notifications.h"
#include "system/updater.h"

using system_services::UpdateNotifications;
using system_services::Updater;

namespace {

QByteArray feed(const QByteArray &version) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:mv="https://example.org/xml-namespaces/mavrole"><channel><title>Mavrole</title>)"
           "<item><title>Mavrole " +
           version + "</title><mv:shortVersionString>" + version +
           "</mv:shortVersionString><link>https://example.org/" + version + "</link></item></channel></rss>";
}

struct UpdateNotices : ::testing::Test {
    services_test::HttpStandIn server;
    platform::SimPreferences defaults;
    input_test::ManualClock time;
    std::vector<QUrl> opened;
    std::unique_ptr<StandInProcess> standin;
    std::unique_ptr<platform::DBusNotifications> desktop;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<UpdateNotifications> notices;

    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            SKIP_OR_FAIL() << "no session bus: run under dbus-run-session (package dbus)";
        standin = std::make_unique<StandInProcess>(NOTIFICATION_STANDIN);
        defaults.values.insert(Updater::automatic_key, true);
        start();
    }
    // The program starts (again): its updater, with automatic checks on, and the notices.
    void start() {
        notices.reset();
        updater.reset();
        desktop = std::make_unique<platform::DBusNotifications>();
        Updater::Options o;
        o.built_in_feed = server.url(QStringLiteral("/linux/appcast-x64.xml"));
        o.version = QStringLiteral("0.1.0");
        o.clock = time.clock();
        o.open_url = [this](const QUrl &url) { opened.push_back(url); };
        updater = std::make_unique<Updater>(true, defaults, std::move(o));
        notices = std::make_unique<UpdateNotifications>(*updater, *desktop, defaults);
    }
    // Moves the clock on until the next check has read the feed.
    void checked_after(double seconds) {
        const auto asked = server.requests.size();
        time.advance(seconds);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return server.requests.size() == asked + 1 && updater->state() != Updater::State::checking;
        }));
    }
};

TEST_F(UpdateNotices, EachNewVersionIsAnnouncedOnceAndItsActionOpensTheDownloadPage) {
    server.body = feed("0.2");
    checked_after(Updater::first_check);
    const auto posted = standin->expect("notify");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->value("summary", ""), "Mavrole 0.2 is available");
    EXPECT_EQ(posted->value("body", ""), "This computer has version 0.1.0.");
    EXPECT_EQ(posted->at("actions"), (StandInProcess::Json{"default", "Open Download Page"}));

    // The next day's check finds the same version: nothing new to tell.
    checked_after(Updater::check_every);
    EXPECT_TRUE(standin->quiet("notify", 500));

    // The action opens the announced version's page, and only then.
    EXPECT_TRUE(opened.empty());
    standin->send({{"cmd", "click"}, {"id", posted->value("id", 0u)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/0.2"))}));

    // A newer one still is announced in turn; a restart does not announce it again.
    server.body = feed("0.3");
    checked_after(Updater::check_every);
    const auto next = standin->expect("notify");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value("summary", ""), "Mavrole 0.3 is available");
    start();
    checked_after(Updater::first_check);
    EXPECT_TRUE(standin->quiet("notify", 500));
}

TEST_F(UpdateNotices, AVersionTheUserAlreadySawInTheSettingsIsNotAnnounced) {
    server.body = feed("0.4");
    updater->checkForUpdates();  // asked for in the settings window, which shows the result
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->state() == Updater::State::newer; }));
    EXPECT_TRUE(standin->quiet("notify", 500));
    checked_after(Updater::first_check);
    EXPECT_TRUE(standin->quiet("notify", 500));
}

// A notification that tells of a state is tagged: taken back, it is closed, also when the
// service answers only after it was taken back; posted again before the service answered,
// the earlier one is closed. Nothing it showed is left behind.
TEST(TaggedNotifications, NothingShownIsLeftBehind) {
    if (!QDBusConnection::sessionBus().isConnected())
        SKIP_OR_FAIL() << "no session bus: run under dbus-run-session (package dbus)";
    StandInProcess standin(NOTIFICATION_STANDIN);
    platform::DBusNotifications desktop;
    desktop.start();
    platform::Notification n;
    n.title = QStringLiteral("Mavrole cannot connect to other devices");
    n.tag = QStringLiteral("port-taken");
    const auto closed = [&](std::uint64_t id) {
        const auto line = standin.expect("close", 5000);
        return line && line->value("id", std::uint64_t(0)) == id;
    };
    // Posted and taken back in one turn: closed once the service has answered.
    desktop.post(n);
    desktop.withdraw(n.tag);
    const auto first = standin.expect("notify");
    ASSERT_TRUE(first);
    EXPECT_TRUE(closed(first->value("id", std::uint64_t(0))));
    // Posted twice in one turn (the service shows two): the earlier one goes, and the later
    // one once taken back.
    desktop.post(n);
    n.body = QStringLiteral("now another program");
    desktop.post(n);
    const auto second = standin.expect("notify");
    const auto third = standin.expect("notify");
    ASSERT_TRUE(second && third);
    EXPECT_TRUE(closed(second->value("id", std::uint64_t(0))));
    desktop.withdraw(n.tag);
    EXPECT_TRUE(closed(third->value("id", std::uint64_t(0))));
    EXPECT_TRUE(standin.quiet("close", 300));
}

}  // namespace
