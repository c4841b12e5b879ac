#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core_thread.h"
#include "ffi.h"
#include "mavrole_core.h"
#include "test_support.h"

namespace {

const std::string valid_config_text = test_support::config();
const char *const valid_config = valid_config_text.c_str();

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> events;
    static void on_event(const char *json, void *context) {
        auto *self = static_cast<Recorder *>(context);
        std::lock_guard lock(self->mutex);
        self->events.emplace_back(json);
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    bool has(const std::string &event) {
        const std::string field = R"("event":")" + event + '"';
        std::lock_guard lock(mutex);
        return std::any_of(events.begin(), events.end(),
                           [&](const std::string &e) { return e.find(field) != std::string::npos; });
    }
};

QxInputEvent key() {
    QxInputEvent e{};
    e.kind = 5;
    e.code = 4;
    return e;
}

}  // namespace

TEST(Ffi, AbiVersion) { EXPECT_EQ(qx_core_abi_version(), 11); }

TEST(Ffi, CreateRefusesBadDocumentsWithoutCallbacks) {
    Recorder rec;
    const std::string doc = valid_config;
    for (const std::string &text : {std::string("{"), doc + "x", std::string("{}"), std::string("[1]"),
                                    std::string("{\"device_id\":\"\xff\"}")})
        EXPECT_EQ(qx_core_create(text.c_str(), &Recorder::on_event, nullptr, &rec), nullptr) << text;
    EXPECT_EQ(qx_core_create(nullptr, &Recorder::on_event, nullptr, &rec), nullptr);
    EXPECT_TRUE(rec.snapshot().empty());
}

TEST(Ffi, CreateAndDestroy) {
    Recorder rec;
    std::string text = std::string(valid_config) + "  \n";
    QxCore *core = qx_core_create(text.c_str(), &Recorder::on_event, nullptr, &rec);
    ASSERT_NE(core, nullptr);
    qx_core_destroy(core);
    auto events = rec.snapshot();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), R"({"event":"stopped"})");
    // Nothing may call back once destroy has returned: a while for a straggler to show
    // itself (a slow machine only gives it longer).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rec.snapshot().size(), events.size());
    qx_core_destroy(nullptr);

    // Callbacks may be absent.
    QxCore *quiet = qx_core_create(valid_config, nullptr, nullptr, nullptr);
    ASSERT_NE(quiet, nullptr);
    qx_core_destroy(quiet);
}

// The host starts other programs (helpers, a mount); none of them may inherit the core's
// ports, or the ports stay taken after the host has quit and its next start fails.
TEST(Ffi, StartedCoreLeavesNoSocketToChildPrograms) {
    Recorder rec;
    QxCore *core = qx_core_create(valid_config, &Recorder::on_event, nullptr, &rec);
    ASSERT_NE(core, nullptr);
    auto started = [&] {
        auto events = rec.snapshot();
        return std::any_of(events.begin(), events.end(),
                           [](const std::string &e) { return e.find("\"started\"") != std::string::npos; });
    };
    test_support::eventually(started, std::chrono::seconds(5));
    ASSERT_TRUE(started());
    std::vector<std::string> inherited;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (ec || target.rfind("socket:", 0) != 0) continue;
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) inherited.push_back(target);
    }
    qx_core_destroy(core);
    EXPECT_EQ(inherited, std::vector<std::string>{});
}

TEST(Ffi, NullHandleAnswersFalse) {
    QxInputEvent e = key();
    EXPECT_FALSE(qx_core_connect(nullptr, "p"));
    EXPECT_FALSE(qx_core_disconnect(nullptr));
    EXPECT_FALSE(qx_core_disconnect_peer(nullptr, "p"));
    EXPECT_FALSE(qx_core_set_input_target(nullptr, nullptr));
    EXPECT_FALSE(qx_core_send_input(nullptr, &e));
    EXPECT_FALSE(qx_core_reset_input(nullptr));
    EXPECT_FALSE(qx_core_set_local_displays(nullptr, "[]"));
    EXPECT_FALSE(qx_core_set_placement(nullptr, "p", nullptr));
    EXPECT_FALSE(qx_core_place_beside(nullptr, "p", "left"));
    EXPECT_FALSE(qx_core_set_clipboard(nullptr, R"({"formats":[]})"));
    EXPECT_FALSE(qx_core_revoke_file_streams(nullptr));
    EXPECT_FALSE(qx_core_accept_files(nullptr, 1));
    EXPECT_FALSE(qx_core_cancel_files(nullptr, 1));
    EXPECT_FALSE(qx_core_set_remote_control_allowed(nullptr, true));
    EXPECT_FALSE(qx_core_accept_pairing(nullptr, "p"));
    EXPECT_FALSE(qx_core_reject_pairing(nullptr, "p"));
    EXPECT_FALSE(qx_core_unpair(nullptr, "p"));
    EXPECT_FALSE(qx_core_set_require_pairing(nullptr, true));
    EXPECT_FALSE(qx_core_system_will_sleep(nullptr));
    EXPECT_FALSE(qx_core_network_changed(nullptr));
    EXPECT_FALSE(qx_core_set_manual_addresses(nullptr, "[]"));
    EXPECT_FALSE(qx_core_set_modifier_map(nullptr, "{}"));
    EXPECT_FALSE(qx_core_report_user_activity(nullptr));
    EXPECT_FALSE(qx_core_lock_peers(nullptr));
    EXPECT_FALSE(qx_core_set_pointer_locked(nullptr, true));
    EXPECT_EQ(qx_core_open_remote_files(nullptr, "p", 1), nullptr);
    char buffer[4];
    EXPECT_EQ(qx_file_lease_read(nullptr, 0, 0, buffer, sizeof buffer), SIZE_MAX);
    qx_file_lease_close(nullptr, nullptr);
}

TEST(Ffi, CommandArguments) {
    QxCore *core = qx_core_create(valid_config, nullptr, nullptr, nullptr);
    ASSERT_NE(core, nullptr);
    const char *bad_utf8 = "p\xc3";
    QxInputEvent good = key(), bad = key();
    bad.code = 0;

    EXPECT_TRUE(qx_core_connect(core, "peer"));
    EXPECT_FALSE(qx_core_connect(core, bad_utf8));
    EXPECT_FALSE(qx_core_connect(core, nullptr));
    EXPECT_TRUE(qx_core_disconnect(core));
    EXPECT_TRUE(qx_core_disconnect_peer(core, "peer"));
    EXPECT_TRUE(qx_core_set_input_target(core, nullptr));
    EXPECT_TRUE(qx_core_set_input_target(core, "peer"));
    EXPECT_FALSE(qx_core_set_input_target(core, bad_utf8));
    EXPECT_TRUE(qx_core_send_input(core, &good));
    EXPECT_FALSE(qx_core_send_input(core, &bad));
    EXPECT_FALSE(qx_core_send_input(core, nullptr));
    EXPECT_TRUE(qx_core_reset_input(core));

    struct Case {
        bool (*call)(QxCore *, const char *);
        const char *arg;
        bool want;
    } cases[] = {
        {qx_core_set_local_displays, "[]", true},
        {qx_core_set_local_displays, "[[0,0,1440,900],{\"x\":1,\"y\":2,\"width\":3,\"height\":4}] \t\r\n",
         true},
        {qx_core_set_local_displays, "{}", false},
        {qx_core_set_local_displays, "[[0,0,1440]]", false},
        {qx_core_set_local_displays, "[] x", false},
        {qx_core_set_local_displays, nullptr, false},
        {qx_core_set_clipboard, R"({"formats":[]})", true},
        {qx_core_set_clipboard, R"({"formats":[{"mime":"a","data":"YQ=="}],"formats":[]})", true},
        {qx_core_set_clipboard, R"({"formats":[{"mime":"a","data":"YQ"}]})", false},
        {qx_core_set_clipboard, nullptr, false},
        {qx_core_set_manual_addresses, "[]", true},
        {qx_core_set_manual_addresses, R"(["10.77.0.2","host:42421"])", true},
        {qx_core_set_manual_addresses, "[1]", false},
        {qx_core_set_manual_addresses, "\"a\"", false},
        {qx_core_set_modifier_map, "{}", true},
        {qx_core_set_modifier_map, "[]", true},
        {qx_core_set_modifier_map, R"({"alt":"none"})", true},
        {qx_core_set_modifier_map, R"(["super","control","alt"])", true},
        {qx_core_set_modifier_map, R"({"super":"alt","super":"alt"})", false},
        {qx_core_set_modifier_map, R"(["super","control","alt","none"])", false},
        {qx_core_set_modifier_map, R"({"super":"Super"})", false},
        {qx_core_accept_pairing, "peer", true},
        {qx_core_reject_pairing, bad_utf8, false},
        {qx_core_unpair, nullptr, false},
    };
    for (const auto &c : cases) EXPECT_EQ(c.call(core, c.arg), c.want) << (c.arg ? c.arg : "NULL");

    struct Placement {
        const char *offset;
        bool want;
    } placements[] = {{nullptr, true}, {"[1.5,2]", true}, {R"({"y":2,"x":1.5,"z":0})", true},
                      {"null", false}, {"[1]", false},    {R"({"x":1,"x":2,"y":0})", false}};
    for (const auto &p : placements)
        EXPECT_EQ(qx_core_set_placement(core, "peer", p.offset), p.want) << (p.offset ? p.offset : "NULL");
    EXPECT_FALSE(qx_core_set_placement(core, nullptr, "[1,2]"));

    for (const char *side : {"left", "right", "top", "bottom"})
        EXPECT_TRUE(qx_core_place_beside(core, "peer", side));
    for (const char *side : {"Left", "middle", "\"left\"", ""})
        EXPECT_FALSE(qx_core_place_beside(core, "peer", side));

    EXPECT_TRUE(qx_core_revoke_file_streams(core));
    EXPECT_TRUE(qx_core_accept_files(core, 7));
    EXPECT_TRUE(qx_core_cancel_files(core, 7));
    EXPECT_TRUE(qx_core_set_remote_control_allowed(core, true));
    EXPECT_TRUE(qx_core_set_require_pairing(core, false));
    EXPECT_TRUE(qx_core_system_will_sleep(core));
    EXPECT_TRUE(qx_core_network_changed(core));
    EXPECT_TRUE(qx_core_report_user_activity(core));
    EXPECT_TRUE(qx_core_lock_peers(core));
    EXPECT_TRUE(qx_core_set_pointer_locked(core, true));
    EXPECT_EQ(qx_core_open_remote_files(core, bad_utf8, 1), nullptr);
    qx_core_destroy(core);
}

TEST(Ffi, ClipboardThatCannotBeReadIsRefusedAtOnce) {
    // A host's malformed document is its own fault: it hears so from the call, and no
    // later "clipboard not shared" event is mistaken for a peer's refusal.
    Recorder rec;
    QxCore *core = qx_core_create(valid_config, &Recorder::on_event, nullptr, &rec);
    ASSERT_NE(core, nullptr);
    const std::string big(8 * 1024 * 1024 / 3 * 4 + 4, 'A');  // 8 MiB and 1 byte of base64
    const std::string refused[] = {
        R"({"formats":{}})",
        "[]",
        R"({"formats":[{"data":"YQ=="}]})",
        R"({"formats":[{"mime":5,"data":"YQ=="}]})",
        "{\"formats\":[{\"mime\":\"t\xc3\xa9xt\",\"data\":\"YQ==\"}]}",
        R"({"formats":[{"mime":"a","data":"YQ"}]})",
        R"({"formats":[{"mime":"image/png","data":")" + big + R"("}]})",
        R"({"formats":[]} x)",
    };
    for (const auto &text : refused)
        EXPECT_FALSE(qx_core_set_clipboard(core, text.c_str())) << text.substr(0, 80);
    EXPECT_TRUE(qx_core_set_clipboard(core, R"({"formats":[{"mime":"text/plain","data":"aGk="}]})"));
    EXPECT_TRUE(qx_core_set_clipboard(core, R"({"formats":[]})"));
    // The core is running, so what it does with the two accepted documents happens now;
    // then a while for an "error" event to show itself (a slow machine only gives it
    // longer to come, never makes one up).
    ASSERT_TRUE(test_support::eventually([&] { return rec.has("started"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const auto &text : rec.snapshot()) EXPECT_NE(Json::parse(text)["event"], "error") << text;
    qx_core_destroy(core);
}

TEST(Ffi, EndedCoreRefusesCommands) {
    std::atomic<bool> stopped{false};
    auto on_event = [](const char *json, void *context) {
        if (std::strstr(json, "stopped")) static_cast<std::atomic<bool> *>(context)->store(true);
    };
    auto spawned = CoreThread::spawn(*model::read_config_text(valid_config),
                                     EventSink::from_host(on_event, nullptr, &stopped));
    ASSERT_TRUE(spawned.ok());
    CoreThread &core = **spawned;
    ASSERT_TRUE(core.send_command(Command{Command::Stop{}}).ok());
    test_support::eventually([&] { return stopped.load(); }, std::chrono::seconds(1));
    ASSERT_TRUE(stopped);
    // The receiver is released right after "stopped".
    Status refused;
    test_support::eventually([&] { return !(refused = core.send_command(Command{Command::Disconnect{}})); },
                             std::chrono::seconds(1));
    EXPECT_EQ(refused.error(), "Mavrole core is not running");

    // Input: the push that finds the wake flag clear must wake the core and fails; later
    // pushes only queue.
    EXPECT_FALSE(core.send(Command{Command::SendInput{key()}}).ok());
    EXPECT_TRUE(core.send(Command{Command::SendInput{key()}}).ok());
    EXPECT_TRUE(core.send(Command{Command::ResetInput{}}).ok());
    EXPECT_EQ(core.input_queue()->size(), 3u);

    auto lease = RemoteFileLease::open(core, "peer", 1);
    EXPECT_FALSE(lease.ok());
    core.stop_and_join();
    core.stop_and_join();
}

TEST(Ffi, RemoteFileOpenFailsFastWhenTheCoreCannotAnswer) {
    QxCore *core = qx_core_create(valid_config, nullptr, nullptr, nullptr);
    ASSERT_NE(core, nullptr);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(qx_core_open_remote_files(core, "peer", 1), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    qx_core_destroy(core);
}

TEST(FfiDeathTest, InternalFaultAborts) {
    EXPECT_DEATH(ffi::guard([]() -> int { throw std::runtime_error("broken invariant"); }), "");
}
