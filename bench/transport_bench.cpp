// Loopback figures of the connection loops: bulk throughput against TLS 1.3 over
// TCP, handshake to first frame, and input latency under a concurrent bulk transfer.
#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "connection_event.h"
#include "transport.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t chunk_size = 64 * 1024;
constexpr std::size_t total_bytes = 256u << 20;
constexpr std::size_t chunk_count = total_bytes / chunk_size;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU seconds the whole process has used: on a loaded machine a steadier
// measure of the transport's cost than the wall clock.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto to_s = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return to_s(usage.ru_utime) + to_s(usage.ru_stime);
}

struct Side {
    chan::Sender<ConnectionEvent> tx;
    chan::Receiver<ConnectionEvent> rx;
    Side() : Side(chan::unbounded<ConnectionEvent>()) {}
    explicit Side(std::pair<chan::Sender<ConnectionEvent>, chan::Receiver<ConnectionEvent>> p)
        : tx(std::move(p.first)), rx(std::move(p.second)) {}
    std::optional<ConnectionEvent> next() {
        ConnectionEvent e;
        if (rx.recv_for(e, 20s) != chan::RecvStatus::Item) return std::nullopt;
        return e;
    }
};

struct Pair {
    Side a, b;
    transport::ActiveConnection ca, cb;
};

// Two devices as the core arranges them: each has a control and a data context, one worker each.
struct Bench {
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::vector<std::thread> workers;
    secure::Identity server_id = secure::Identity::generate("server")->identity;
    secure::Identity client_id = secure::Identity::generate("client")->identity;
    std::vector<quic::Endpoint> endpoints;

    Bench() {
        for (int i = 0; i < 4; ++i) {
            contexts.push_back(std::make_unique<asio::io_context>(1));
            guards.push_back(asio::make_work_guard(*contexts.back()));
        }
        for (auto &context : contexts) workers.emplace_back([io = context.get()] { io->run(); });
    }
    ~Bench() {
        for (auto &ep : endpoints) ep.close(0, "");
        std::this_thread::sleep_for(200ms);
        guards.clear();
        for (auto &context : contexts) context->stop();
        for (auto &t : workers) t.join();
    }
    quic::Endpoint make(const secure::Identity &id, bool data) {
        asio::io_context *io = contexts[(&id == &server_id ? 2 : 0) + (data ? 1 : 0)].get();
        auto ep = quic::endpoint(io, 0, id, data);
        if (!ep) std::abort();
        endpoints.push_back(*ep);
        return *ep;
    }
    // Dials and wraps both sides; answers the time from the dial to the first frame at the acceptor.
    Clock::duration connect(Pair &p, bool data) {
        quic::Endpoint server = make(server_id, data);
        server.on_incoming([tx = p.b.tx, data](quic::Connection c) { transport::accept_in_background(c, data, tx); });
        quic::Endpoint client = make(client_id, data);
        auto start = Clock::now();
        transport::connect_in_background("server", client, {asio::ip::make_address("127.0.0.1"), server.local_port()},
                                         p.a.tx);
        auto connected = p.a.next();
        auto &link = std::get<ConnectionEvent::Connected>(connected->value).link;
        if (!link) {
            std::fprintf(stderr, "dial: %s\n", link.error().c_str());
            std::abort();
        }
        p.ca = *transport::spawn_connection(1, std::move(*link), protocol::hello(1, 0x2F1B, "client", "c"), p.a.tx);
        auto accepted = p.b.next();
        p.cb = *transport::spawn_connection(2, std::get<ConnectionEvent::Accepted>(accepted->value).link,
                                            protocol::hello(1, 0x2F1B, "server", "s"), p.b.tx);
        auto first = p.b.next();
        auto took = Clock::now() - start;
        if (!std::holds_alternative<ConnectionEvent::Message>(first->value)) std::abort();
        p.a.next();  // the acceptor's Hello
        return took;
    }
};

// Sends chunk_count FileChunks on the data queue; `received` counts them at the peer.
double quic_bulk(Bench &bench) {
    Pair p;
    bench.connect(p, true);
    auto start = Clock::now();
    std::thread producer([&] {
        for (std::size_t i = 0; i < chunk_count; ++i)
            p.ca.data.send_wait(protocol::FileChunk{1, 0, i * chunk_size, protocol::Bytes(chunk_size, 7)});
    });
    std::size_t got = 0;
    while (got < chunk_count) {
        auto e = p.b.next();
        if (!e || !std::holds_alternative<ConnectionEvent::Message>(e->value)) break;
        ++got;  // the permit goes back as the event is dropped
    }
    auto took = Clock::now() - start;
    producer.join();
    return double(got * chunk_size) / seconds(took);
}

// TLS 1.3 over TCP with GnuTLS, the same 64 KiB frames, one thread per side.
double tcp_tls_bulk(const secure::Identity &id) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    listen(listener, 1);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);

    gnutls_certificate_credentials_t cred;
    gnutls_certificate_allocate_credentials(&cred);
    gnutls_datum_t cert{const_cast<unsigned char *>(id.certificate.data()), unsigned(id.certificate.size())};
    gnutls_datum_t key{const_cast<unsigned char *>(id.key.der.data()), unsigned(id.key.der.size())};
    gnutls_certificate_set_x509_key_mem(cred, &cert, &key, GNUTLS_X509_FMT_DER);
    const char *prio = "NORMAL:-VERS-ALL:+VERS-TLS1.3";

    auto session_for = [&](int fd, bool server) {
        gnutls_session_t s;
        gnutls_init(&s, server ? GNUTLS_SERVER : GNUTLS_CLIENT);
        gnutls_priority_set_direct(s, prio, nullptr);
        gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, cred);
        if (server) gnutls_certificate_server_set_request(s, GNUTLS_CERT_REQUIRE);
        gnutls_transport_set_int(s, fd);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int rc;
        do rc = gnutls_handshake(s);
        while (rc < 0 && !gnutls_error_is_fatal(rc));
        if (rc < 0) std::fprintf(stderr, "tls: %s\n", gnutls_strerror(rc));
        return s;
    };

    Clock::time_point start;
    std::thread server([&] {
        int fd = accept(listener, nullptr, nullptr);
        gnutls_session_t s = session_for(fd, true);
        std::vector<std::uint8_t> buf(chunk_size + 4);
        std::size_t got = 0;
        while (got < chunk_count) {
            std::size_t have = 0;
            while (have < buf.size()) {
                auto n = gnutls_record_recv(s, buf.data() + have, buf.size() - have);
                if (n <= 0) return;
                have += std::size_t(n);
            }
            ++got;
        }
        gnutls_bye(s, GNUTLS_SHUT_WR);
        gnutls_deinit(s);
        close(fd);
    });
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    gnutls_session_t s = session_for(fd, false);
    start = Clock::now();
    std::vector<std::uint8_t> frame(chunk_size + 4, 7);
    for (std::size_t i = 0; i < chunk_count; ++i) {
        std::size_t sent = 0;
        while (sent < frame.size()) {
            auto n = gnutls_record_send(s, frame.data() + sent, frame.size() - sent);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
    }
    server.join();
    auto took = Clock::now() - start;
    gnutls_deinit(s);
    close(fd);
    close(listener);
    gnutls_certificate_free_credentials(cred);
    return double(total_bytes) / seconds(took);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char **argv) {
    // Optional argument: one of bulk, handshake, latency; all three without it.
    auto wanted = [&](const char *part) { return argc < 2 || std::strcmp(argv[1], part) == 0; };
    Bench bench;

    if (wanted("bulk")) {
        double cpu = cpu_seconds();
        const double quic_rate = quic_bulk(bench);
        const double quic_cpu = cpu_seconds() - cpu;
        cpu = cpu_seconds();
        const double tcp_rate = tcp_tls_bulk(bench.server_id);
        const double tcp_cpu = cpu_seconds() - cpu;
        std::printf("bulk: transport %.0f MB/s, TLS 1.3 over TCP %.0f MB/s, ratio %.2f (target >= 0.4)\n",
                    quic_rate / 1e6, tcp_rate / 1e6, quic_rate / tcp_rate);
        std::printf("bulk CPU: transport %.2f s, TLS 1.3 over TCP %.2f s\n", quic_cpu, tcp_cpu);
    }
    if (!wanted("handshake") && !wanted("latency")) return 0;

    if (wanted("handshake")) {
        std::vector<double> handshakes;
        for (int i = 0; i < 20; ++i) {
            Pair p;
            handshakes.push_back(seconds(bench.connect(p, false)) * 1e3);
        }
        std::printf("handshake to first frame: p50 %.2f ms, max %.2f ms (target < 5 ms)\n",
                    percentile(handshakes, 0.5), percentile(handshakes, 1.0));
    }
    if (!wanted("latency")) return 0;

    // Input latency while a second connection carries bulk data.
    Pair control, bulk;
    bench.connect(control, false);
    bench.connect(bulk, true);
    std::atomic<bool> running = true;
    std::thread producer([&] {
        for (std::size_t i = 0; running; ++i)
            bulk.ca.data.send_wait(protocol::FileChunk{1, 0, i * chunk_size, protocol::Bytes(chunk_size, 7)});
    });
    std::thread drain([&] {
        while (running) {
            ConnectionEvent e;
            bulk.b.rx.recv_for(e, 100ms);
        }
    });
    std::vector<double> latencies;
    for (int round = 0; round < 500; ++round) {
        auto start = Clock::now();
        for (std::uint32_t i = 0; i < 64; ++i) {
            QxInputEvent e{};
            e.kind = i % 2 ? 6 : 5;
            e.code = 4 + i;
            e.timestamp_micros = 1;
            (void)control.ca.input->push(e);
        }
        std::size_t events = 0;
        while (events < 64) {
            auto e = control.b.next();
            if (!e) break;
            auto *m = std::get_if<ConnectionEvent::Message>(&e->value);
            if (auto *batch = m ? std::get_if<protocol::InputBatch>(&m->message) : nullptr) events += batch->events.size();
        }
        latencies.push_back(seconds(Clock::now() - start) * 1e6);
        std::this_thread::sleep_for(2ms);
    }
    running = false;
    bulk.ca.close(0);
    producer.join();
    drain.join();
    std::printf("input latency under bulk: p50 %.0f us, p99 %.0f us (target p99 < 1000 us)\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99));
}
