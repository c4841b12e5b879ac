// A real core, and a hand-made QUIC peer that breaks the handshake rules.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>

#include <future>
#include <thread>

#include "mavrole_core.h"
#include "protocol_frame.h"
#include "quic.h"
#include "secure.h"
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
    static std::optional<std::chrono::milliseconds> closed_within(quic::Connection c, std::chrono::seconds limit) {
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < limit) {
            if (c.close_info()) return std::chrono::duration_cast<std::chrono::milliseconds>(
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
