#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mavrole_core.h"
#include "mavrole_test/temp_dir.h"
#include "runtime/ticks.h"
#include "test_support.h"

namespace {

struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<nlohmann::json> list;

    static void on_event(const char *json, void *context) {
        auto *self = static_cast<Events *>(context);
        {
            std::lock_guard lock(self->mutex);
            self->list.push_back(nlohmann::json::parse(json));
        }
        self->changed.notify_all();
    }

    nlohmann::json wait_for(const std::string &name,
                            std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        nlohmann::json found;
        changed.wait_for(lock, limit, [&] {
            for (auto &e : list)
                if (e["event"] == name) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }

    std::vector<nlohmann::json> all() {
        std::lock_guard lock(mutex);
        return list;
    }
};

std::string config_with(const std::string &extra) {
    return test_support::config("3f0c0b8e-0000-4000-8000-000000000001", extra);
}

}  // namespace

TEST(MainLoop, StartedCarriesIdentityAndPortsAndStoppedIsLast) {
    mavrole_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string identity = (dir.path() / "identity.pem").string();
    std::string fingerprint;
    for (int run = 0; run < 2; ++run) {
        Events events;
        std::string doc = config_with(R"(,"identity_path":")" + identity + "\"");
        QxCore *core = qx_core_create(doc.c_str(), &Events::on_event, nullptr, &events);
        ASSERT_NE(core, nullptr);
        auto started = events.wait_for("started");
        ASSERT_FALSE(started.is_null());
        auto expected = nlohmann::json::parse(doc);
        EXPECT_EQ(started["device_id"], expected["device_id"]);
        EXPECT_EQ(started["control_port"], expected["control_port"]);
        EXPECT_EQ(started["discovery_port"], expected["discovery_port"]);
        ASSERT_EQ(started["fingerprint"].get<std::string>().size(), 64u);
        // Peers paired with an earlier identity refuse a new one: the host tells its user.
        EXPECT_EQ(started["identity_created"], run == 0);
        if (run == 0)
            fingerprint = started["fingerprint"];
        else
            EXPECT_EQ(started["fingerprint"], fingerprint);  // the identity file is reused

        auto before = std::chrono::steady_clock::now();
        qx_core_destroy(core);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
        auto all = events.all();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back()["event"], "stopped");
        EXPECT_EQ(all.front()["event"], "started");
    }
    EXPECT_EQ(std::filesystem::status(identity).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(MainLoop, TakenControlPortFailsStartUp) {
    std::uint16_t port = test_support::free_udp_port();
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    Events events;
    std::string doc = R"({"device_id":"d","control_port":)" + std::to_string(port) + R"(,"discovery_port":)" +
                      std::to_string(test_support::free_udp_port()) + "}";
    QxCore *core = qx_core_create(doc.c_str(), &Events::on_event, nullptr, &events);
    ASSERT_NE(core, nullptr);
    events.wait_for("stopped");
    auto all = events.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["event"], "error");
    std::string prefix = "control port failed: UDP port " + std::to_string(port) + ": ";
    EXPECT_EQ(all[0]["message"].get<std::string>().substr(0, prefix.size()), prefix);
    EXPECT_EQ(all[0]["reason_code"], "control_port_unavailable");
    EXPECT_EQ(all[1]["event"], "stopped");
    // The core has ended: commands are refused.
    test_support::eventually([&] { return !qx_core_network_changed(core); }, std::chrono::milliseconds(500));
    EXPECT_FALSE(qx_core_network_changed(core));
    qx_core_destroy(core);
    ::close(fd);
}

TEST(MainLoop, UnreadableIdentityFailsStartUp) {
    mavrole_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    auto identity = dir.path() / "identity.pem";
    mavrole_test::write_file(identity, "not a certificate\n");
    Events events;
    std::string doc = config_with(R"(,"identity_path":")" + identity.string() + "\"");
    QxCore *core = qx_core_create(doc.c_str(), &Events::on_event, nullptr, &events);
    ASSERT_NE(core, nullptr);
    events.wait_for("stopped");
    qx_core_destroy(core);
    auto all = events.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["message"].get<std::string>().rfind("identity failed: ", 0), 0u);
    EXPECT_EQ(all[0]["reason_code"], "identity_unavailable");
    EXPECT_EQ(all[1]["event"], "stopped");
    EXPECT_EQ(mavrole_test::read_file(identity), "not a certificate\n");  // never replaced
}

TEST(MainLoop, IdentityThatIsNoFileFailsStartUpAtOnce) {
    // A FIFO in place of the identity once held the start with no port and no word.
    mavrole_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    auto identity = dir.path() / "identity.pem";
    ASSERT_EQ(::mkfifo(identity.c_str(), 0600), 0);
    Events events;
    std::string doc = config_with(R"(,"identity_path":")" + identity.string() + "\"");
    const auto started = std::chrono::steady_clock::now();
    QxCore *core = qx_core_create(doc.c_str(), &Events::on_event, nullptr, &events);
    ASSERT_NE(core, nullptr);
    ASSERT_FALSE(events.wait_for("stopped").is_null());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    qx_core_destroy(core);
    auto all = events.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["message"], "identity failed: cannot read identity file " + identity.string() +
                                     " (not a regular file); it is kept, not replaced");
    EXPECT_EQ(all[0]["reason_code"], "identity_unavailable");
    EXPECT_TRUE(std::filesystem::is_fifo(identity));
}

TEST(MainLoop, StaleDownloadPartialsAreRemovedAtStart) {
    // What a download killed mid-file left behind; only the writer's own hidden names go.
    mavrole_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const auto downloads = dir.path() / "Downloads";
    std::filesystem::create_directories(downloads / "folder");
    const std::vector<std::string> stale = {".film.mkv.3f9a0c.partial", "folder/.a.txt.1.partial"};
    const std::vector<std::string> kept = {"film.mkv.partial", ".notes.partial", ".x.zz.partial",
                                           "folder/.a.txt.1.partial.bak"};
    for (const auto &name : stale) mavrole_test::write_file(downloads / name, "bytes");
    for (const auto &name : kept) mavrole_test::write_file(downloads / name, "mine");
    Events events;
    std::string doc =
        config_with(R"(,"clipboard":true,"files":true,"download_directory":")" + downloads.string() + "\"");
    QxCore *core = qx_core_create(doc.c_str(), &Events::on_event, nullptr, &events);
    ASSERT_NE(core, nullptr);
    ASSERT_FALSE(events.wait_for("started").is_null());
    EXPECT_TRUE(test_support::eventually(
        [&] {
            for (const auto &name : stale)
                if (std::filesystem::exists(downloads / name)) return false;
            return true;
        },
        std::chrono::seconds(5)));
    qx_core_destroy(core);
    for (const auto &name : kept) EXPECT_EQ(mavrole_test::read_file(downloads / name), "mine") << name;
}

TEST(MainLoop, TickRules) {
    using namespace std::chrono_literals;
    const auto t0 = std::chrono::steady_clock::now();
    runtime::Tick tick{2s, t0};
    EXPECT_TRUE(tick.take(t0));  // the first one at once
    EXPECT_FALSE(tick.take(t0 + 1999ms));
    EXPECT_TRUE(tick.take(t0 + 2s));
    // Late by three periods: one tick, not a burst, and the next a full period later.
    EXPECT_TRUE(tick.take(t0 + 9s));
    EXPECT_FALSE(tick.take(t0 + 10s));
    EXPECT_TRUE(tick.take(t0 + 11s));
    tick.restart(t0 + 12s);
    EXPECT_TRUE(tick.take(t0 + 12s));
    EXPECT_FALSE(tick.take(t0 + 13s));
    EXPECT_TRUE(tick.take(t0 + 14s));

    runtime::AnnounceRounds rounds;
    // The first round asks for answers; the next ones do not until asked again.
    EXPECT_TRUE(rounds.asks());
    EXPECT_FALSE(rounds.asks());
    rounds.ask = true;
    EXPECT_TRUE(rounds.asks());
    EXPECT_FALSE(rounds.asks());
    std::vector<int> refreshed;
    for (int i = 1; i <= 15; ++i)
        if (rounds.next()) refreshed.push_back(i);
    EXPECT_EQ(refreshed, (std::vector<int>{5, 10, 15}));

    // Send outcomes in a row, and whether each one resets the socket.
    const std::vector<std::pair<bool, bool>> sends = {
        {false, false}, {false, false}, {true, false},                  // a success clears the count
        {false, false}, {false, false}, {false, true},                  // the third failure in a row
        {false, false}, {false, false}, {false, true}, {false, false},  // and counting starts over
    };
    for (std::size_t i = 0; i < sends.size(); ++i)
        EXPECT_EQ(rounds.sent(sends[i].first), sends[i].second) << i;
}

// The announcement tick probes the manual addresses, so a socket standing in for one
// sees each tick.
TEST(MainLoop, FirstAnnouncementTickComesAtOnceAndANetworkChangeBringsTheNext) {
    using namespace std::chrono_literals;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    const std::string manual = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    // The time of the next probe, or none within the limit.
    auto next_probe =
        [&](std::chrono::milliseconds limit) -> std::optional<std::chrono::steady_clock::time_point> {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
        char buffer[2048];
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return std::nullopt;
        return std::chrono::steady_clock::now();
    };

    Events events;
    std::string doc = config_with(R"(,"manual_addresses":[")" + manual + "\"]");
    QxCore *core = qx_core_create(doc.c_str(), &Events::on_event, nullptr, &events);
    ASSERT_NE(core, nullptr);
    ASSERT_FALSE(events.wait_for("started").is_null());
    const auto started = std::chrono::steady_clock::now();
    // One probe when the address is set at start-up, one from the first tick.
    ASSERT_TRUE(next_probe(1500ms));
    auto second = next_probe(1500ms);
    ASSERT_TRUE(second);
    EXPECT_LT(*second - started, 1200ms);
    // The tick two seconds later, then a network change right after it.
    auto regular = next_probe(3000ms);
    ASSERT_TRUE(regular);
    EXPECT_GT(*regular - *second, 1500ms);
    ASSERT_TRUE(qx_core_network_changed(core));
    auto prompt = next_probe(3000ms);
    ASSERT_TRUE(prompt);
    EXPECT_LT(*prompt - *regular, 1200ms);
    // The following tick keeps the period from there.
    auto after = next_probe(3000ms);
    ASSERT_TRUE(after);
    EXPECT_GT(*after - *prompt, 1500ms);
    qx_core_destroy(core);
    ::close(fd);
}
