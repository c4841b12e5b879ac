// Loopback figures of the connection loops: bulk throughput against TLS 1.3 over
// TCP, handshake to first frame, and input latency under a concurrent bulk transfer.
// Run it in a network namespace of its own (`unshare --net`, lo up).
//
//   transport_bench [bulk|handshake|latency] [--loss N[,N...]]
//
// With --loss the figures are taken once without loss and once for each N with an
// nftables rule that drops N % of the packets leaving the namespace (both ends of every
// connection, QUIC and TCP alike), and printed side by side. The rule lives in the
// namespace and is refused where the namespace has any interface but lo.
#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connection_event.h"
#include "counters.h"
#include "transport/transport.h"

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
        : tx(std::move(p.first)),
          rx(std::move(p.second)) {}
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
        server.on_incoming(
            [tx = p.b.tx, data](quic::Connection c) { transport::accept_in_background(c, data, tx); });
        quic::Endpoint client = make(client_id, data);
        auto start = Clock::now();
        transport::connect_in_background("server", client,
                                         {asio::ip::make_address("127.0.0.1"), server.local_port()}, p.a.tx);
        auto connected = p.a.next();
        auto &link = std::get<ConnectionEvent::Connected>(connected->value).link;
        if (!link) {
            std::fprintf(stderr, "dial: %s\n", link.error().c_str());
            std::abort();
        }
        p.ca = *transport::spawn_connection(1, std::move(*link), protocol::hello(1, 0x2F1B, "client", "c"),
                                            p.a.tx);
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
double quic_bulk(Bench &bench, bench::Counts &counts) {
    Pair p;
    bench.connect(p, true);
    std::atomic<bool> go = false;
    std::thread producer([&] {
        while (!go) std::this_thread::yield();
        for (std::size_t i = 0; i < chunk_count; ++i)
            p.ca.data.send_wait(protocol::FileChunk{1, 0, i * chunk_size, protocol::Bytes(chunk_size, 7)});
    });
    // Every thread exists now: both devices' workers, the producer and this consumer.
    bench::ThreadCounters counters;
    counters.start();
    auto start = Clock::now();
    go = true;
    std::size_t got = 0;
    while (got < chunk_count) {
        auto e = p.b.next();
        if (!e || !std::holds_alternative<ConnectionEvent::Message>(e->value)) break;
        ++got;  // the permit goes back as the event is dropped
    }
    auto took = Clock::now() - start;
    counts = counters.stop();
    producer.join();
    return double(got * chunk_size) / seconds(took);
}

// TLS 1.3 over TCP with GnuTLS, the same 64 KiB frames, one thread per side.
double tcp_tls_bulk(const secure::Identity &id, bench::Counts &counts) {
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
    // The server thread exists and has shaken hands: both ends are counted from here.
    bench::ThreadCounters counters;
    counters.start();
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
    counts = counters.stop();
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

// ---- packet loss inside this network namespace ----

// A namespace made for the run (`unshare --net`) has nothing but its loopback: a rule
// there cannot touch any other traffic of the machine.
bool only_loopback() {
    struct if_nameindex *names = if_nameindex();
    if (!names) return false;
    bool only = true;
    for (auto *n = names; n->if_index != 0; ++n) only = only && std::strcmp(n->if_name, "lo") == 0;
    if_freenameindex(names);
    return only;
}

bool run(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Drops `percent` % of every packet sent from this namespace (0: none).
bool set_loss(int percent) {
    static bool made = false;
    if (!made) {
        made =
            run({"nft", "add", "table", "inet", "loss"}) &&
            run({"nft", "add", "chain", "inet", "loss", "out", "{ type filter hook output priority 0 ; }"});
        if (!made) return false;
    }
    if (!run({"nft", "flush", "chain", "inet", "loss", "out"})) return false;
    return percent == 0 || run({"nft", "add", "rule", "inet", "loss", "out", "numgen", "random", "mod", "100",
                                "<", std::to_string(percent), "drop"});
}

void clear_loss() { run({"nft", "delete", "table", "inet", "loss"}); }

struct Figures {
    int loss = 0;
    double quic_rate = 0, tcp_rate = 0, quic_cpu = 0, tcp_cpu = 0;
    bench::Counts quic_counts, tcp_counts;  // per 256 MiB
    double handshake_p50 = 0, handshake_max = 0;
    double input_p50 = 0, input_p99 = 0;
};

// Input latency while a second connection carries bulk data.
void input_latency(Bench &bench, Figures &f) {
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
            if (auto *batch = m ? std::get_if<protocol::InputBatch>(&m->message) : nullptr)
                events += batch->events.size();
        }
        latencies.push_back(seconds(Clock::now() - start) * 1e6);
        std::this_thread::sleep_for(2ms);
    }
    running = false;
    bulk.ca.close(0);
    producer.join();
    drain.join();
    f.input_p50 = percentile(latencies, 0.5);
    f.input_p99 = percentile(latencies, 0.99);
}

std::optional<std::vector<int>> parse_losses(const std::string &text) {
    std::vector<int> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        if (part.empty() || part.size() > 2 || part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        if (int n = std::stoi(part); n > 0) out.push_back(n);
        at = end + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    // Optional part: one of bulk, handshake, latency; all three without it.
    std::string part;
    std::vector<int> losses;
    bool with_loss = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::optional<std::vector<int>> parsed;
        if (a == "--loss" && i + 1 < argc && (parsed = parse_losses(argv[++i]))) {
            losses = *parsed;
            with_loss = true;
        } else if (part.empty() && (a == "bulk" || a == "handshake" || a == "latency")) {
            part = a;
        } else {
            std::fprintf(stderr,
                         "usage: transport_bench [bulk|handshake|latency] [--loss N[,N...]] (N in 0..99)\n");
            return 2;
        }
    }
    auto wanted = [&](const char *p) { return part.empty() || part == p; };
    if (with_loss && !only_loopback()) {
        std::fprintf(
            stderr,
            "transport_bench: --loss only in a network namespace with nothing but lo (unshare --net)\n");
        return 2;
    }
    losses.insert(losses.begin(), 0);

    std::vector<Figures> rows;
    for (int loss : losses) {
        if (with_loss && !set_loss(loss)) {
            std::fprintf(stderr, "transport_bench: could not set the loss rule with nft\n");
            clear_loss();
            return 1;
        }
        Figures f;
        f.loss = loss;
        // A fresh pair of devices per loss: nothing measured earlier carries over.
        Bench bench;
        if (wanted("bulk")) {
            double cpu = cpu_seconds();
            f.quic_rate = quic_bulk(bench, f.quic_counts);
            f.quic_cpu = cpu_seconds() - cpu;
            cpu = cpu_seconds();
            f.tcp_rate = tcp_tls_bulk(bench.server_id, f.tcp_counts);
            f.tcp_cpu = cpu_seconds() - cpu;
            std::printf("[%d %% loss] bulk: transport %.0f MB/s, TLS 1.3 over TCP %.0f MB/s, ratio %.2f\n",
                        loss, f.quic_rate / 1e6, f.tcp_rate / 1e6, f.quic_rate / f.tcp_rate);
            std::printf(
                "[%d %% loss] bulk CPU per byte: transport %.2f ns, TLS 1.3 over TCP %.2f ns (x %.2f)\n",
                loss, f.quic_cpu / total_bytes * 1e9, f.tcp_cpu / total_bytes * 1e9, f.quic_cpu / f.tcp_cpu);
            std::printf("[%d %% loss] bulk per 256 MiB: transport %s; TLS 1.3 over TCP %s\n", loss,
                        bench::describe(f.quic_counts).c_str(), bench::describe(f.tcp_counts).c_str());
        }
        if (wanted("handshake")) {
            std::vector<double> handshakes;
            for (int i = 0; i < 20; ++i) {
                Pair p;
                handshakes.push_back(seconds(bench.connect(p, false)) * 1e3);
            }
            f.handshake_p50 = percentile(handshakes, 0.5);
            f.handshake_max = percentile(handshakes, 1.0);
            std::printf("[%d %% loss] handshake to first frame: p50 %.2f ms, max %.2f ms\n", loss,
                        f.handshake_p50, f.handshake_max);
        }
        if (wanted("latency")) {
            input_latency(bench, f);
            std::printf("[%d %% loss] input latency under bulk: p50 %.0f us, p99 %.0f us\n", loss,
                        f.input_p50, f.input_p99);
        }
        std::fflush(stdout);
        rows.push_back(f);
    }
    if (with_loss) clear_loss();

    std::printf("\n%-6s %10s %10s %6s %9s %14s %14s\n", "loss", "bulk MB/s", "TLS MB/s", "ratio", "CPU x TLS",
                "handshake ms", "input us");
    std::printf("%-6s %10s %10s %6s %9s %14s %14s\n", "", "", "", "", "", "p50 / max", "p50 / p99");
    for (const auto &f : rows) {
        char loss[16], bulk[16] = "-", tls[16] = "-", ratio[16] = "-", cpu[16] = "-", hs[32] = "-",
                       in[32] = "-";
        std::snprintf(loss, sizeof loss, "%d %%", f.loss);
        if (wanted("bulk")) {
            std::snprintf(bulk, sizeof bulk, "%.0f", f.quic_rate / 1e6);
            std::snprintf(tls, sizeof tls, "%.0f", f.tcp_rate / 1e6);
            std::snprintf(ratio, sizeof ratio, "%.2f", f.quic_rate / f.tcp_rate);
            std::snprintf(cpu, sizeof cpu, "%.2f", f.quic_cpu / f.tcp_cpu);
        }
        if (wanted("handshake"))
            std::snprintf(hs, sizeof hs, "%.1f / %.1f", f.handshake_p50, f.handshake_max);
        if (wanted("latency")) std::snprintf(in, sizeof in, "%.0f / %.0f", f.input_p50, f.input_p99);
        std::printf("%-6s %10s %10s %6s %9s %14s %14s\n", loss, bulk, tls, ratio, cpu, hs, in);
    }
    if (wanted("bulk")) {
        std::printf("\n%-6s %28s %28s\n", "loss", "transport per 256 MiB", "TLS over TCP per 256 MiB");
        for (const auto &f : rows) {
            char loss[16];
            std::snprintf(loss, sizeof loss, "%d %%", f.loss);
            std::printf("%-6s %28s %28s\n", loss, bench::describe(f.quic_counts).c_str(),
                        bench::describe(f.tcp_counts).c_str());
        }
    }
    std::printf("targets: ratio >= 0.8 and CPU x TLS <= 1.3 without loss, ratio >= 0.5 with;\n"
                "         handshake max < 200 ms with loss;\n"
                "         input p99 < 1 ms without loss, < 10 ms at 1 %%, < 20 ms at 10 %%\n");
}
