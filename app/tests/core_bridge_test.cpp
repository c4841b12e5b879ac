#include "bridge/core_bridge.h"
#include "fake_core.h"
#include "mavrole_test/blocked.h"
#include "mavrole_test/eventually.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>

using namespace bridge;
using arrangement::Offset;
using arrangement::Side;
using nlohmann::json;

namespace {

void drain() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

CoreStartArguments sample_arguments() {
    CoreStartArguments a;
    a.device_id = "dev-1";
    a.device_name = "Desk";
    a.displays = {{0, 0, 1920, 1080, 1}};
    a.placements = {{"p", Offset{1920, 0}, 5}, {"q", std::nullopt, 6}};
    a.trusted_peers = {{"p", std::string(64, 'a')}};
    a.require_pairing = false;
    a.modifier_map = {{"super", "control"}, {"control", "super"}, {"alt", "alt"}};
    a.manual_addresses = {"10.0.0.9", "desk.local"};
    a.unpaired_peers = {"u"};
    return a;
}

std::vector<fake_core::Call> calls_named(const std::string &name) {
    std::vector<fake_core::Call> out;
    for (const auto &c : fake_core::calls())
        if (c.function == name) out.push_back(c);
    return out;
}

class CoreBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_DOWNLOAD_DIR", (home.path() + "/dl").toUtf8());
        fake_core::reset();
    }
    void TearDown() override { EXPECT_EQ(fake_core::state().live_cores.load(), 0); }

    QTemporaryDir home;
};

}  // namespace

TEST_F(CoreBridgeTest, ConfigurationDocument) {
    CoreBridge bridge(fake_core::api());
    ASSERT_TRUE(bridge.start(sample_arguments()));
    const json config = json::parse(*fake_core::state().last_config);
    EXPECT_EQ(config.size(), 18u);
    EXPECT_EQ(config["device_id"], "dev-1");
    EXPECT_EQ(config["device_name"], "Desk");
    EXPECT_EQ(config["platform"], "linux");
    EXPECT_EQ(config["control_port"], 42421);
    EXPECT_EQ(config["discovery_port"], 42420);
    EXPECT_EQ(config["displays"],
              json::parse(R"([{"x":0.0,"y":0.0,"width":1920.0,"height":1080.0,"scale":1.0}])"));
    EXPECT_EQ(config["placements"],
              json::parse(R"([{"peer_id":"p","offset":{"x":1920.0,"y":0.0},"updated_ms":5},
                              {"peer_id":"q","updated_ms":6}])"));
    EXPECT_EQ(config["clipboard"], true);
    EXPECT_EQ(config["files"], true);
    EXPECT_EQ(config["max_auto_receive_bytes"], 0);
    EXPECT_EQ(config["on_demand_files"], true);
    EXPECT_EQ(config["download_directory"], CoreBridge::download_directory().toStdString());
    EXPECT_EQ(config["identity_path"], (home.path() + "/data/mavrole/identity.pem").toStdString());
    EXPECT_EQ(config["trusted_peers"],
              json::parse(R"([{"peer_id":"p","fingerprint":")" + std::string(64, 'a') + R"("}])"));
    EXPECT_EQ(config["require_pairing"], false);
    EXPECT_EQ(config["modifier_map"], sample_arguments().modifier_map);
    EXPECT_EQ(config["manual_addresses"], json::parse(R"(["10.0.0.9","desk.local"])"));
    EXPECT_EQ(config["unpaired_peers"], json::parse(R"(["u"])"));
    EXPECT_FALSE(config.contains("capabilities"));
    EXPECT_FALSE(config.contains("auto_connect"));
    // The identity's folder exists and only its owner may enter it.
    const QFileInfo folder(home.path() + "/data/mavrole");
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());
    bridge.stop();
}

TEST_F(CoreBridgeTest, StartRefusals) {
    struct Case {
        const char *name;
        std::int32_t abi;
        bool refuse_create;
        bool bad_display;
        bool creates;
    };
    const Case cases[] = {
        {"interface 10", 10, false, false, false},
        {"interface 12", 12, false, false, false},
        {"display not finite", 11, false, true, false},
        {"core refuses the configuration", 11, true, false, true},
    };
    for (const auto &c : cases) {
        fake_core::reset();
        fake_core::state().abi = c.abi;
        fake_core::state().refuse_create = c.refuse_create;
        CoreBridge bridge(fake_core::api());
        auto arguments = sample_arguments();
        if (c.bad_display) arguments.displays[0].width = NAN;
        EXPECT_FALSE(bridge.start(arguments)) << c.name;
        EXPECT_FALSE(bridge.running()) << c.name;
        EXPECT_EQ(bridge.leases(), nullptr) << c.name;
        EXPECT_EQ(calls_named("create").size(), c.creates ? 1u : 0u) << c.name;
        EXPECT_FALSE(bridge.connect_to("p")) << c.name;
    }
}

TEST_F(CoreBridgeTest, SecondStartCreatesNothing) {
    CoreBridge bridge(fake_core::api());
    ASSERT_TRUE(bridge.start(sample_arguments()));
    ASSERT_TRUE(bridge.start(sample_arguments()));
    EXPECT_EQ(calls_named("create").size(), 1u);
    bridge.stop();
    EXPECT_EQ(fake_core::call_names(),
              (std::vector<std::string>{"create", "revoke_file_streams", "destroy"}));
    // A restart builds everything anew.
    ASSERT_TRUE(bridge.start(sample_arguments()));
    EXPECT_EQ(calls_named("create").size(), 2u);
}

TEST_F(CoreBridgeTest, StoppedBridgeCallsNothing) {
    CoreBridge bridge(fake_core::api());
    bridge.stop();
    EXPECT_EQ(bridge.clipboard_generation(), 1);
    EXPECT_FALSE(bridge.connect_to("p"));
    EXPECT_FALSE(bridge.set_input_target("p"));
    EXPECT_FALSE(bridge.send_input(QxInputEvent{}));
    bridge.disconnect_peer("p");
    bridge.place_beside("p", Side::left);
    bridge.set_clipboard({{"text/plain", "x"}});
    bridge.lock_peers();
    EXPECT_EQ(bridge.clipboard_generation(), 1);
    EXPECT_TRUE(fake_core::calls().empty());
}

TEST_F(CoreBridgeTest, CommandsReachTheCore) {
    CoreBridge bridge(fake_core::api());
    ASSERT_TRUE(bridge.start(sample_arguments()));
    fake_core::reset();
    fake_core::state().answer = false;
    EXPECT_FALSE(bridge.connect_to("p"));  // the core's refusal is passed on
    fake_core::state().answer = true;
    EXPECT_TRUE(bridge.set_input_target("p"));
    QxInputEvent event{};
    event.sequence = 77;
    EXPECT_TRUE(bridge.send_input(event));
    bridge.disconnect_peer("p");
    bridge.reset_input();
    bridge.set_local_displays({{0, 0, 10, 10, 2}});
    bridge.set_local_displays({{0, 0, INFINITY, 10, 2}});  // cannot be written: nothing sent
    bridge.place_beside("p", Side::top);
    bridge.place_beside("p", std::nullopt);
    bridge.place_at("p", Offset{-3.5, 4});
    bridge.place_at("p", Offset{NAN, 4});
    bridge.place_at("p", std::nullopt);
    bridge.set_modifier_map({{"super", "none"}});
    bridge.set_manual_addresses({"a"});
    bridge.accept_pairing("p");
    bridge.reject_pairing("q");
    bridge.unpair("r");
    bridge.set_remote_control_allowed(true);
    bridge.set_require_pairing(true);
    bridge.set_pointer_locked(true);
    bridge.accept_files(4294967295u);
    bridge.cancel_files(3);
    bridge.revoke_file_streams();
    bridge.report_user_activity();
    bridge.lock_peers();
    bridge.network_changed();
    bridge.system_will_sleep();

    std::vector<std::string> seen;
    for (const auto &c : fake_core::calls())
        seen.push_back(c.function + ":" + c.text + (c.flag ? ":on" : "") +
                       (c.number ? ":" + std::to_string(c.number) : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "connect:p",
                        "set_input_target:p",
                        "send_input::77",
                        "disconnect_peer:p",
                        "reset_input:",
                        R"(set_local_displays:[{"height":10.0,"scale":2.0,"width":10.0,"x":0.0,"y":0.0}])",
                        "place_beside:p|top",
                        "set_placement:p|<null>",
                        R"(set_placement:p|{"x":-3.5,"y":4.0})",
                        "set_placement:p|<null>",
                        "set_placement:p|<null>",
                        R"(set_modifier_map:{"super":"none"})",
                        R"(set_manual_addresses:["a"])",
                        "accept_pairing:p",
                        "reject_pairing:q",
                        "unpair:r",
                        "set_remote_control_allowed::on",
                        "set_require_pairing::on",
                        "set_pointer_locked::on",
                        "accept_files::4294967295",
                        "cancel_files::3",
                        "revoke_file_streams:",
                        "report_user_activity:",
                        "lock_peers:",
                        "network_changed:",
                        "system_will_sleep:",
                    }));
    bridge.stop();
}

TEST_F(CoreBridgeTest, OnlyTheNewestClipboardIsSent) {
    CoreBridge bridge(fake_core::api());
    ASSERT_TRUE(bridge.start(sample_arguments()));
    bridge.set_clipboard({{"text/plain", "first"}});
    bridge.set_clipboard({{"text/plain", "second"}, {"image/png", QByteArray("\x89PNG", 4)}});
    CoreBridge::wait_for_clipboard_queue();
    drain();
    // The queue may have taken "first" before "second" came (a busy machine); either way
    // nothing comes after the newest and nothing is sent twice.
    auto sent = calls_named("set_clipboard");
    ASSERT_GE(sent.size(), 1u);
    ASSERT_LE(sent.size(), 2u);
    if (sent.size() == 2) {
        EXPECT_EQ(json::parse(sent[0].text)["formats"][0]["data"], "Zmlyc3Q=");
    }
    EXPECT_EQ(
        json::parse(sent.back().text),
        json::parse(
            R"({"formats":[{"mime":"text/plain","data":"c2Vjb25k"},{"mime":"image/png","data":"iVBORw=="}]})"));
    // A request made before a stop reaches at most the core it was made for (when the
    // queue took it before the stop), never one started meanwhile: after the restart
    // nothing is handed over until the next copy.
    bridge.set_clipboard({{"text/plain", "stale"}});
    bridge.stop();
    const std::size_t before_stop = calls_named("set_clipboard").size();
    ASSERT_TRUE(bridge.start(sample_arguments()));
    CoreBridge::wait_for_clipboard_queue();
    drain();
    EXPECT_EQ(calls_named("set_clipboard").size(), before_stop);

    bridge.set_clipboard({});
    CoreBridge::wait_for_clipboard_queue();
    drain();
    sent = calls_named("set_clipboard");
    ASSERT_EQ(sent.size(), before_stop + 1);
    EXPECT_EQ(sent.back().text, R"({"formats":[]})");
    bridge.stop();
}

TEST_F(CoreBridgeTest, ClipboardIsHandedOverOffTheMainThreadAndStopWaitsForIt) {
    // A hand-over that sits inside the core while the main thread stops it.
    static std::atomic<bool> inside, release;
    inside = release = false;  // the test may run more than once in a process
    static std::thread::id caller;
    static CoreApi slow = fake_core::api();
    slow.set_clipboard = [](QxCore *, const char *) {
        caller = std::this_thread::get_id();
        fake_core::record("set_clipboard");
        inside = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fake_core::record("set_clipboard_returned");
        return true;
    };
    CoreBridge bridge(slow);
    ASSERT_TRUE(bridge.start(sample_arguments()));
    bridge.set_clipboard({{"image/png", QByteArray(1 << 20, 'p')}});
    // Reached without the main thread's event loop turning once.
    ASSERT_TRUE(mavrole_test::eventually([] { return inside.load(); }));
    EXPECT_NE(caller, std::this_thread::get_id());
    // Let go only once stop is waiting for it.
    std::thread releaser([main = mavrole_test::thread_id()] {
        EXPECT_TRUE(mavrole_test::eventually([main] { return mavrole_test::thread_blocked(main); }));
        release = true;
    });
    bridge.stop();
    releaser.join();
    EXPECT_EQ(fake_core::call_names(),
              (std::vector<std::string>{"create", "set_clipboard", "set_clipboard_returned",
                                        "revoke_file_streams", "destroy"}));
}

TEST_F(CoreBridgeTest, StopWaitsForLeaseOpensBeforeDestroying) {
    // An open that sits inside the core while the main thread stops it.
    static std::atomic<bool> inside, release;
    inside = release = false;  // the test may run more than once in a process
    static CoreApi slow = fake_core::api();
    slow.open_remote_files = [](QxCore *, const char *, std::uint32_t) -> QxFileLease * {
        fake_core::record("open_remote_files");
        inside = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fake_core::record("open_returned");
        return nullptr;
    };
    CoreBridge bridge(slow);
    ASSERT_TRUE(bridge.start(sample_arguments()));
    auto leases = bridge.leases();
    ASSERT_TRUE(leases);
    std::thread reader([leases] { EXPECT_EQ(leases->open("p", 1), nullptr); });
    ASSERT_TRUE(mavrole_test::eventually([] { return inside.load(); }));
    // Let go only once stop has revoked the leases and waits for the open.
    std::thread releaser([main = mavrole_test::thread_id()] {
        EXPECT_TRUE(mavrole_test::eventually([main] {
            return !calls_named("revoke_file_streams").empty() && mavrole_test::thread_blocked(main);
        }));
        release = true;
    });
    bridge.stop();
    reader.join();
    releaser.join();
    EXPECT_EQ(fake_core::call_names(),
              (std::vector<std::string>{"create", "open_remote_files", "revoke_file_streams", "open_returned",
                                        "destroy"}));
    EXPECT_EQ(leases->open("p", 2), nullptr);  // revoked: the core is not asked
    EXPECT_EQ(calls_named("open_remote_files").size(), 1u);
}

TEST_F(CoreBridgeTest, LeasesReadAndClose) {
    CoreBridge bridge(fake_core::api());
    ASSERT_TRUE(bridge.start(sample_arguments()));
    auto lease = bridge.leases()->open("peer", 9);
    ASSERT_TRUE(lease);
    char buffer[4];
    EXPECT_EQ(lease->read(0, 0, buffer, sizeof buffer), std::optional<std::size_t>(4));
    EXPECT_EQ(lease->read(0, 0, buffer, 0), std::optional<std::size_t>(0));  // empty buffer
    EXPECT_EQ(lease->read(0, 0, nullptr, 4), std::nullopt);                  // no buffer
    lease->close("delivered");
    lease->close("cancelled");
    EXPECT_EQ(lease->read(0, 0, buffer, sizeof buffer), std::nullopt);
    lease.reset();  // already closed: not closed twice
    EXPECT_EQ(calls_named("lease_close").size(), 1u);
    EXPECT_EQ(calls_named("lease_close")[0].text, "delivered");
    EXPECT_EQ(calls_named("open_remote_files")[0].number, 9u);

    // Dropped without a close: closed with no reason.
    bridge.leases()->open("peer", 10).reset();
    ASSERT_EQ(calls_named("lease_close").size(), 2u);
    EXPECT_EQ(calls_named("lease_close")[1].text, "<null>");
    bridge.stop();
}

TEST_F(CoreBridgeTest, ALeaseReadFailureIsNone) {
    static CoreApi failing = fake_core::api();
    failing.lease_read = [](QxFileLease *, std::uint32_t, std::uint64_t, void *, std::size_t) -> std::size_t {
        return static_cast<std::size_t>(-1);
    };
    CoreBridge bridge(failing);
    ASSERT_TRUE(bridge.start(sample_arguments()));
    auto lease = bridge.leases()->open("peer", 1);
    ASSERT_TRUE(lease);
    char buffer[8];
    EXPECT_EQ(lease->read(0, 0, buffer, sizeof buffer), std::nullopt);
    bridge.stop();
}

TEST_F(CoreBridgeTest, TeardownWhenTheBridgeGoes) {
    {
        CoreBridge bridge(fake_core::api());
        ASSERT_TRUE(bridge.start(sample_arguments()));
    }
    EXPECT_EQ(fake_core::call_names(),
              (std::vector<std::string>{"create", "revoke_file_streams", "destroy"}));
}

TEST(CoreBridgeDecode, DropsBadEventsAndLeavesPeerEventsAndErrorsToTheModelsLog) {
    static QStringList lines;
    lines.clear();
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            if (QByteArray(context.category) == "mavrole.core") lines << text;
        });
    EXPECT_FALSE(CoreBridge::decode("{").has_value());
    EXPECT_TRUE(
        CoreBridge::decode(R"({"event":"connected","peer":{"id":"p1","name":"n","address":"a","port":1}})"));
    EXPECT_TRUE(CoreBridge::decode(R"({"event":"disconnected","peer_id":"p2","reason_code":"peer_closed"})"));
    EXPECT_TRUE(CoreBridge::decode(R"({"event":"link_quality","ms":1})"));
    EXPECT_TRUE(CoreBridge::decode(R"({"event":"clipboard","formats":[]})"));
    EXPECT_TRUE(CoreBridge::decode(R"({"event":"discovery_reset","reason":"network_changed","error":null})"));
    // An error's text names a device by id alone: the model writes it, naming the device.
    EXPECT_TRUE(CoreBridge::decode(R"({"event":"error","message":"p1 presented a different certificate"})"));
    qInstallMessageHandler(previous);
    // At the default level: no event's text, no measurement.
    EXPECT_EQ(lines, (QStringList{"undecodable core event", "discovery started again: network changed"}));
}
