// The system services wired to a model on sim facilities and a fake core: settings reach
// them, the peers' activity and lock requests reach presence and its answers reach the
// core, the model's shutdown stops them, and a report made from a model full of names,
// addresses and ids carries none of them.
#include <gtest/gtest.h>

#include <QTest>

#include "http_standin.h"
#include "input_sim.h"
#include "model/store_keys.h"
#include "model_test.h"
#include "platform/cursor/sim_cursor.h"
#include "platform/event_post/sim_event_post.h"
#include "platform/event_tap/sim_event_tap.h"
#include "platform/fullscreen/sim_fullscreen.h"
#include "platform/hotkeys/sim_hotkeys.h"
#include "platform/idle/sim_idle.h"
#include "platform/screen_saver/sim_screen_saver.h"
#include "program/system_services.h"

using namespace model;

namespace {

struct ServicesRig : ModelTest {
    services_test::HttpStandIn server;
    platform::SimScreenSaver saver;
    input_test::ManualClock time;
    platform::SimIdleTime *idle = nullptr;
    platform::SimFullscreenWatch *front = nullptr;
    platform::SimEventTap *tap = nullptr;
    std::unique_ptr<input::InputSharing> sharing;
    std::unique_ptr<app::SystemServices> services;

    void SetUp() override {
        ModelTest::SetUp();
        input::InputSharing::Facilities f;
        auto t = std::make_unique<platform::SimEventTap>();
        tap = t.get();
        f.tap = std::move(t);
        f.poster = std::make_unique<platform::SimEventPoster>();
        auto c = std::make_unique<platform::SimCursor>();
        c->position = platform::Point{1919, 500};  // at the right edge
        f.cursor = std::move(c);
        f.monitor = std::make_unique<platform::SimMotionMonitor>();
        f.keys = std::make_unique<platform::SimHotkeys>();
        auto i = std::make_unique<platform::SimIdleTime>();
        auto w = std::make_unique<platform::SimFullscreenWatch>();
        idle = i.get(), front = w.get();
        idle->seconds = 300;
        f.idle = std::move(i);
        f.fullscreen = std::move(w);
        f.monitors = [] { return std::vector<platform::Rect>{{0, 0, 1920, 1080}}; };
        sharing = std::make_unique<input::InputSharing>(std::move(f), time.clock());
    }
    void TearDown() override {
        services.reset();
        model.reset();
        sharing.reset();
    }
    void make(const std::string &settings = "{}") {
        defaults.values.insert(keys::settings, QString::fromStdString(settings));
        model = std::make_unique<AppModel>(
            model_platform([] { return true; }, QStringLiteral("Dana's workstation"), sharing.get()));
        app::SystemServices::Facilities f;
        f.saver = &saver;
        f.clock = time.clock();
        f.diagnostics_endpoint = server.url(QStringLiteral("/v1/diagnostics"));
        f.update_feed = QString();
        f.about = system_services::diagnostics::About{"0.1.0", "1", "6.1", "x64"};
        services = app::start_system_services(*model, *sharing, defaults, std::move(f));
    }
};

TEST_F(ServicesRig, TheFullScreenMonitorRunsWhilePauseInFullscreenAndSharingAreOn) {
    make(R"({"pauseInFullscreen":true})");
    EXPECT_TRUE(front->watching());
    front->set(true);
    EXPECT_TRUE(sharing->bridge().fullscreenBlocked);
    change([](AppSettings &s) { s.sharing = false; });
    EXPECT_FALSE(front->watching());
    EXPECT_FALSE(sharing->bridge().fullscreenBlocked);
    change([](AppSettings &s) { s.sharing = true; });
    EXPECT_TRUE(sharing->bridge().fullscreenBlocked);
    change([](AppSettings &s) { s.pauseInFullscreen = false; });
    EXPECT_FALSE(sharing->bridge().fullscreenBlocked);
    // Another setting leaves the watch alone.
    const int starts = front->starts;
    change([](AppSettings &s) { s.pauseInFullscreen = true; });
    change([](AppSettings &s) { s.cornerGuard = false; });
    EXPECT_EQ(front->starts, starts + 1);
}

TEST_F(ServicesRig, PresenceTalksToThePeersThroughTheModel) {
    make(R"({"lockSync":true})");
    event(R"({"event":"started"})");
    // The local user active: reported to the core at the next tick.
    idle->seconds = 2;
    time.advance(5);
    EXPECT_EQ(count("report_user_activity"), 1);
    // A peer's user active: the display is kept awake.
    event(R"({"event":"peer_active","peer_id":"b"})");
    EXPECT_TRUE(saver.held());
    change([](AppSettings &s) { s.keepAwake = false; });
    EXPECT_FALSE(saver.held());
    // A peer locked: so does this computer, without locking the peers back.
    event(R"({"event":"lock_requested","peer_id":"b"})");
    EXPECT_EQ(saver.locks, 1);
    saver.set_locked(true);
    EXPECT_EQ(count("lock_peers"), 0);
    saver.set_locked(false);
    time.advance(5);
    saver.set_locked(true);
    EXPECT_EQ(count("lock_peers"), 1);
    // Lock sync off: a request changes nothing.
    change([](AppSettings &s) { s.lockSync = false; });
    event(R"({"event":"lock_requested","peer_id":"b"})");
    EXPECT_EQ(saver.locks, 1);
}

// The locker a peer's request brings up gets the keyboard: driving that peer ends first.
TEST_F(ServicesRig, APeersLockRequestEndsDrivingBeforeTheScreenLocks) {
    place_peer_b_at(1920);
    for (bool lock_sync : {false, true}) {
        SCOPED_TRACE(lock_sync ? "lock sync on" : "lock sync off");
        TearDown();
        SetUp();
        make(lock_sync ? R"({"lockSync":true})" : "{}");
        event(R"({"event":"connected","peer":{"id":"b","name":"B","address":"10.0.0.2","port":42421}})");
        for (int i = 0; i < 4 && !sharing->bridge().capturing(); ++i) {
            platform::TapEvent e;
            e.type = platform::event_type::mouse_moved;
            e.delta_x = 10;
            tap->feed(e);
            time.advance(0.05);
        }
        ASSERT_TRUE(sharing->bridge().capturing());
        event(R"({"event":"lock_requested","peer_id":"b"})");
        EXPECT_EQ(saver.locks, lock_sync ? 1 : 0);
        EXPECT_EQ(sharing->bridge().capturing(), !lock_sync);
        EXPECT_EQ(tap->capturing, !lock_sync);
        saver.locks = 0;
    }
}

TEST_F(ServicesRig, TheModelsShutdownStopsEveryService) {
    make(R"({"pauseInFullscreen":true,"diagnostics":true})");
    front->set(true);
    event(R"({"event":"peer_active","peer_id":"b"})");
    event(
        R"({"event":"connected","peer":{"id":"b","name":"B","address":"10.0.0.2","port":1,"platform":"linux"}})");
    ASSERT_TRUE(saver.held());
    model->shutdown();
    EXPECT_FALSE(saver.held());
    EXPECT_EQ(saver.settles, 1);
    EXPECT_FALSE(static_cast<bool>(saver.observer));
    EXPECT_FALSE(front->watching());
    EXPECT_FALSE(sharing->bridge().fullscreenBlocked);
    EXPECT_TRUE(defaults.values.contains(system_services::Diagnostics::pending_key));
    // Ticks after the end do nothing.
    idle->seconds = 0;
    time.advance(30);
    EXPECT_EQ(count("report_user_activity"), 0);
}

TEST_F(ServicesRig, AReportFromAModelFullOfNamesCarriesNoneOfThem) {
    const std::vector<std::string> secrets = {"Dana's workstation",
                                              "Dana",
                                              "Robin's laptop",
                                              "Robin",
                                              "10.77.3.4",
                                              "192.168.1.23",
                                              "fe80::1",
                                              "7d0c9f1e-3b53-4d3c-a1f2-0c1d2e3f4a5b",
                                              "5e1c0a52-8c8a-4a55-9b1e-0f6f7d5c2a10",
                                              "tax-return-2024.pdf",
                                              "holiday photos",
                                              std::string(64, 'c'),
                                              "could not reach Robin's laptop",
                                              "Robin-PC"};
    defaults.values.insert(keys::deviceID, QStringLiteral("5e1c0a52-8c8a-4a55-9b1e-0f6f7d5c2a10"));
    defaults.values.insert(
        keys::knownPeers,
        QStringLiteral(R"([{"id":"7d0c9f1e-3b53-4d3c-a1f2-0c1d2e3f4a5b","name":"Robin's laptop",)"
                       R"("address":"10.77.3.4","port":42421,"platform":"windows"}])"));
    make(R"({"diagnostics":true,"manualAddresses":["192.168.1.23","Robin-PC"]})");
    const std::string robin = "7d0c9f1e-3b53-4d3c-a1f2-0c1d2e3f4a5b";
    const std::string peer =
        R"({"id":")" + robin +
        R"(","name":"Robin's laptop","address":"10.77.3.4","port":42421,"platform":"windows",)"
        R"("fingerprint":")" +
        std::string(64, 'c') + R"("})";
    event(R"({"event":"started","device_id":"5e1c0a52-8c8a-4a55-9b1e-0f6f7d5c2a10"})");
    event(R"({"event":"peer_up","peer":)" + peer + "}");
    event(R"({"event":"connected","peer":)" + peer + "}");
    event(R"({"event":"input_latency","peer_id":")" + robin + R"(","samples":40,"ms":0.8,"worst_ms":2.5})");
    event(R"({"event":"link_quality","peer_id":")" + robin +
          R"(","sent_packets":900,"lost_packets":4,"round_trip_worst_ms":3,"paced":true})");
    event(
        R"({"event":"files_failed","peer_id":")" + robin +
        R"(","transfer":3,"reason_code":"files_gone","reason":"tax-return-2024.pdf is gone","name":"holiday photos"})");
    event(R"({"event":"error","reason_code":"peer_unavailable","message":"could not reach Robin's laptop",)"
          R"("peer_id":")" +
          robin + R"("})");
    event(R"({"event":"pairing_ended","peer_id":"Dana","reason_code":"pairing_declined"})");
    event(R"({"event":"disconnected","peer_id":")" + robin +
          R"(","reason_code":"heartbeat_timeout","reason":"Robin went quiet at 10.77.3.4"})");
    event(
        R"({"event":"manual_addresses","addresses":[{"address":"192.168.1.23","status":"found","peer_id":")" +
        robin + R"(","name":"Robin's laptop"}]})");

    bool ended = false;
    services->diagnostics().flush([&] { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    ASSERT_EQ(server.requests.size(), 1u);
    const std::string body = server.requests[0].body.toStdString();
    for (const std::string &secret : secrets) EXPECT_EQ(body.find(secret), std::string::npos) << secret;
    // The figures themselves are there, under the peer's platform.
    const auto report = nlohmann::json::parse(body);
    ASSERT_EQ(report["peers"].size(), 1u);
    EXPECT_EQ(report["peers"][0]["platform"], "windows");
    EXPECT_EQ(report["peers"][0]["sessions"], 1);
    EXPECT_EQ(report["peers"][0]["latency_samples"], 40);
    EXPECT_EQ(report["peers"][0]["sent_packets"], 900);
    EXPECT_EQ(report["reasons"].size(), 4u);
    EXPECT_EQ(
        report["reasons"][2],
        (nlohmann::json{
            {"code", "pairing_declined"}, {"count", 1}, {"event", "pairing_ended"}, {"peer", "unknown"}}));
}

}  // namespace
