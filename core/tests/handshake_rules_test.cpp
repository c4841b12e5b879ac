// A real core, and a hand-made QUIC peer that breaks the handshake rules.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>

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

    // How long until the core closed the connection (the stream fails), up to `limit`.
    static std::optional<std::chrono::milliseconds> closed_within(quic::Connection c,
                                                                  std::chrono::seconds limit) {
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < limit) {
            if (c.close_info())
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    secure::Identity identity;
    quic::Endpoint endpoint;
    std::thread thread;
};

}  // namespace

TEST(HandshakeRules, FirstMessageMustBeHelloAndComeInTime) {
    std::uint16_t port = test_support::free_udp_port();
    std::string doc = R"({"device_id":"core-under-test","control_port":)" + std::to_string(port) +
                      R"(,"discovery_port":)" + std::to_string(test_support::free_udp_port()) + "}";
    QxCore *core = qx_core_create(doc.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(core, nullptr);
    std::this_thread::sleep_for(200ms);
    RawPeer peer;

    // A Ping before any Hello closes the connection at once.
    auto early = peer.dial(port);
    auto frame = protocol::encode_frame(protocol::Ping{1});
    early.send(*frame, [](Status) {});
    auto closed = RawPeer::closed_within(early, 5s);
    ASSERT_TRUE(closed.has_value());
    EXPECT_LT(*closed, 2000ms);

    // Silence: closed by the handshake time-out, more than 8 s after the session started.
    auto silent = peer.dial(port);
    auto waited = RawPeer::closed_within(silent, 12s);
    ASSERT_TRUE(waited.has_value());
    EXPECT_GT(*waited, 7500ms);
    qx_core_destroy(core);
}

namespace {

// The core's events, as its callback delivers them.
struct EventLog {
    std::mutex mutex;
    std::vector<std::string> events;

    static void record(const char *json, void *context) {
        auto *self = static_cast<EventLog *>(context);
        std::lock_guard lock(self->mutex);
        self->events.emplace_back(json);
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
    std::this_thread::sleep_for(200ms);

    // Three strangers complete their handshake, write two bytes of a frame and fall silent.
    RawPeer strangers;
    auto partial = *protocol::encode_frame(protocol::Ping{1});
    partial.resize(2);
    std::vector<quic::Connection> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(strangers.dial(port));
        silent.back().send(partial, [](Status) {});
    }
    std::this_thread::sleep_for(300ms);

    // The paired device gets in at once.
    auto mine = paired.dial(port);
    say_hello(mine, port, "paired-peer");
    EXPECT_TRUE(test_support::eventually([&] { return log.connected("paired-peer"); }, 3s));

    // A new device gets in too, in the place of a stranger that stayed silent.
    std::this_thread::sleep_for(1s);
    RawPeer newcomer;
    auto theirs = newcomer.dial(port);
    say_hello(theirs, port, "new-peer");
    EXPECT_TRUE(test_support::eventually([&] { return log.connected("new-peer"); }, 3s));
    qx_core_destroy(core);
}
