#include "transport/transport.h"

#include <gtest/gtest.h>

#include "mavrole_test/blocked.h"
#include "quic_fixture.h"
#include "test_support.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include <asio/post.hpp>

#include "connection_event.h"
#include "protocol/frame.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One side's connection-event channel, read by the test.
struct Events {
    Events() : Events(chan::unbounded<ConnectionEvent>()) {}
    explicit Events(std::pair<chan::Sender<ConnectionEvent>, chan::Receiver<ConnectionEvent>> p)
        : tx(std::move(p.first)),
          rx(std::move(p.second)) {}

    std::optional<ConnectionEvent> next(std::chrono::milliseconds limit = 10s) {
        ConnectionEvent event;
        if (rx.recv_for(event, limit) != chan::RecvStatus::Item) return std::nullopt;
        return event;
    }
    // The next event, which must be a Message; its permit travels with it.
    ConnectionEvent::Message message(std::chrono::milliseconds limit = 10s) {
        auto event = next(limit);
        if (!event) {
            ADD_FAILURE() << "no event";
            return {};
        }
        if (auto *closed = std::get_if<ConnectionEvent::Closed>(&event->value)) {
            ADD_FAILURE() << "closed: " << closed->reason;
            return {};
        }
        auto *m = std::get_if<ConnectionEvent::Message>(&event->value);
        if (!m) {
            ADD_FAILURE() << "not a message: " << event->value.index();
            return {};
        }
        return std::move(*m);
    }
    std::string closed(std::chrono::milliseconds limit = 10s) {
        auto event = next(limit);
        if (!event) return "<no event>";
        if (auto *c = std::get_if<ConnectionEvent::Closed>(&event->value)) return c->reason;
        return "<event " + std::to_string(event->value.index()) + ">";
    }

    chan::Sender<ConnectionEvent> tx;
    chan::Receiver<ConnectionEvent> rx;
};

protocol::WireMessage hello(const std::string &id) {
    return protocol::hello(4242, 0x2F1B, id, id + " device");
}

protocol::Bytes frame_of(const protocol::WireMessage &m) {
    auto frame = protocol::encode_frame(m);
    EXPECT_TRUE(frame) << frame.error();
    return frame ? *frame : protocol::Bytes{};
}

protocol::Bytes raw_frame(std::uint32_t length, const protocol::Bytes &body) {
    protocol::Bytes out{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

QxInputEvent key(std::uint32_t code) {
    QxInputEvent e{};
    e.kind = 5;
    e.code = code;
    e.timestamp_micros = 1;
    return e;
}

QxInputEvent motion(double dx) {
    QxInputEvent e{};
    e.kind = 1;
    e.delta_x = dx;
    e.timestamp_micros = 1;
    return e;
}

protocol::WireMessage clip_chunk(std::uint32_t index, std::uint32_t count) {
    constexpr std::uint32_t size = 64 * 1024;
    return protocol::ClipboardChunk{1, count * size, index * size,
                                    protocol::Bytes(size, std::uint8_t(index))};
}

std::uint8_t type_of(const protocol::WireMessage &m) { return protocol::type_code(m); }

// A plain QUIC peer that decodes the frames it receives, once told to read.
struct FrameSink : std::enable_shared_from_this<FrameSink> {
    struct Frame {
        Clock::time_point at;
        protocol::WireMessage message;
    };
    quic::Connection conn;
    protocol::FrameReader reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Frame> frames;
    bool ended = false;
    // While holding, what arrives is read but not consumed, so the peer gets no credit
    // for it; `held` counts it.
    bool holding = false;
    std::size_t held = 0;

    void start() {
        conn.receive(1 << 20, [self = shared_from_this()](Result<quic::Bytes> bytes) {
            if (!bytes || bytes->empty()) {
                std::lock_guard lock(self->mutex);
                self->ended = true;
                self->changed.notify_all();
                return;
            }
            std::span<const std::uint8_t> rest(*bytes);
            while (!rest.empty()) {
                auto used = self->reader.feed(rest);
                ASSERT_TRUE(used) << used.error();
                rest = rest.subspan(*used);
                if (!self->reader.frame_ready()) continue;
                auto decoded = protocol::decode_message(self->reader.take_frame());
                ASSERT_TRUE(decoded && *decoded);
                std::lock_guard lock(self->mutex);
                self->frames.push_back({Clock::now(), std::move(**decoded)});
                self->changed.notify_all();
            }
            bool consume = true;
            {
                std::lock_guard lock(self->mutex);
                if (self->holding) {
                    self->held += bytes->size();
                    self->changed.notify_all();
                    consume = false;
                }
            }
            if (consume) self->conn.consume(bytes->size());
            self->start();
        });
    }
    // Starts reading without giving credit.
    void start_holding() {
        {
            std::lock_guard lock(mutex);
            holding = true;
        }
        start();
    }
    std::size_t held_bytes() {
        std::lock_guard lock(mutex);
        return held;
    }
    // Gives the credit for what was held back, and for all that comes later.
    void release() {
        std::size_t credit = 0;
        {
            std::lock_guard lock(mutex);
            holding = false;
            std::swap(credit, held);
        }
        conn.consume(credit);
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return frames.size() >= count; });
    }
    std::vector<Frame> take() {
        std::lock_guard lock(mutex);
        return frames;
    }
};

class TransportTest : public QuicFixture<4> {
protected:
    // An endpoint whose incoming connections all go through accept_in_background.
    quic::Endpoint serve(Events &events, quic::EndpointOptions options = {}, bool data = false) {
        quic::Endpoint ep = make(*server_id, options, data);
        ep.on_incoming(
            [tx = events.tx, data](quic::Connection c) { transport::accept_in_background(c, data, tx); });
        return ep;
    }

    // An endpoint whose incoming connections are accepted as plain QUIC connections.
    std::future<quic::Connection> serve_raw(quic::Endpoint &ep) {
        auto accepted = std::make_shared<std::promise<quic::Connection>>();
        auto future = accepted->get_future();
        ep = make(*server_id);
        ep.on_incoming([accepted](quic::Connection c) {
            c.accept([accepted, c](Status s) {
                if (s) accepted->set_value(c);
            });
        });
        return future;
    }

    asio::ip::udp::endpoint at(const quic::Endpoint &ep) { return {loopback, ep.local_port()}; }

    Result<transport::Link> dial(const quic::Endpoint &from, asio::ip::udp::endpoint to,
                                 std::chrono::milliseconds limit = quic::default_dial_timeout) {
        std::promise<Result<transport::Link>> p;
        auto f = p.get_future();
        transport::dial(
            from, to, [&p](Result<transport::Link> link) { p.set_value(std::move(link)); }, limit);
        if (f.wait_for(10s) != std::future_status::ready) return fail("test wait timed out");
        return f.get();
    }

    transport::ActiveConnection spawn(std::uint64_t id, transport::Link link, protocol::WireMessage first,
                                      Events &events) {
        auto active = transport::spawn_connection(id, std::move(link), std::move(first), events.tx);
        EXPECT_TRUE(active) << active.error();
        return active ? std::move(*active) : transport::ActiveConnection{};
    }

    transport::Link accepted_link(Events &events) {
        auto event = events.next();
        if (!event || !std::holds_alternative<ConnectionEvent::Accepted>(event->value)) {
            ADD_FAILURE() << "no Accepted event";
            return {};
        }
        return std::get<ConnectionEvent::Accepted>(event->value).link;
    }

    // Two connected cores: `a` dialled `b`; both Hellos have been read.
    struct Pair {
        Events a_events, b_events;
        transport::ActiveConnection a, b;
    };
    void connect(Pair &pair) {
        quic::Endpoint server = serve(pair.b_events);
        quic::Endpoint client = make(*client_id);
        transport::connect_in_background("server", client, at(server), pair.a_events.tx);
        auto event = pair.a_events.next();
        ASSERT_TRUE(event && std::holds_alternative<ConnectionEvent::Connected>(event->value));
        auto &connected = std::get<ConnectionEvent::Connected>(event->value);
        EXPECT_EQ(connected.peer_id, "server");
        ASSERT_TRUE(connected.link) << connected.link.error();
        pair.a = spawn(1, std::move(*connected.link), hello("client"), pair.a_events);
        pair.b = spawn(2, accepted_link(pair.b_events), hello("server"), pair.b_events);
        auto a_first = pair.a_events.message();
        auto b_first = pair.b_events.message();
        EXPECT_EQ(a_first.message, hello("server"));
        EXPECT_EQ(b_first.message, hello("client"));
    }

    // A plain QUIC client that has sent a Hello, and the accepting side's connection.
    struct RawPeer {
        Events events;
        quic::Connection raw;
        transport::ActiveConnection active;
    };
    void connect_raw(RawPeer &peer) {
        quic::Endpoint server = serve(peer.events);
        quic::Endpoint client = make(*client_id);
        auto link = dial(client, at(server));
        ASSERT_TRUE(link) << link.error();
        peer.raw = link->connection;
        peer.raw.send(frame_of(hello("client")), {});
        peer.active = spawn(7, accepted_link(peer.events), hello("server"), peer.events);
        EXPECT_EQ(peer.events.message().message, hello("client"));
    }

    // A connection dialled to a plain QUIC server, whose end of it is a FrameSink not yet reading.
    struct SinkPeer {
        Events events;
        quic::Endpoint server, client;
        transport::ActiveConnection active;
        std::shared_ptr<FrameSink> sink;
    };
    void connect_to_sink(SinkPeer &peer) {
        auto raw = serve_raw(peer.server);
        peer.client = make(*client_id);
        auto link = dial(peer.client, at(peer.server));
        ASSERT_TRUE(link) << link.error();
        peer.active = spawn(1, std::move(*link), hello("client"), peer.events);
        ASSERT_EQ(raw.wait_for(5s), std::future_status::ready);
        peer.sink = std::make_shared<FrameSink>();
        peer.sink->conn = raw.get();
    }
};

TEST_F(TransportTest, HandshakeWrapsBothSidesAndCarriesFramesInOrder) {
    Pair pair;
    connect(pair);
    EXPECT_EQ(pair.a.fingerprint, server_id->fingerprint);
    EXPECT_EQ(pair.b.fingerprint, client_id->fingerprint);
    EXPECT_EQ(pair.b.remote, pair.b.connection.remote());
    EXPECT_EQ(pair.a.remote.address(), loopback);
    EXPECT_FALSE(pair.a.peer_id);
    EXPECT_FALSE(pair.a.protocol);
    EXPECT_FALSE(pair.a.pace_motion->load());

    for (std::uint64_t i = 0; i < 50; ++i) {
        pair.a.send_control(protocol::Ping{i});
        pair.b.send_control(protocol::Pong{i});
    }
    for (std::uint64_t i = 0; i < 50; ++i) {
        auto at_b = pair.b_events.message();
        EXPECT_EQ(at_b.connection_id, 2u);
        EXPECT_EQ(at_b.message, protocol::WireMessage(protocol::Ping{i}));
        EXPECT_GT(at_b.permit.bytes(), 0u);
        EXPECT_EQ(pair.a_events.message().message, protocol::WireMessage(protocol::Pong{i}));
    }
}

TEST_F(TransportTest, DataLinkDialReportsSessionAndTokenAndWritesDataHelloFirst) {
    Events dialler, acceptor;
    quic::Endpoint server = serve(acceptor, {}, true);
    quic::Endpoint client = make(*client_id, {}, true);
    transport::connect_data_in_background(9, 77, client, at(server), dialler.tx);
    auto event = dialler.next();
    ASSERT_TRUE(event && std::holds_alternative<ConnectionEvent::DataConnected>(event->value));
    auto &connected = std::get<ConnectionEvent::DataConnected>(event->value);
    EXPECT_EQ(connected.session_id, 9u);
    EXPECT_EQ(connected.token, 77u);
    ASSERT_TRUE(connected.link) << connected.link.error();
    auto a = spawn(1, std::move(*connected.link), protocol::DataHello{"client", 77}, dialler);
    a.send_control(protocol::Ping{1});

    auto accepted = acceptor.next();
    ASSERT_TRUE(accepted && std::holds_alternative<ConnectionEvent::Accepted>(accepted->value));
    EXPECT_TRUE(std::get<ConnectionEvent::Accepted>(accepted->value).data);
    auto b = spawn(2, std::get<ConnectionEvent::Accepted>(accepted->value).link, hello("server"), acceptor);
    EXPECT_EQ(acceptor.message().message, protocol::WireMessage(protocol::DataHello{"client", 77}));
    EXPECT_EQ(acceptor.message().message, protocol::WireMessage(protocol::Ping{1}));
}

TEST_F(TransportTest, LinkWithoutCertificateIsRefused) {
    Events events;
    auto active = transport::spawn_connection(1, transport::Link{}, hello("x"), events.tx);
    ASSERT_FALSE(active);
    EXPECT_EQ(active.error(), "the peer showed no certificate");
}

TEST_F(TransportTest, DiallingASilentPortTimesOut) {
    asio::ip::udp::socket silent(io, asio::ip::udp::endpoint(loopback, 0));
    quic::Endpoint client = make(*client_id);
    auto started = Clock::now();
    auto link = dial(client, silent.local_endpoint(), 300ms);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), "connection timed out");
    EXPECT_GE(Clock::now() - started, 300ms);
}

TEST_F(TransportTest, HalfMadeConnectionsAreNeverAccepted) {
    struct Case {
        const char *name;
        quic::EndpointOptions client;
        bool opens_stream;
    };
    const Case cases[] = {
        {"client without certificate", no_certificate(), true},
        {"client with another protocol", other_alpn(), true},
        {"client that never opens its stream", {}, false},
    };
    for (const auto &c : cases) {
        Events events;
        quic::EndpointOptions quick;
        quick.accept_timeout = 400ms;
        quic::Endpoint server = serve(events, quick);
        quic::Endpoint client = make(*client_id, c.client);
        auto link = dial(client, at(server), 1s);
        if (link && c.opens_stream) link->connection.send(frame_of(hello("client")), {});
        EXPECT_FALSE(events.next(1s)) << c.name;
        // The half-made connection is dropped.
        test_support::eventually([&] { return server.connection_count() == 0; }, 3s);
        EXPECT_EQ(server.connection_count(), 0u) << c.name;
    }
}

TEST_F(TransportTest, PeerEndingsGiveTheirReasons) {
    protocol::Bytes ping = frame_of(protocol::Ping{5});
    protocol::Bytes unknown = ping;
    unknown[4 + 3] = 42;  // the header's type code
    protocol::Bytes big_ping = frame_of(protocol::Ping{6});
    big_ping.resize(4 + protocol::max_frame_length);  // trailing bytes of a known type are ignored
    big_ping[0] = 0x00, big_ping[1] = 0x10, big_ping[2] = 0x00, big_ping[3] = 0x00;
    protocol::Bytes bad_magic = ping;
    bad_magic[4] = 'Z';

    enum class End { finish, close0, close3 };
    struct Case {
        const char *name;
        protocol::Bytes bytes;
        std::vector<protocol::WireMessage> delivered;
        End end;
        std::string reason;
    };
    const Case cases[] = {
        {"complete frame, then end of stream",
         ping,
         {protocol::Ping{5}},
         End::finish,
         "peer closed the connection"},
        {"2 of 4 length bytes", {0, 0}, {}, End::finish, "peer closed the connection"},
        {"end in the middle of a body",
         {ping.begin(), ping.end() - 3},
         {},
         End::finish,
         "read failed: early eof"},
        {"length above 1 MiB",
         raw_frame(1'048'577, {}),
         {},
         End::finish,
         "read failed: invalid frame length: 1048577"},
        {"length 0", raw_frame(0, {}), {}, End::finish, "read failed: invalid frame length: 0"},
        {"unknown type skipped", unknown, {}, End::finish, "peer closed the connection"},
        {"1 MiB frame is read", big_ping, {protocol::Ping{6}}, End::finish, "peer closed the connection"},
        {"undecodable frame", bad_magic, {}, End::finish, "read failed: invalid wire magic"},
        {"close with code 3", ping, {protocol::Ping{5}}, End::close3, "refused by the other device"},
        {"close with code 0", ping, {protocol::Ping{5}}, End::close0, "peer closed the connection"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        connect_raw(peer);
        protocol::Bytes bytes = c.bytes;
        if (c.delivered.empty() && c.end != End::finish) bytes.clear();
        // A Ping after the case's bytes shows that the loop reads on.
        if (std::string(c.name) == "unknown type skipped")
            bytes.insert(bytes.end(), ping.begin(), ping.end());
        peer.raw.send(bytes, {});
        std::vector<protocol::WireMessage> expected = c.delivered;
        if (std::string(c.name) == "unknown type skipped") expected.push_back(protocol::Ping{5});
        for (const auto &m : expected) {
            auto got = peer.events.message();
            EXPECT_EQ(got.message, m);
        }
        switch (c.end) {
        case End::finish: peer.raw.finish(); break;
        case End::close0: peer.raw.close(0, "bye"); break;
        case End::close3: peer.raw.close(3, ""); break;
        }
        EXPECT_EQ(peer.events.closed(), c.reason);
    }
}

TEST_F(TransportTest, ClosingWithACodeTellsThePeerAndReportsNothingLocally) {
    const std::pair<std::uint64_t, const char *> cases[] = {
        {0, "peer closed the connection"},
        {1, "pairing declined on the other device"},
        {2, "disconnected on the other device"},
        {3, "refused by the other device"},
        {4, "pairing timed out"},
        {9, "peer closed the connection"},
    };
    for (const auto &[code, reason] : cases) {
        SCOPED_TRACE(code);
        Pair pair;
        connect(pair);
        pair.a.close(code);
        EXPECT_EQ(pair.b_events.closed(), reason);
        // The peer's write loop notices too once it writes.
        pair.b.send_control(protocol::Ping{1});
        auto second = pair.b_events.next(500ms);
        if (second) {
            ASSERT_TRUE(std::holds_alternative<ConnectionEvent::Closed>(second->value));
            EXPECT_EQ(std::get<ConnectionEvent::Closed>(second->value).reason, reason);
        }
        EXPECT_FALSE(pair.a_events.next(200ms));
    }
}

TEST_F(TransportTest, DroppingTheConnectionFinishesTheStreamQuietly) {
    Pair pair;
    connect(pair);
    pair.a.send_control(protocol::Ping{3});
    pair.a = transport::ActiveConnection{};
    EXPECT_EQ(pair.b_events.message().message, protocol::WireMessage(protocol::Ping{3}));
    EXPECT_EQ(pair.b_events.closed(), "peer closed the connection");
    EXPECT_FALSE(pair.a_events.next(200ms));
}

TEST_F(TransportTest, UnencodableMessageEndsTheWriteLoop) {
    Pair pair;
    connect(pair);
    protocol::Hello too_long = std::get<protocol::Hello>(hello("client"));
    too_long.device_id.assign(protocol::max_identity_bytes + 1, 'x');
    auto expected = protocol::encode_message(too_long);
    ASSERT_FALSE(expected);
    pair.a.send_control(too_long);
    EXPECT_EQ(pair.a_events.closed(), "write failed: " + expected.error());
    // Once the loop has ended, the control queue drops everything.
    EXPECT_TRUE(pair.a.control.is_closed());
}

// The writer is held up by a peer that does not read; what is queued meanwhile
// comes out in priority order once it reads again.
TEST_F(TransportTest, StalledWriterKeepsPriorityAndQueueLimits) {
    SinkPeer peer;
    ASSERT_NO_FATAL_FAILURE(connect_to_sink(peer));
    auto &active = peer.active;
    auto &sink = peer.sink;

    constexpr std::uint32_t chunks = 60;  // 3.9 MB: far more than the flow-control window
    std::vector<protocol::WireMessage> bulk;
    for (std::uint32_t i = 0; i < chunks; ++i) bulk.push_back(clip_chunk(i, chunks));
    sink->start_holding();
    active.bulk->replace(bulk);
    // The writer stops once the sink has all the flow-control window lets through and the
    // stream holds what it may beyond that. The first is seen; then the writer has only
    // the acknowledgements of the last packets left to act on, so the chunks it takes
    // stop changing soon after: a while without a change (longer on a loaded machine)
    // tells.
    const secure::TransportSettings sink_side = secure::transport(true, true);
    const std::size_t window = std::min(sink_side.stream_window, sink_side.connection_window);
    ASSERT_TRUE(test_support::eventually([&] { return sink->held_bytes() >= window; }));
    const auto quiet =
        std::chrono::duration_cast<std::chrono::milliseconds>(200ms * mavrole_test::load_factor());
    std::size_t left = active.bulk->size();
    for (auto since = Clock::now(); Clock::now() - since < quiet;) {
        std::this_thread::sleep_for(10ms);
        if (const std::size_t now = active.bulk->size(); now != left) {
            left = now;
            since = Clock::now();
        }
    }
    ASSERT_GT(left, 0u);
    EXPECT_EQ(sink->held_bytes(), window);

    for (std::uint64_t i = 0; i < 70; ++i) active.send_control(protocol::Ping{i});
    ASSERT_TRUE(active.input->push(key(4)));
    std::atomic<int> data_sent = 0;
    std::atomic<pid_t> producer_id = 0;
    std::thread producer([&] {
        producer_id = mavrole_test::thread_id();
        for (std::uint32_t i = 0; i < 6; ++i) {
            ASSERT_TRUE(active.data.send_wait(protocol::FileChunk{1, 0, i, protocol::Bytes(10, 1)}));
            ++data_sent;
        }
    });
    // The data queue takes four; the producer then waits for room that does not come.
    EXPECT_TRUE(test_support::eventually(
        [&] { return data_sent.load() >= 4 && mavrole_test::thread_blocked(producer_id); }));
    EXPECT_EQ(data_sent.load(), 4);

    sink->release();
    producer.join();
    const std::size_t total = 1 + chunks + 64 + 1 + 6;
    ASSERT_TRUE(sink->wait_for(total));
    // All have come; a while for a frame too many to show itself.
    std::this_thread::sleep_for(100ms);
    auto frames = sink->take();
    ASSERT_EQ(frames.size(), total);

    std::vector<std::uint8_t> types;
    for (const auto &f : frames) types.push_back(type_of(f.message));
    EXPECT_EQ(types[0], protocol::Hello::type_code);
    // Chunks already taken, then 64 pings (the 65th to 70th were dropped), the
    // input, the chunks left, and the data.
    std::size_t first_ping = 1;
    while (first_ping < types.size() && types[first_ping] == protocol::ClipboardChunk::type_code)
        ++first_ping;
    const std::size_t taken = first_ping - 1;
    EXPECT_EQ(taken + left, chunks);
    for (std::uint64_t i = 0; i < 64; ++i)
        EXPECT_EQ(frames[first_ping + i].message, protocol::WireMessage(protocol::Ping{i}));
    EXPECT_EQ(types[first_ping + 64], protocol::InputBatch::type_code);
    for (std::uint32_t i = 0; i < chunks; ++i)
        EXPECT_EQ(frames[i < taken ? 1 + i : first_ping + 65 + (i - taken)].message, bulk[i]) << i;
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(frames[total - 6 + i].message,
                  protocol::WireMessage(protocol::FileChunk{1, 0, i, protocol::Bytes(10, 1)}));
}

// A main loop that holds 4 MiB of messages stops the reader, and through QUIC
// flow control the sender; nothing is lost or reordered when it lets go.
TEST_F(TransportTest, ReceiveBudgetStopsTheSenderUntilPermitsReturn) {
    Pair pair;
    connect(pair);
    constexpr std::uint64_t count = 160;  // 10 MiB
    std::atomic<std::uint64_t> produced = 0;
    std::thread producer([&] {
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!pair.a.data.send_wait(
                    protocol::FileChunk{1, 2, i, protocol::Bytes(64 * 1024, std::uint8_t(i))}))
                return;
            ++produced;
        }
    });

    std::vector<ConnectionEvent::Message> held;
    std::size_t held_bytes = 0;
    while (auto event = pair.b_events.next(500ms)) {
        auto *m = std::get_if<ConnectionEvent::Message>(&event->value);
        ASSERT_TRUE(m);
        held_bytes += m->permit.bytes();
        held.push_back(std::move(*m));
    }
    ASSERT_FALSE(held.empty());
    const std::size_t frame_length = held.front().permit.bytes();
    EXPECT_LE(held_bytes, transport::receive_budget);
    EXPECT_GT(held_bytes + frame_length, transport::receive_budget);
    EXPECT_LT(produced.load(), count);

    std::uint64_t next = 0;
    auto check = [&](const ConnectionEvent::Message &m) {
        auto *chunk = std::get_if<protocol::FileChunk>(&m.message);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->offset, next);
        EXPECT_EQ(chunk->data, protocol::Bytes(64 * 1024, std::uint8_t(next)));
        ++next;
    };
    for (auto &m : held) check(m);
    // One message handled lets the next frame in.
    const std::size_t before = held.size();
    held.erase(held.begin());
    auto resumed = pair.b_events.message();
    check(resumed);
    EXPECT_GE(before, 2u);
    held.clear();
    while (next < count) {
        auto m = pair.b_events.message();
        if (!std::holds_alternative<protocol::FileChunk>(m.message)) break;
        check(m);
    }
    producer.join();
    EXPECT_EQ(next, count);
}

TEST_F(TransportTest, PacedMotionWaitsForTheSlotWhileKeysGoAtOnce) {
    SinkPeer peer;
    ASSERT_NO_FATAL_FAILURE(connect_to_sink(peer));
    auto &active = peer.active;
    auto &sink = peer.sink;
    sink->start();
    ASSERT_TRUE(sink->wait_for(1));
    std::size_t seen = 1;
    auto next_frames = [&](std::size_t n) {
        EXPECT_TRUE(sink->wait_for(seen + n));
        auto frames = sink->take();
        std::vector<FrameSink::Frame> out(frames.begin() + static_cast<std::ptrdiff_t>(seen), frames.end());
        seen = frames.size();
        return out;
    };
    auto events_of = [](const protocol::WireMessage &m) {
        auto *batch = std::get_if<protocol::InputBatch>(&m);
        std::vector<std::uint32_t> kinds;
        if (batch)
            for (const auto &e : batch->events) kinds.push_back(e.kind);
        return kinds;
    };

    // Unpaced: motion goes as soon as it is queued, ahead of bulk.
    active.input->reset();
    ASSERT_TRUE(active.input->push(motion(1)));
    active.bulk->replace({clip_chunk(0, 1)});
    auto plain = next_frames(3);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(type_of(plain[0].message), protocol::InputReset::type_code);
    EXPECT_EQ(events_of(plain[1].message), std::vector<std::uint32_t>{1});
    EXPECT_EQ(type_of(plain[2].message), protocol::ClipboardChunk::type_code);

    // Paced: the input reset is an input write, and motion queued behind it waits for
    // its slot one interval later. The slot is lengthened here so that what is held can
    // be told from what is merely late on a busy machine: the writer starts the slot once
    // the reset is written, after `before`, so no load makes the motion come sooner.
    active.pace_motion->store(true);
    active.pace_motion->set_interval(200ms);
    const auto before = Clock::now();
    active.input->reset();
    ASSERT_TRUE(active.input->push(motion(2)));
    auto released = next_frames(2);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(type_of(released[0].message), protocol::InputReset::type_code);
    EXPECT_EQ(events_of(released[1].message), std::vector<std::uint32_t>{1});
    EXPECT_GE(released[1].at - before, 200ms);

    // While motion is held, bulk goes; a key queued meanwhile goes at once and takes the
    // motion with it. The slot now outlasts the test, so the order alone shows both.
    active.pace_motion->set_interval(1h);
    active.input->reset();
    ASSERT_TRUE(active.input->push(motion(3)));
    active.bulk->replace({clip_chunk(0, 1)});
    auto held = next_frames(2);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(type_of(held[0].message), protocol::InputReset::type_code);
    EXPECT_EQ(type_of(held[1].message), protocol::ClipboardChunk::type_code);
    ASSERT_TRUE(active.input->push(key(4)));
    auto keyed = next_frames(1);
    ASSERT_EQ(keyed.size(), 1u);
    EXPECT_EQ(events_of(keyed[0].message), (std::vector<std::uint32_t>{1, 5}));
}

}  // namespace

// Frames that arrive while the main loop has not emptied its queue wake it once; all of
// them are handed over, in order, with their permits.
TEST_F(TransportTest, BurstOfFramesWakesTheMainLoopOnce) {
    Pair pair;
    connect(pair);
    std::atomic<int> wakes = 0;
    pair.b_events.rx.set_notify([&] { ++wakes; });
    // A chunk behind the pings, on the same stream, that fires b's armed follow-up: once
    // that has been written, b's read loop has handed every ping over.
    pair.b.follow_up->arm(7, 1, 10, protocol::FileRequest{7, 2, 0});
    for (std::uint64_t i = 0; i < 40; ++i) ASSERT_TRUE(pair.a.data.send_wait(protocol::Ping{i}));
    const protocol::FileChunk last{7, 1, 0, protocol::Bytes(10, 3)};
    ASSERT_TRUE(pair.a.data.send_wait(last));
    EXPECT_TRUE(test_support::eventually([&] { return pair.b.follow_up->take_sent(7, 1); }));
    EXPECT_EQ(wakes.load(), 1);
    for (std::uint64_t i = 0; i < 40; ++i) {
        auto m = pair.b_events.message();
        EXPECT_EQ(m.message, protocol::WireMessage(protocol::Ping{i}));
        EXPECT_GT(m.permit.bytes(), 0u);
    }
    EXPECT_EQ(pair.b_events.message().message, protocol::WireMessage(last));
    pair.b_events.rx.set_notify({});
}

// The chunk that ends the armed file makes the read loop write the next request itself,
// before the chunk reaches the main loop; other chunks, or a disarmed follow-up, send nothing.
TEST_F(TransportTest, ChunkEndingAFileSendsTheArmedRequest) {
    Pair pair;
    connect(pair);
    auto chunk = [](std::uint32_t entry, std::uint64_t offset, std::size_t size) {
        return protocol::FileChunk{7, entry, offset, protocol::Bytes(size, 3)};
    };
    pair.b.follow_up->arm(7, 1, 100, protocol::FileRequest{7, 2, 0});
    for (auto sent : {chunk(1, 0, 60), chunk(0, 0, 100), chunk(1, 60, 40)}) {
        ASSERT_TRUE(pair.a.data.send_wait(sent));
        EXPECT_EQ(pair.b_events.message().message, protocol::WireMessage(sent));
        // Only the last one ends entry 1; by the time it is here the request has gone.
        const bool ends = sent.entry == 1 && sent.offset == 60;
        EXPECT_EQ(pair.b.follow_up->take_sent(7, 1), ends);
    }
    EXPECT_EQ(pair.a_events.message().message, protocol::WireMessage(protocol::FileRequest{7, 2, 0}));
    EXPECT_FALSE(pair.b.follow_up->take_sent(7, 1));

    pair.b.follow_up->arm(7, 2, 10, protocol::FileRequest{7, 3, 0});
    pair.b.follow_up->disarm();
    ASSERT_TRUE(pair.a.data.send_wait(chunk(2, 0, 10)));
    EXPECT_EQ(pair.b_events.message().message, protocol::WireMessage(chunk(2, 0, 10)));
    EXPECT_FALSE(pair.a_events.next(300ms));
    EXPECT_FALSE(pair.b.follow_up->take_sent(7, 2));
}

// A frame queued by a producer that runs on the connection's strand (an upload answering
// a request from the read loop) is on the wire before that handler returns, not a few
// turns of the strand later.
TEST_F(TransportTest, FrameQueuedOnTheConnectionsStrandLeavesInThatTurn) {
    Pair pair;
    connect(pair);
    // a's Hello has arrived, so its write was handed to the stream and the write loop's
    // turn to go on was queued on the strand before this: one turn of the strand later the
    // loop is idle.
    std::promise<void> idle;
    asio::post(pair.a.connection.strand(), [&] { idle.set_value(); });
    idle.get_future().wait();
    const protocol::WireMessage request = protocol::FileRequest{7, 1, 0};
    std::promise<std::pair<std::uint64_t, std::uint64_t>> counted;
    asio::post(pair.a.connection.strand(), [&] {
        const auto before = pair.a.connection.stats().packets_sent;
        EXPECT_TRUE(pair.a.data.send(request));
        counted.set_value({before, pair.a.connection.stats().packets_sent});
    });
    auto [before, after] = counted.get_future().get();
    EXPECT_GT(after, before);
    EXPECT_EQ(pair.b_events.message().message, request);
}
