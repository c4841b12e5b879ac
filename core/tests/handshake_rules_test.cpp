// A real core, and a hand-made QUIC peer that breaks the handshake rules.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "mavrole_core.h"
#include "protocol/frame.h"
#include "quic/quic.h"
#include "secure/secure.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

class RawPeer {
public:
    RawPeer() {
        auto generated = secure::Identity::generate("raw-peer");
        identity = generated->identity;
        auto ep = quic::endpoint(&io, 0, identity, false);
        endpoint = *ep;
        thread = std::thread([this] { io.run(); });
    }
    ~RawPeer() {
        endpoint.close(0, "");
        work.reset();
        io.stop();
        thread.join();
    }

    quic::Connection dial(std::uint16_t port) {
        std::promise<Result<quic::Connection>> done;
        endpoint.dial(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                      [&](Result<quic::Connection> c) { done.set_value(std::move(c)); });
        auto c = done.get_future().get();
        EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
        return c.ok() ? *c : quic::Connection{};
    }

    // Whether the core closes the connection within `limit` (stretched by the machine's load).
    static bool closed_within(quic::Connection c, std::chrono::seconds limit) {
        return test_support::eventually([&] { return c.close_info().has_value(); }, limit);
    }

    // Whether the core has said anything on `c`: its Hello is the first thing a session
    // writes, so once it arrives the core holds the connection as a session.
    static std::shared_ptr<std::atomic<bool>> heard(const quic::Connection &c) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        c.receive(1, [flag](Result<quic::Bytes>) { *flag = true; });
        return flag;
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    secure::Identity identity;
    quic::Endpoint endpoint;
    std::thread thread;
};

// The core's events, as its callback delivers them.
struct EventLog {
    std::mutex mutex;
    std::vector<std::string> events;

    static void record(const char *json, void *context) {
        auto *self = static_cast<EventLog *>(context);
        std::lock_guard lock(self->mutex);
        self->events.emplace_back(json);
    }
    bool has(const std::string &event) {
        std::lock_guard lock(mutex);
        for (const auto &e : events)
            if (e.find(R"("event":")" + event + '"') != std::string::npos) return true;
        return false;
    }
    bool connected(const std::string &peer_id) {
        std::lock_guard lock(mutex);
        for (const auto &e : events)
            if (e.find(R"("event":"connected")") != std::string::npos &&
                e.find(R"("id":")" + peer_id + '"') != std::string::npos)
                return true;
        return false;
    }
};

void say_hello(const quic::Connection &c, std::uint16_t port, const std::string &device_id) {
    auto frame = protocol::encode_frame(protocol::hello(port, 0x2F1B, device_id, device_id));
    c.send(*frame, [](Status) {});
}

}  // namespace

TEST(HandshakeRules, FirstMessageMustBeHelloAndComeInTime) {
    std::uint16_t port = test_support::free_udp_port();
    std::string doc = R"({"device_id":"core-under-test","control_port":)" + std::to_string(port) +
                      R"(,"discovery_port":)" + std::to_string(test_support::free_udp_port()) + "}";
    EventLog log;
    QxCore *core = qx_core_create(doc.c_str(), &EventLog::record, nullptr, &log);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(test_support::eventually([&] { return log.has("started"); }));
    RawPeer peer;

    // A Ping before any Hello closes the connection at once: not by the handshake
    // time-out, which cannot come sooner than 8 s after the dial began. (One stranger at a
    // time: a second one from this address would be turned away for that alone.)
    auto dial_began = std::chrono::steady_clock::now();
    auto early = peer.dial(port);
    auto frame = protocol::encode_frame(protocol::Ping{1});
    early.send(*frame, [](Status) {});
    ASSERT_TRUE(RawPeer::closed_within(early, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - dial_began, 8s);

    // Silence: closed by the handshake time-out, more than 8 s after the session started.
    // Timed from before the dial, so that however late this thread learns of the
    // connection, the core's 8 s cannot look shorter.
    dial_began = std::chrono::steady_clock::now();
    auto silent = peer.dial(port);
    ASSERT_TRUE(RawPeer::closed_within(silent, 12s));
    EXPECT_GT(std::chrono::steady_clock::now() - dial_began, 7500ms);
    qx_core_destroy(core);
}

TEST(HandshakeRules, SilentStrangersDoNotLockOutOthers) {
    RawPeer paired;
    std::uint16_t port = test_support::free_udp_port();
    std::string doc = R"({"device_id":"core-under-test","require_pairing":false,"control_port":)" +
                      std::to_string(port) + R"(,"discovery_port":)" +
                      std::to_string(test_support::free_udp_port()) +
                      R"(,"trusted_peers":[{"peer_id":"paired-peer","fingerprint":")" +
                      paired.identity.fingerprint + R"("}]})";
    EventLog log;
    QxCore *core = qx_core_create(doc.c_str(), &EventLog::record, nullptr, &log);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(test_support::eventually([&] { return log.has("started"); }));

    // Three strangers complete their handshake, write two bytes of a frame and fall silent.
    // The core has made up its mind about each once it has either started a session
    // (its Hello arrives) or turned the stranger away (the connection closes).
    RawPeer strangers;
    auto partial = *protocol::encode_frame(protocol::Ping{1});
    partial.resize(2);
    std::vector<quic::Connection> silent;
    std::vector<std::shared_ptr<std::atomic<bool>>> answered;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(strangers.dial(port));
        answered.push_back(RawPeer::heard(silent.back()));
        silent.back().send(partial, [](Status) {});
    }
    ASSERT_TRUE(test_support::eventually([&] {
        for (std::size_t i = 0; i < silent.size(); ++i)
            if (!*answered[i] && !silent[i].close_info()) return false;
        return true;
    }));

    // The paired device gets in at once.
    auto mine = paired.dial(port);
    say_hello(mine, port, "paired-peer");
    EXPECT_TRUE(test_support::eventually([&] { return log.connected("paired-peer"); }, 3s));
    // The core reported that after it had started the strangers' sessions: from here on
    // they have surely been silent for as long as this thread waits.
    const auto strangers_in = std::chrono::steady_clock::now();

    // A new device gets in too, in the place of a stranger that stayed silent for the
    // second a stranger is given.
    std::this_thread::sleep_until(strangers_in + 1s);
    RawPeer newcomer;
    auto theirs = newcomer.dial(port);
    say_hello(theirs, port, "new-peer");
    EXPECT_TRUE(test_support::eventually([&] { return log.connected("new-peer"); }, 3s));
    qx_core_destroy(core);
}
