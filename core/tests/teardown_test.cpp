// The run time torn down while connections are live or half made: whatever the
// connections hold (their TLS sessions, the connection-event senders) goes with it,
// even when the handlers that would have ended them never run.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/post.hpp>

#include "connection_event.h"
#include "quic/quic.h"
#include "runtime/runtime.h"
#include "secure/secure.h"
#include "transport/transport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace std::chrono_literals;

namespace {

const asio::ip::address loopback = asio::ip::make_address("127.0.0.1");

secure::Identity identity(const char *device) { return secure::Identity::generate(device)->identity; }

// A core's connection-event channel. The test keeps only the receiving end, so the
// channel has a sender left exactly while something of a connection still lives.
struct Events {
    Events() {
        auto [sender, receiver] = chan::unbounded<ConnectionEvent>();
        tx.emplace(std::move(sender));
        rx.emplace(std::move(receiver));
        // As the main loop does: the notify is kept in the channel's shared state.
        rx->set_notify([token = std::make_shared<int>(0)] {});
    }
    ConnectionEvent next() {
        ConnectionEvent event;
        EXPECT_EQ(rx->recv_for(event, 10s), chan::RecvStatus::Item);
        return event;
    }
    // True once every sender is gone (queued items are dropped first).
    bool senders_gone() {
        ConnectionEvent event;
        for (;;) {
            switch (rx->try_recv(event)) {
            case chan::RecvStatus::Item: continue;
            case chan::RecvStatus::Empty: return false;
            case chan::RecvStatus::Closed: return true;
            }
        }
    }
    std::optional<ConnectionEventSender> tx;
    std::optional<chan::Receiver<ConnectionEvent>> rx;
};

transport::Link link_of(ConnectionEvent event) {
    if (auto *c = std::get_if<ConnectionEvent::Connected>(&event.value); c && c->link) return *c->link;
    if (auto *d = std::get_if<ConnectionEvent::DataConnected>(&event.value); d && d->link) return *d->link;
    if (auto *a = std::get_if<ConnectionEvent::Accepted>(&event.value)) return a->link;
    ADD_FAILURE() << "no link in event " << event.value.index();
    return {};
}

void expect_no_leak() {
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (see the report above)";
#endif
}

// Both cores on one run time, `a` with a control and a data link to `b`, each link's loops
// running on both sides. The run time stops before the stop sequence's closes get a turn
// (as on a busy machine, where the workers may not run between the close and the stop):
// what the loops and the connections hold must still be released with the run time.
TEST(Teardown, RunTimeStoppedDuringALiveSessionReleasesEveryConnection) {
    const secure::Identity a_id = identity("a"), b_id = identity("b");
    Events a_events, b_events;
    {
        auto rt = std::make_unique<runtime::AsyncRuntime>();
        ASSERT_TRUE(rt->start());
        auto a = quic::QuicEndpoints::bind(&rt->io, &rt->data_io, 0, a_id);
        auto b = quic::QuicEndpoints::bind(&rt->io, &rt->data_io, 0, b_id);
        ASSERT_TRUE(a && b);
        b->control.on_incoming(
            [tx = *b_events.tx](quic::Connection c) { transport::accept_in_background(c, false, tx); });
        b->data.on_incoming(
            [tx = *b_events.tx](quic::Connection c) { transport::accept_in_background(c, true, tx); });
        transport::connect_in_background("b", a->control, {loopback, b->control.local_port()}, *a_events.tx);
        transport::connect_data_in_background(1, 2, a->data, {loopback, b->data_port}, *a_events.tx);

        // `b` hears of each connection once `a` has written on it.
        std::vector<transport::ActiveConnection> live;
        std::uint64_t id = 0;
        for (Events *events : {&a_events, &b_events}) {
            std::vector<transport::Link> links{link_of(events->next()), link_of(events->next())};
            for (auto &link : links) {
                auto active = transport::spawn_connection(++id, std::move(link),
                                                          protocol::hello(1, 0, "x", "x"), *events->tx);
                ASSERT_TRUE(active) << active.error();
                live.push_back(std::move(*active));
            }
        }
        // Every loop has written its first message and read the peer's: all four are idle now.
        for (Events *events : {&a_events, &a_events, &b_events, &b_events})
            EXPECT_TRUE(std::holds_alternative<ConnectionEvent::Message>(events->next().value));
        a_events.tx.reset();
        b_events.tx.reset();

        rt->shutdown();
        for (auto &active : live) active.close(0);
        a->close();
        b->close();
    }
    EXPECT_TRUE(a_events.senders_gone());
    EXPECT_TRUE(b_events.senders_gone());
    expect_no_leak();
}

// A peer connecting at the moment the core stops: its connection has been handed to the
// accept task, whose handshake the peer never finishes.
TEST(Teardown, RunTimeStoppedDuringAnAcceptReleasesTheConnection) {
    const secure::Identity server_id = identity("server"), client_id = identity("client");
    Events events;
    // The dialling side runs only for its first flight, then falls silent.
    asio::io_context client_io;
    {
        auto rt = std::make_unique<runtime::AsyncRuntime>();
        ASSERT_TRUE(rt->start());
        auto server = quic::endpoint(&rt->io, 0, server_id, false);
        ASSERT_TRUE(server);
        std::promise<void> accepting;
        server->on_incoming([tx = *events.tx, &accepting](quic::Connection c) {
            transport::accept_in_background(c, false, tx);
            // After the accept's own step on the connection's strand.
            asio::post(c.strand(), [&accepting] { accepting.set_value(); });
        });
        events.tx.reset();

        auto client = quic::endpoint(&client_io, 0, client_id, false);
        ASSERT_TRUE(client);
        client->dial({loopback, server->local_port()}, [](Result<quic::Connection>) {});
        client_io.poll();
        ASSERT_EQ(accepting.get_future().wait_for(10s), std::future_status::ready);

        rt->shutdown();
        server->close(0, "core stopped");
    }
    EXPECT_TRUE(events.senders_gone());
    expect_no_leak();
}

}  // namespace
