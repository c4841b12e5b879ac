// Diagnostics: how core events become figures, what is stored between runs, the report's
// exact body, the upload loop's rhythm and its keep-or-drop rules (with an uploader the
// test answers, then against a local HTTP server), and what switching off forgets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include "bridge/events.h"
#include "http_standin.h"
#include "input_sim.h"
#include "platform/preferences/sim_preferences.h"
#include "system/diagnostics.h"

using system_services::Diagnostics;
namespace diag = system_services::diagnostics;

namespace {

bridge::CoreEventEnvelope event(const std::string &json) {
    auto e = bridge::decode_envelope(std::string_view(json));
    EXPECT_TRUE(e) << json;
    return e.value_or(bridge::CoreEventEnvelope{});
}

diag::Figures recorded(const std::vector<std::string> &events, std::optional<std::string> platform = {}) {
    diag::Figures f;
    for (const auto &e : events) diag::record(f, event(e), platform);
    return f;
}

const diag::About about{"0.1.0", "7", "6.1", "x64"};

TEST(DiagnosticsFigures, EventsFeedTheirCounters) {
    auto f = recorded({R"({"event":"input_latency","peer_id":"p","samples":4,"ms":2.5,"worst_ms":7})",
                       R"({"event":"input_latency","peer_id":"p","samples":2,"worst_ms":3})"},
                      "linux");
    ASSERT_EQ(f.peers.size(), 1u);
    EXPECT_EQ(f.peers[0].platform, "linux");
    EXPECT_EQ(f.peers[0].drivingSeconds, 2);
    EXPECT_EQ(f.peers[0].latencySamples, 6);
    EXPECT_EQ(f.peers[0].latencyMsSum, 10) << "an event without ms adds nothing to the sum";
    EXPECT_EQ(f.peers[0].latencyWorstMs, 7);

    f = recorded(
        {R"({"event":"link_quality","peer_id":"p","sent_packets":100,"lost_packets":3,"input_batches":9,)"
         R"("input_late":2,"input_worst_ms":12,"stale_repeats":1,"round_trip_worst_ms":4,"paced":true})",
         R"({"event":"link_quality","peer_id":"p","input_worst_ms":5,"paced":false})",
         R"({"event":"link_quality","peer_id":"p"})"});
    ASSERT_EQ(f.peers.size(), 1u);
    const diag::PeerFigures &p = f.peers[0];
    EXPECT_EQ(p.platform, "unknown");
    EXPECT_EQ(p.troubleSeconds, 3);
    EXPECT_EQ(p.sentPackets, 100);
    EXPECT_EQ(p.lostPackets, 3);
    EXPECT_EQ(p.inputBatches, 9);
    EXPECT_EQ(p.inputLate, 2);
    EXPECT_EQ(p.inputWorstMs, 12);
    EXPECT_EQ(p.staleRepeats, 1);
    EXPECT_EQ(p.roundTripWorstMs, 4);
    EXPECT_EQ(p.paced, 1);
}

TEST(DiagnosticsFigures, PlatformsComeFromTheEventThenTheKnownPeerAndOnlyAsFixedWords) {
    auto f = recorded(
        {R"({"event":"connected","peer":{"id":"a","name":"A","address":"10.0.0.1","port":1,"platform":"macos"}})",
         R"({"event":"connected","peer":{"id":"b","name":"B","address":"10.0.0.2","port":1,"platform":"macos"}})",
         R"({"event":"connected","peer":{"id":"c","name":"C","address":"10.0.0.3","port":1}})",
         R"({"event":"connected","peer":{"id":"d","name":"D","address":"x","port":1,"platform":"Dana's PC"}})"},
        "windows");
    // c has no platform of its own: the known peer's; d's own is no known word.
    ASSERT_EQ(f.peers.size(), 3u);
    EXPECT_EQ(f.peers[0].platform, "macos");
    EXPECT_EQ(f.peers[0].sessions, 2);
    EXPECT_EQ(f.peers[1].platform, "windows");
    EXPECT_EQ(f.peers[1].sessions, 1);
    EXPECT_EQ(f.peers[2].platform, "unknown");
    EXPECT_EQ(f.peers[2].sessions, 1);
    EXPECT_EQ(recorded({R"({"event":"connected","peer":{"id":"c","name":"C","address":"x","port":1}})"})
                  .peers[0]
                  .platform,
              "unknown");
}

TEST(DiagnosticsFigures, ReasonsOfCountedEventsAreCounted) {
    auto f = recorded({R"({"event":"disconnected","peer_id":"p"})",
                       R"({"event":"disconnected","peer_id":"q","reason_code":"heartbeat_timeout"})",
                       R"({"event":"disconnected","peer_id":"q","reason_code":"heartbeat_timeout"})",
                       R"({"event":"error","reason_code":"no_such_code_yet","message":"secret text"})",
                       R"({"event":"files_failed","peer_id":"p","reason_code":"cancelled"})",
                       R"({"event":"pairing_ended","peer_id":"p","reason_code":"pairing_timed_out"})",
                       R"({"event":"peer_up","peer":{"id":"p","name":"P","address":"x","port":1}})"},
                      "linux");
    EXPECT_TRUE(f.peers.empty());
    const std::vector<diag::ReasonCount> expected{
        {"disconnected", "other", "linux", 1},
        {"disconnected", "heartbeat_timeout", "linux", 2},
        {"error", "other", "", 1},
        {"files_failed", "cancelled", "linux", 1},
        {"pairing_ended", "pairing_timed_out", "linux", 1},
    };
    EXPECT_EQ(f.reasons, expected);
}

TEST(DiagnosticsFigures, MergingAddsCountsKeepsWorstAndAppendsNewEntries) {
    diag::Figures a = recorded({R"({"event":"input_latency","samples":1,"ms":1,"worst_ms":9})"}, "linux");
    a.count({"error", "other", "", 1});
    diag::Figures b = recorded({R"({"event":"input_latency","samples":2,"ms":1,"worst_ms":4})"}, "linux");
    diag::PeerFigures negative{"macos"};
    negative.latencyWorstMs = -3;
    b.peers.push_back(negative);
    b.count({"error", "other", "", 2});
    b.count({"disconnected", "other", "macos", 1});
    a.merge(b);
    ASSERT_EQ(a.peers.size(), 2u);
    EXPECT_EQ(a.peers[0].latencySamples, 3);
    EXPECT_EQ(a.peers[0].latencyWorstMs, 9);
    EXPECT_EQ(a.peers[1].platform, "macos");
    EXPECT_EQ(a.peers[1].latencyWorstMs, 0);
    EXPECT_EQ(a.reasons, (std::vector<diag::ReasonCount>{{"error", "other", "", 3},
                                                         {"disconnected", "other", "macos", 1}}));
}

TEST(DiagnosticsFigures, StoredFormRoundTripsAndRefusesAnythingButFigures) {
    diag::Figures f = recorded(
        {R"({"event":"connected","peer":{"id":"a","name":"A","address":"x","port":1,"platform":"linux"}})",
         R"({"event":"disconnected","peer_id":"a","reason_code":"peer_closed"})"});
    const nlohmann::json stored = diag::to_stored(f);
    EXPECT_EQ(diag::from_stored(stored), f);
    EXPECT_TRUE(stored["peers"][0].contains("drivingSeconds"));
    const auto edited = [&](auto change) {
        nlohmann::json j = stored;
        change(j);
        return diag::from_stored(j);
    };
    EXPECT_FALSE(edited([](auto &j) { j["peers"][0].erase("paced"); }));
    EXPECT_FALSE(edited([](auto &j) { j["peers"][0]["platform"] = "Dana's laptop"; }));
    EXPECT_FALSE(edited([](auto &j) { j["reasons"][0]["peer"] = "10.0.0.7"; }));
    EXPECT_FALSE(edited([](auto &j) { j["reasons"][0]["code"] = "my secret"; }));
    EXPECT_FALSE(edited([](auto &j) { j["reasons"][0]["event"] = "peer_up"; }));
    EXPECT_FALSE(edited([](auto &j) { j["reasons"][0]["count"] = "1"; }));
    EXPECT_FALSE(diag::from_stored(nlohmann::json::array()));
}

TEST(DiagnosticsReport, BodyIsCompactJsonWithSortedSnakeCaseKeys) {
    diag::Figures f =
        recorded({R"({"event":"input_latency","peer_id":"p","samples":3,"ms":2.5,"worst_ms":7})",
                  R"({"event":"disconnected","peer_id":"p","reason_code":"heartbeat_timeout"})"},
                 "linux");
    const auto body = diag::encode(diag::make_report(f, "0b9f3c36-5c1e-4a0e-9d47-2f4b8f1e6a10", about));
    ASSERT_TRUE(body);
    EXPECT_EQ(
        *body,
        R"({"app":"0.1.0","arch":"x64","build":"7","install":"0b9f3c36-5c1e-4a0e-9d47-2f4b8f1e6a10","os":"6.1",)"
        R"("peers":[{"driving_seconds":1,"input_batches":0,"input_late":0,"input_worst_ms":0,)"
        R"("latency_ms_sum":7.5,"latency_samples":3,"latency_worst_ms":7,"lost_packets":0,"paced":0,)"
        R"("platform":"linux","round_trip_worst_ms":0,"sent_packets":0,"sessions":0,"stale_repeats":0,)"
        R"("trouble_seconds":0}],"platform":"linux","reasons":[{"code":"heartbeat_timeout","count":1,)"
        R"("event":"disconnected","peer":"linux"}],"version":1})");
    f.peers[0].latencyMsSum = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(diag::encode(diag::make_report(f, "x", about)));
}

TEST(DiagnosticsReport, ThisSystemIsDescribedInFixedWords) {
    const diag::About a = diag::About::this_system();
    EXPECT_EQ(a.app, "0.1.0");
    EXPECT_FALSE(a.build.empty());
    EXPECT_TRUE(QString::fromStdString(a.os).contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$"))))
        << a.os;
    EXPECT_FALSE(a.arch.empty());
}

// An uploader the test answers by hand.
struct LoopRig : ::testing::Test {
    input_test::ManualClock time;
    platform::SimPreferences defaults;
    std::vector<std::pair<Diagnostics::Report, std::function<void(bool)>>> sent;
    std::unique_ptr<Diagnostics> diagnostics;

    void make(bool with_uploader = true) {
        Diagnostics::Send send;
        if (with_uploader)
            send = [this](const Diagnostics::Report &r, std::function<void(bool)> done) {
                sent.emplace_back(r, std::move(done));
            };
        diagnostics = std::make_unique<Diagnostics>(defaults, std::move(send), about, time.clock());
    }
    void connected(const std::string &platform = "linux") {
        diagnostics->record(
            event(R"({"event":"connected","peer":{"id":"a","name":"A","address":"x","port":1,"platform":")" +
                  platform + R"("}})"),
            std::nullopt);
    }
    double sessions() const {
        return diagnostics->figures().peers.empty() ? 0 : diagnostics->figures().peers[0].sessions;
    }
};

TEST_F(LoopRig, UploadsAMinuteAfterSwitchingOnThenHourlyFromTheEndOfEachAttempt) {
    make();
    connected();
    EXPECT_TRUE(diagnostics->figures().empty()) << "nothing is counted while off";
    diagnostics->setEnabled(true);
    diagnostics->setEnabled(true);  // one loop
    connected();
    time.advance(59.9);
    EXPECT_TRUE(sent.empty());
    time.advance(0.1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(diagnostics->figures().empty()) << "taken out while the upload runs";
    // The answer takes 10 s; the next attempt is an hour after it.
    time.advance(10);
    sent[0].second(true);
    EXPECT_TRUE(diagnostics->figures().empty());
    time.advance(3599);
    EXPECT_EQ(sent.size(), 1u);
    // With empty figures no request is made, but the rhythm goes on.
    time.advance(1);
    EXPECT_EQ(sent.size(), 1u);
    connected();
    time.advance(3600);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(LoopRig, KeptFiguresAreMergedBeforeWhatCameMeanwhileAndDroppedOnceSwitchedOff) {
    make();
    diagnostics->setEnabled(true);
    connected("macos");
    diagnostics->flush();
    ASSERT_EQ(sent.size(), 1u);
    connected("linux");
    sent[0].second(false);  // keep
    ASSERT_EQ(diagnostics->figures().peers.size(), 2u);
    EXPECT_EQ(diagnostics->figures().peers[0].platform, "macos");
    EXPECT_EQ(diagnostics->figures().peers[1].platform, "linux");

    // Switched off during an upload that then fails: the figures are gone for good, also
    // when switched on again before the answer.
    diagnostics->flush();
    ASSERT_EQ(sent.size(), 2u);
    diagnostics->setEnabled(false);
    diagnostics->setEnabled(true);
    sent[1].second(false);
    EXPECT_TRUE(diagnostics->figures().empty());
}

TEST_F(LoopRig, SwitchingOffForgetsFiguresPendingFiguresAndTheInstallId) {
    make();
    diagnostics->setEnabled(true);
    connected();
    const auto first = diagnostics->report(diagnostics->figures()).install;
    EXPECT_EQ(defaults.values.value(Diagnostics::install_key).toString().toStdString(), first);
    EXPECT_EQ(diagnostics->report({}).install, first) << "the same id next time";
    diagnostics->save();
    EXPECT_TRUE(defaults.values.contains(Diagnostics::pending_key));
    diagnostics->setEnabled(false);
    EXPECT_TRUE(diagnostics->figures().empty());
    EXPECT_FALSE(defaults.values.contains(Diagnostics::pending_key));
    EXPECT_FALSE(defaults.values.contains(Diagnostics::install_key));
    time.advance(7200);
    EXPECT_TRUE(sent.empty()) << "consent off sends nothing";
    diagnostics->setEnabled(true);
    EXPECT_NE(diagnostics->report({}).install, first);
}

TEST_F(LoopRig, UnsentFiguresSurviveARestartOnlyWhileOn) {
    make();
    diagnostics->setEnabled(true);
    connected();
    connected();
    diagnostics->save();
    const int writes = defaults.writes;
    make();  // the next run
    EXPECT_EQ(sessions(), 2);
    EXPECT_FALSE(defaults.values.contains(Diagnostics::pending_key));
    diagnostics->save();  // off at launch: neither stored nor removed
    EXPECT_EQ(defaults.writes, writes + 1);
    // An empty save stores nothing; a blob that does not decode is dropped.
    diagnostics->setEnabled(true);
    diagnostics->setEnabled(false);
    diagnostics->setEnabled(true);
    const int before = defaults.writes;
    diagnostics->save();
    EXPECT_EQ(defaults.writes, before);
    defaults.values.insert(Diagnostics::pending_key,
                           QStringLiteral("{\"peers\":[{\"platform\":\"linux\"}]}"));
    make();
    EXPECT_TRUE(diagnostics->figures().empty());
    EXPECT_FALSE(defaults.values.contains(Diagnostics::pending_key));
}

TEST_F(LoopRig, WithoutAnUploaderTheLoopNeverStarts) {
    make(false);
    diagnostics->setEnabled(true);
    connected();
    EXPECT_FALSE(diagnostics->uploading());
    time.advance(3 * 3600);
    diagnostics->flush();
    EXPECT_EQ(sessions(), 1) << "nothing taken out";
    EXPECT_FALSE(defaults.values.contains(Diagnostics::install_key)) << "no report was made";
}

// The real uploader against a local HTTP server.
struct UploadRig : ::testing::Test {
    services_test::HttpStandIn server;
    platform::SimPreferences defaults;
    input_test::ManualClock time;
    std::unique_ptr<diag::Uploader> uploader;
    std::unique_ptr<Diagnostics> diagnostics;

    void make(int timeout_ms = diag::Uploader::timeout_ms) {
        uploader =
            std::make_unique<diag::Uploader>(QUrl(server.url(QStringLiteral("/v1/diagnostics"))), timeout_ms);
        diagnostics = std::make_unique<Diagnostics>(
            defaults,
            [this](const Diagnostics::Report &r, std::function<void(bool)> done) {
                uploader->post(r, std::move(done));
            },
            about, time.clock());
        diagnostics->setEnabled(true);
        diagnostics->record(event(R"({"event":"disconnected","peer_id":"a","reason_code":"peer_closed"})"),
                            "linux");
    }
    // One attempt, to its end.
    void attempt() {
        bool ended = false;
        diagnostics->flush([&] { ended = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    }
};

TEST_F(UploadRig, TheBodyIsTheReportAndA2xxDropsTheFigures) {
    make();
    server.status = 204;
    attempt();
    ASSERT_EQ(server.requests.size(), 1u);
    const auto &r = server.requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/diagnostics");
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    const std::string install = defaults.values.value(Diagnostics::install_key).toString().toStdString();
    EXPECT_EQ(r.body.toStdString(),
              R"({"app":"0.1.0","arch":"x64","build":"7","install":")" + install +
                  R"(","os":"6.1","peers":[],"platform":"linux","reasons":[{"code":"peer_closed","count":1,)"
                  R"("event":"disconnected","peer":"linux"}],"version":1})");
    EXPECT_TRUE(diagnostics->figures().empty());
}

TEST_F(UploadRig, ClientErrorsDropServerErrorsAndTimeOutsKeep) {
    struct Case {
        int status;
        bool answer;
        bool kept;
    };
    for (const Case c : {Case{404, true, false}, Case{400, true, false}, Case{503, true, true},
                         Case{500, true, true}, Case{200, false, true}}) {
        server.status = c.status;
        server.answer = c.answer;
        make(c.answer ? diag::Uploader::timeout_ms : 300);
        attempt();
        EXPECT_EQ(!diagnostics->figures().empty(), c.kept) << c.status << " answered " << c.answer;
    }
}

TEST_F(UploadRig, ConsentOffSendsNothingAndForgetsWhatWasPending) {
    make();
    diagnostics->save();
    diagnostics->setEnabled(false);
    attempt();
    time.advance(7200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests.empty());
    EXPECT_FALSE(defaults.values.contains(Diagnostics::pending_key));
}

}  // namespace
