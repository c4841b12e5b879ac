#include "quic/quic.h"

#include <asio/ip/udp.hpp>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <ngtcp2/ngtcp2.h>

#include "quic/ngtcp2_compat.h"
#include "quic_fixture.h"
#include "test_support.h"

#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <ctime>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

template <class T>
T await(std::future<T> &future, std::chrono::milliseconds limit = 10s) {
    if (future.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "timed out waiting";
        return T(fail("test wait timed out"));
    }
    return future.get();
}

quic::Bytes pattern(std::size_t size, std::uint8_t seed) {
    quic::Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>((i * 131 + seed + i / 7919) & 0xff);
    return out;
}

// Reads the stream to its end; gives credit back as it goes when `consume`.
struct Reader : std::enable_shared_from_this<Reader> {
    quic::Connection conn;
    std::atomic<bool> consume = true;
    std::mutex mutex;
    quic::Bytes bytes;
    std::promise<Result<quic::Bytes>> done;

    void next() {
        conn.receive(256 * 1024, [self = shared_from_this()](Result<quic::Bytes> r) {
            if (!r) return self->done.set_value(fail(r.error()));
            if (r->empty()) {
                std::lock_guard lock(self->mutex);
                return self->done.set_value(self->bytes);
            }
            {
                std::lock_guard lock(self->mutex);
                self->bytes.insert(self->bytes.end(), r->begin(), r->end());
            }
            if (self->consume) self->conn.consume(r->size());
            self->next();
        });
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return bytes.size();
    }
};

std::shared_ptr<Reader> read_all(quic::Connection conn, bool consume = true) {
    auto reader = std::make_shared<Reader>();
    reader->conn = conn;
    reader->consume = consume;
    reader->next();
    return reader;
}

// Queues `bytes` in 100 kB writes, then the end of the stream; counts the
// writes the stream has taken.
std::shared_ptr<std::atomic<std::size_t>> send_all(quic::Connection conn, const quic::Bytes &bytes) {
    auto taken = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t at = 0; at < bytes.size(); at += 100'000) {
        std::size_t n = std::min<std::size_t>(100'000, bytes.size() - at);
        conn.send(quic::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + n)),
                  [taken, n](Status s) {
                      if (s) *taken += n;
                  });
    }
    conn.finish();
    return taken;
}

// A datagram waiting at a non-blocking `socket` within `limit`, and where it came from; the
// wait is poll() on the socket, so it ends as soon as one arrives.
std::optional<std::pair<quic::Bytes, asio::ip::udp::endpoint>>
receive_within(asio::ip::udp::socket &socket, std::chrono::milliseconds limit) {
    pollfd ready{socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    quic::Bytes packet(2048);
    asio::ip::udp::endpoint from;
    asio::error_code ec;
    std::size_t n = socket.receive_from(asio::buffer(packet), from, 0, ec);
    if (ec) return std::nullopt;
    packet.resize(n);
    return std::pair{std::move(packet), from};
}

// The next datagram a non-blocking `socket` gets from `peer` within `limit`.
std::optional<quic::Bytes> next_from(asio::ip::udp::socket &socket, const asio::ip::udp::endpoint &peer,
                                     std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
        auto got = receive_within(socket, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        if (got && got->second == peer) return std::move(got->first);
    }
    return std::nullopt;
}

// A QUIC version 1 Retry: a long header of type 3.
bool is_retry(const quic::Bytes &packet) {
    return packet.size() > 5 && (packet[0] & 0xf0) == 0xf0 && packet[1] == 0 && packet[2] == 0 &&
           packet[3] == 0 && packet[4] == 1;
}

// Passes datagrams between one client and the server at `server_port`, keeping the client's.
class Relay {
public:
    explicit Relay(std::uint16_t server_port)
        : server_(loopback, server_port),
          socket_(io_, asio::ip::udp::endpoint(loopback, 0)) {
        socket_.non_blocking(true);
        port_ = socket_.local_endpoint().port();
        thread_ = std::thread([this] { run(); });
    }
    ~Relay() { stop(); }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    std::uint16_t port() const { return port_; }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<quic::Bytes> from_client() {
        std::lock_guard lock(mutex_);
        return kept_;
    }

private:
    void run() {
        asio::ip::udp::endpoint client;
        while (!stopping_) {
            // A short poll, so that stop() is seen soon after it is asked.
            auto got = receive_within(socket_, 20ms);
            if (!got) continue;
            auto &[packet, from] = *got;
            asio::error_code ec;
            if (from == server_) {
                if (client.port() != 0) socket_.send_to(asio::buffer(packet), client, 0, ec);
                continue;
            }
            client = from;
            socket_.send_to(asio::buffer(packet), server_, 0, ec);
            std::lock_guard lock(mutex_);
            kept_.push_back(std::move(packet));
        }
    }

    asio::io_context io_;  // never run: the socket is used directly
    asio::ip::udp::endpoint server_;
    asio::ip::udp::socket socket_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::vector<quic::Bytes> kept_;
    std::thread thread_;
};

struct CertShape {
    time_t not_before = 157766400;
    time_t not_after = 4'000'000'000;
    bool foreign_issuer = false;  // signed by another key than its own
    bool mismatched_key = false;  // the file holds a key that is not the certificate's
};

gnutls_x509_privkey_t new_key() {
    gnutls_x509_privkey_t key;
    gnutls_x509_privkey_init(&key);
    gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
    return key;
}

std::string export_pem(gnutls_x509_privkey_t key, gnutls_x509_crt_t crt) {
    gnutls_datum_t k{}, c{};
    gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN, &k);
    gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &c);
    std::string pem = std::string(reinterpret_cast<char *>(k.data), k.size) +
                      std::string(reinterpret_cast<char *>(c.data), c.size);
    gnutls_free(k.data);
    gnutls_free(c.data);
    return pem;
}

// Identities no core would make, to see what the TLS layer lets through.
secure::Identity odd_identity(const CertShape &shape) {
    gnutls_x509_privkey_t key = new_key();
    gnutls_x509_privkey_t issuer_key = new_key();
    gnutls_x509_crt_t crt, issuer;
    gnutls_x509_crt_init(&crt);
    gnutls_x509_crt_init(&issuer);
    unsigned char serial[] = {0x11, 0x22};
    for (auto [c, k, cn] : {std::tuple{issuer, issuer_key, "Some Authority"}, std::tuple{crt, key, "odd"}}) {
        gnutls_x509_crt_set_version(c, 3);
        gnutls_x509_crt_set_serial(c, serial, sizeof serial);
        gnutls_x509_crt_set_key(c, k);
        gnutls_x509_crt_set_dn_by_oid(c, GNUTLS_OID_X520_COMMON_NAME, 0, cn,
                                      static_cast<unsigned>(strlen(cn)));
        gnutls_x509_crt_set_activation_time(c, shape.not_before);
        gnutls_x509_crt_set_expiration_time(c, shape.not_after);
    }
    gnutls_x509_crt_sign2(issuer, issuer, issuer_key, GNUTLS_DIG_SHA256, 0);
    if (shape.foreign_issuer)
        gnutls_x509_crt_sign2(crt, issuer, issuer_key, GNUTLS_DIG_SHA256, 0);
    else
        gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0);
    std::string pem = export_pem(shape.mismatched_key ? issuer_key : key, crt);
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_crt_deinit(issuer);
    gnutls_x509_privkey_deinit(key);
    gnutls_x509_privkey_deinit(issuer_key);
    auto id = secure::Identity::from_pem(pem);
    EXPECT_TRUE(id) << id.error();
    return *id;
}

class QuicTest : public QuicFixture<2> {
protected:
    // A server that accepts every connection and reports the accepted ones.
    struct Server {
        quic::Endpoint endpoint;
        std::shared_ptr<std::promise<quic::Connection>> accepted =
            std::make_shared<std::promise<quic::Connection>>();
        std::shared_ptr<std::atomic<int>> successes = std::make_shared<std::atomic<int>>(0);
        std::shared_ptr<std::atomic<int>> incoming = std::make_shared<std::atomic<int>>(0);
        // Incoming connections whose accept has ended, either way.
        std::shared_ptr<std::atomic<int>> settled = std::make_shared<std::atomic<int>>(0);
    };
    Server serve(const secure::Identity &id, quic::EndpointOptions options = {}, bool data = false) {
        Server s{make(id, options, data)};
        s.endpoint.on_incoming(
            [a = s.accepted, ok = s.successes, seen = s.incoming, settled = s.settled](quic::Connection c) {
                ++*seen;
                c.accept([a, ok, settled, c](Status status) {
                    if (status && (*ok)++ == 0) a->set_value(c);
                    ++*settled;
                });
            });
        return s;
    }

    Result<quic::Connection> dial(const quic::Endpoint &from, std::uint16_t port,
                                  std::chrono::milliseconds limit = quic::default_dial_timeout) {
        auto p = std::make_shared<std::promise<Result<quic::Connection>>>();
        auto f = p->get_future();
        from.dial(
            asio::ip::udp::endpoint(loopback, port), [p](Result<quic::Connection> r) { p->set_value(r); },
            limit);
        return await(f);
    }
};

}  // namespace

TEST_F(QuicTest, HandshakeAndStreamBothWaysBeyondTheWindow) {
    Server server = serve(*server_id);
    quic::Endpoint client = make(*client_id);

    auto conn = dial(client, server.endpoint.local_port());
    ASSERT_TRUE(conn) << conn.error();
    EXPECT_EQ(conn->peer_fingerprint(), server_id->fingerprint);
    EXPECT_EQ(conn->peer_certificate(), server_id->certificate);

    // More than twice the 1.25 MB windows, each way at once.
    const quic::Bytes up = pattern(3'000'000, 1), down = pattern(2'600'000, 2);
    send_all(*conn, up);
    auto client_reader = read_all(*conn);

    auto accepted_future = server.accepted->get_future();
    ASSERT_EQ(accepted_future.wait_for(5s), std::future_status::ready);
    quic::Connection accepted = accepted_future.get();
    EXPECT_EQ(accepted.peer_fingerprint(), client_id->fingerprint);
    auto server_reader = read_all(accepted);
    send_all(accepted, down);

    auto got_up = server_reader->done.get_future();
    auto got_down = client_reader->done.get_future();
    auto up_result = await(got_up);
    auto down_result = await(got_down);
    ASSERT_TRUE(up_result) << up_result.error();
    ASSERT_TRUE(down_result) << down_result.error();
    EXPECT_TRUE(*up_result == up);
    EXPECT_TRUE(*down_result == down);

    quic::Stats stats = conn->stats();
    EXPECT_GT(stats.packets_sent, 100u);
    EXPECT_GT(stats.smoothed_rtt.count(), 0);
    EXPECT_GT(stats.min_rtt.count(), 0);
    EXPECT_EQ(*server.successes, 1);
    EXPECT_EQ(conn->remote().port(), server.endpoint.local_port());
}

TEST_F(QuicTest, HandshakeFailuresNeverReachAccept) {
    secure::Identity mismatched = odd_identity({.mismatched_key = true});
    quic::EndpointOptions skip;
    skip.quirks.skip_key_check = true;

    struct Case {
        const char *name;
        const secure::Identity *server;
        quic::EndpointOptions server_options;
        const secure::Identity *client;
        quic::EndpointOptions client_options;
    };
    const Case cases[] = {
        {"client without certificate", server_id, {}, client_id, no_certificate()},
        {"client with another protocol", server_id, {}, client_id, other_alpn()},
        {"client key does not fit its certificate", server_id, {}, &mismatched, skip},
        {"server key does not fit its certificate", &mismatched, skip, client_id, {}},
    };
    for (const auto &c : cases) {
        Server server = serve(*c.server, c.server_options);
        quic::Endpoint client = make(*c.client, c.client_options);
        auto conn = dial(client, server.endpoint.local_port(), 2s);
        EXPECT_FALSE(conn) << c.name;
        if (!conn) {
            EXPECT_NE(conn.error(), "connection timed out") << c.name;
        }
        // The server's own verdict on every connection it saw, not a pause for it.
        EXPECT_TRUE(test_support::eventually([&] { return *server.settled == *server.incoming; })) << c.name;
        EXPECT_EQ(*server.successes, 0) << c.name;
    }
}

TEST_F(QuicTest, ExpiredOrForeignIssuedCertificatesAreAccepted) {
    const CertShape shapes[] = {
        {.not_before = 315532800, .not_after = 631152000},  // 1980 to 1990
        {.foreign_issuer = true},
    };
    for (const auto &shape : shapes) {
        secure::Identity odd = odd_identity(shape);
        Server server = serve(*server_id);
        quic::Endpoint client = make(odd);
        auto conn = dial(client, server.endpoint.local_port());
        ASSERT_TRUE(conn) << conn.error();
        conn->send(quic::Bytes{1, 2, 3}, nullptr);
        auto accepted = server.accepted->get_future();
        ASSERT_EQ(accepted.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(accepted.get().peer_fingerprint(), odd.fingerprint);
    }
}

TEST_F(QuicTest, ApplicationCloseReachesPeerWithCode) {
    Server server = serve(*server_id);
    quic::Endpoint client = make(*client_id);
    auto conn = dial(client, server.endpoint.local_port());
    ASSERT_TRUE(conn) << conn.error();
    conn->send(quic::Bytes{42}, nullptr);
    auto accepted_future = server.accepted->get_future();
    ASSERT_EQ(accepted_future.wait_for(5s), std::future_status::ready);
    quic::Connection accepted = accepted_future.get();
    auto reader = read_all(accepted);

    conn->close(3, "bye");
    auto result_future = reader->done.get_future();
    auto result = await(result_future);
    EXPECT_FALSE(result);
    auto info = accepted.close_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->origin, quic::CloseInfo::Origin::peer);
    EXPECT_TRUE(info->application);
    EXPECT_EQ(info->code, 3u);
    EXPECT_EQ(info->reason, "bye");
    EXPECT_EQ(reader->size(), 1u) << "data sent before the close is still delivered";

    // Sending on the closed connection fails at once.
    std::promise<Status> sent;
    auto sent_future = sent.get_future();
    conn->send(quic::Bytes{1}, [&sent](Status s) { sent.set_value(s); });
    EXPECT_FALSE(await(sent_future));
}

TEST_F(QuicTest, DialToSilentPortTimesOut) {
    asio::ip::udp::socket silent(io, asio::ip::udp::endpoint(loopback, 0));
    quic::Endpoint client = make(*client_id);
    auto start = std::chrono::steady_clock::now();
    auto conn = dial(client, silent.local_endpoint().port(), 300ms);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error(), "connection timed out");
    EXPECT_GE(elapsed, 300ms);
    // The limit given, not the default one, ended it (however late this thread heard).
    EXPECT_LT(elapsed, quic::default_dial_timeout);
}

TEST_F(QuicTest, FloodOfInitialsIsCappedAndARealPeerStillGetsIn) {
    // Initials of fresh connections as a client sends them, caught by a socket that never
    // answers, so that they can be replayed from one address without a handshake behind them.
    asio::ip::udp::socket sink(io, asio::ip::udp::endpoint(loopback, 0));
    sink.non_blocking(true);
    quic::Endpoint catcher = make(*client_id);
    constexpr std::size_t flood = 40;
    for (std::size_t i = 0; i < flood; ++i)
        catcher.dial(
            asio::ip::udp::endpoint(loopback, sink.local_endpoint().port()), [](Result<quic::Connection>) {},
            500ms);
    // One Initial per connection: a repeat of one already caught is left out.
    std::map<quic::Bytes, quic::Bytes> by_dcid;
    test_support::eventually([&] {
        while (by_dcid.size() < flood) {
            quic::Bytes packet(2048);
            asio::ip::udp::endpoint from;
            asio::error_code ec;
            std::size_t n = sink.receive_from(asio::buffer(packet), from, 0, ec);
            if (ec) return false;
            packet.resize(n);
            ngtcp2_pkt_hd header;
            if (ngtcp2_accept(&header, packet.data(), packet.size()) != 0) continue;
            by_dcid.emplace(quic::Bytes(header.dcid.data, header.dcid.data + header.dcid.datalen),
                            std::move(packet));
        }
        return true;
    });
    ASSERT_EQ(by_dcid.size(), flood);

    // Initials taken without a Retry, in all and per address; beyond them each is retried.
    struct Case {
        std::size_t in_all, per_address, taken;
    } cases[] = {{8, 2, 2}, {4, 100, 4}};
    for (const auto &c : cases) {
        quic::EndpointOptions options;
        options.max_unproven_handshakes = c.in_all;
        options.max_unproven_per_address = c.per_address;
        options.accept_timeout = 60s;  // the stalled handshakes stay for the whole case
        Server server = serve(*server_id, options);
        const asio::ip::udp::endpoint target(loopback, server.endpoint.local_port());
        for (const auto &[dcid, initial] : by_dcid) sink.send_to(asio::buffer(initial), target);

        // Every Initial beyond the limits is answered with a Retry: no connection, no TLS work.
        std::size_t retries = 0;
        while (retries < flood - c.taken) {
            auto answer = next_from(sink, target, 10s);
            if (!answer) break;
            if (is_retry(*answer)) ++retries;
        }
        EXPECT_EQ(retries, flood - c.taken) << c.in_all << "/" << c.per_address;
        EXPECT_EQ(server.endpoint.connection_count(), c.taken) << c.in_all << "/" << c.per_address;

        // A real peer from the same address proves it and gets in; no stalled handshake
        // gave its place.
        quic::Endpoint client = make(*client_id);
        auto conn = dial(client, server.endpoint.local_port());
        ASSERT_TRUE(conn) << conn.error();
        auto accepted = server.accepted->get_future();
        conn->send(quic::Bytes{1}, [](Status) {});
        EXPECT_EQ(accepted.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(server.endpoint.connection_count(), c.taken + 1);
    }
}

TEST_F(QuicTest, RetryProvesTheAddressAndItsTokenHoldsNowhereElse) {
    // Both endpoints accept alike; with no unproven place every Initial is retried, with the
    // defaults a peer's first Initial is taken as it is.
    struct Case {
        const char *name;
        bool data;
        std::size_t unproven;
        bool retried;
    } cases[] = {{"control, defaults", false, quic::EndpointOptions{}.max_unproven_handshakes, false},
                 {"control, always retried", false, 0, true},
                 {"data, always retried", true, 0, true}};
    for (const auto &c : cases) {
        quic::EndpointOptions options;
        options.max_unproven_handshakes = c.unproven;
        Server server = serve(*server_id, options, c.data);
        // A relay between client and server keeps the client's Initials.
        Relay relay(server.endpoint.local_port());
        quic::Endpoint client = make(*client_id);
        auto conn = dial(client, relay.port());
        ASSERT_TRUE(conn) << c.name << ": " << conn.error();
        conn->send(quic::Bytes{1}, [](Status) {});
        auto accepted = server.accepted->get_future();
        ASSERT_EQ(accepted.wait_for(5s), std::future_status::ready) << c.name;
        // While the connection lasts, its connection id leads to it: replays start from its end.
        conn->close(0, "");
        ASSERT_TRUE(test_support::eventually([&] { return server.endpoint.connection_count() == 0; }, 10s))
            << c.name;
        relay.stop();

        std::optional<quic::Bytes> first, with_token;
        for (const auto &packet : relay.from_client()) {
            ngtcp2_pkt_hd header;
            if (ngtcp2_accept(&header, packet.data(), packet.size()) != 0) continue;
            const auto token = quic::detail::ngtcp2_compat::token_of(header);
            if (token.length == 0 && !first) first = packet;
            if (token.length > 0 && !with_token) with_token = packet;
        }
        ASSERT_TRUE(first) << c.name;
        EXPECT_EQ(with_token.has_value(), c.retried) << c.name;
        if (!with_token) continue;

        // The token replayed from another address opens nothing. A fresh Initial sent after it
        // is retried, which shows that the server has read the replay.
        asio::ip::udp::socket other(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
        other.non_blocking(true);
        const asio::ip::udp::endpoint target(loopback, server.endpoint.local_port());
        other.send_to(asio::buffer(*with_token), target);
        other.send_to(asio::buffer(*first), target);
        auto answer = next_from(other, target, 10s);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_TRUE(is_retry(*answer)) << c.name << ": the first answer is the Retry";
        EXPECT_EQ(server.endpoint.connection_count(), 0u) << c.name;
    }
}

TEST_F(QuicTest, EndpointCloseShowsCodeZeroToPeers) {
    auto bound = quic::QuicEndpoints::bind(&io, &io, 0, *server_id);
    ASSERT_TRUE(bound) << bound.error();
    EXPECT_EQ(bound->data_port, bound->data.local_port());
    EXPECT_NE(bound->data_port, bound->control.local_port());
    bound->control.on_incoming([](quic::Connection c) { c.accept([](Status) {}); });
    quic::Endpoint client = make(*client_id);
    auto conn = dial(client, bound->control.local_port());
    ASSERT_TRUE(conn) << conn.error();
    auto reader = read_all(*conn);
    conn->send(quic::Bytes{7}, nullptr);
    ASSERT_TRUE(test_support::eventually([&] { return bound->control.connection_count() != 0; }, 5s));

    std::promise<void> idle;
    auto idle_future = idle.get_future();
    bound->close([&idle] { idle.set_value(); });
    ASSERT_EQ(idle_future.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(bound->control.connection_count(), 0u);

    auto result_future = reader->done.get_future();
    EXPECT_FALSE(await(result_future));
    auto info = conn->close_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->origin, quic::CloseInfo::Origin::peer);
    EXPECT_TRUE(info->application);
    EXPECT_EQ(info->code, 0u);
    EXPECT_EQ(info->reason, "core stopped");

    // A closed endpoint dials no more.
    auto again = dial(bound->control, client.local_port());
    EXPECT_FALSE(again);
}

TEST_F(QuicTest, ReceiverWithoutCreditStopsSenderLosingNothing) {
    Server server = serve(*server_id);
    quic::Endpoint client = make(*client_id);
    auto conn = dial(client, server.endpoint.local_port());
    ASSERT_TRUE(conn) << conn.error();
    const quic::Bytes data = pattern(6'000'000, 3);
    auto taken = send_all(*conn, data);

    auto accepted_future = server.accepted->get_future();
    ASSERT_EQ(accepted_future.wait_for(5s), std::future_status::ready);
    quic::Connection accepted = accepted_future.get();
    auto reader = read_all(accepted, /*consume=*/false);

    // Without credit the flow stops at the window, and the writer waits: every byte the
    // window allows arrives, and then no more.
    const secure::TransportSettings server_side = secure::transport(true, true);
    const std::size_t window = std::min(server_side.stream_window, server_side.connection_window);
    EXPECT_TRUE(test_support::eventually([&] { return reader->size() >= window; }));
    const std::size_t before = reader->size();
    // A while for a byte beyond the window to show itself (a slow machine only gives
    // it longer).
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reader->size(), before);
    EXPECT_EQ(before, window);
    EXPECT_LT(taken->load(), data.size());

    // Credit for everything read so far lets the rest through, in order.
    reader->consume = true;
    accepted.consume(before);
    auto result_future = reader->done.get_future();
    auto result = await(result_future);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(*result == data);
    EXPECT_EQ(taken->load(), data.size());
    // Path MTU discovery took the packets past the 1,200 bytes every path must carry
    // (about 5,200 packets at that size, 4,300 at 1,444).
    EXPECT_LT(conn->stats().packets_sent, data.size() / 1300);
}

TEST_F(QuicTest, IdleConnectionWithWaitingReceiversLeavesWorkersAsleep) {
    Server server = serve(*server_id);
    quic::Endpoint client = make(*client_id);
    auto conn = dial(client, server.endpoint.local_port());
    ASSERT_TRUE(conn) << conn.error();
    send_all(*conn, quic::Bytes{1});
    auto accepted_future = server.accepted->get_future();
    ASSERT_EQ(accepted_future.wait_for(5s), std::future_status::ready);
    quic::Connection accepted = accepted_future.get();
    // Both sides wait for bytes that do not come; the first byte is taken first.
    std::promise<void> first;
    accepted.receive(1, [&first, accepted](Result<quic::Bytes>) {
        first.set_value();
        accepted.receive(1, [](Result<quic::Bytes>) {});
    });
    first.get_future().wait();
    conn->receive(1, [](Result<quic::Bytes>) {});

    auto cpu = [this] {
        std::chrono::nanoseconds total{0};
        for (auto &worker : workers) {
            clockid_t clock;
            timespec ts{};
            if (pthread_getcpuclockid(worker.native_handle(), &clock) == 0 && clock_gettime(clock, &ts) == 0)
                total += std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
        }
        return total;
    };
    // Half a second for a spinning worker to show itself. What is measured is the
    // workers' own processor time, which a loaded machine does not add to.
    const auto before = cpu();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(cpu() - before, 50ms);
}

// Request and answer, as a download of small files goes: each side answers what it reads
// from inside its receive handler. The acknowledgement rides with the answer, so an
// exchange costs one packet each way; an acknowledgement sent on its own leaves a gap in
// the numbers of the packets the peer must acknowledge, and the peer acknowledges at once
// too, so every exchange would cost two each way.
TEST_F(QuicTest, AnAnswerCarriesTheAcknowledgement) {
    constexpr std::size_t message = 32;
    constexpr int exchanges = 150;
    Server server = serve(*server_id);
    quic::Endpoint client = make(*client_id);
    auto conn = dial(client, server.endpoint.local_port());
    ASSERT_TRUE(conn) << conn.error();
    conn->send(quic::Bytes(message, 1), {});
    auto accepted_future = server.accepted->get_future();
    ASSERT_EQ(accepted_future.wait_for(5s), std::future_status::ready);
    quic::Connection accepted = accepted_future.get();

    // Reads `left` messages one at a time and answers each, unless it is the last and
    // `answer_last` is off.
    struct Echo : std::enable_shared_from_this<Echo> {
        quic::Connection conn;
        int left = 0;
        bool answer_last = true;
        std::promise<Status> done;
        void next() {
            conn.receive(message, message, [self = shared_from_this()](Result<quic::Bytes> r) {
                if (!r || r->size() != message) return self->done.set_value(fail("short read"));
                self->conn.consume(r->size());
                const bool last = --self->left == 0;
                if (!last || self->answer_last) self->conn.send(std::move(*r), {});
                if (last) return self->done.set_value(Status{});
                self->next();
            });
        }
    };
    auto start = [](quic::Connection c, bool answer_last) {
        auto echo = std::make_shared<Echo>();
        echo->conn = c;
        echo->left = exchanges;
        echo->answer_last = answer_last;
        echo->next();
        return echo;
    };
    // One packet per exchange each way; sent alone, every acknowledgement makes it two.
    // A round in which a thread waited for a processor sends more (the loss timer fires
    // before the answer is read and probes), so the fewest of a few rounds is what counts:
    // up to 1.7 leaves room for such waits, and a lone acknowledgement per exchange never
    // comes below 2 in any round.
    constexpr std::uint64_t bound = exchanges * 17 / 10;
    std::uint64_t fewest_client = UINT64_MAX, fewest_server = UINT64_MAX;
    for (int round = 0; round < 5 && (fewest_client >= bound || fewest_server >= bound); ++round) {
        if (round > 0) conn->send(quic::Bytes(message, 1), {});
        const auto client_before = conn->stats().packets_sent;
        const auto server_before = accepted.stats().packets_sent;
        auto at_server = start(accepted, true);
        auto at_client = start(*conn, false);
        auto server_done = at_server->done.get_future();
        auto client_done = at_client->done.get_future();
        ASSERT_TRUE(await(server_done));
        ASSERT_TRUE(await(client_done));
        fewest_client = std::min(fewest_client, conn->stats().packets_sent - client_before);
        fewest_server = std::min(fewest_server, accepted.stats().packets_sent - server_before);
    }
    EXPECT_LT(fewest_client, bound);
    EXPECT_LT(fewest_server, bound);
}
