// tls_copy: the yardstick for the core's file transfers. Copies a file or a folder tree
// over TLS 1.3 on TCP loopback, a receiving thread and a sending thread in one process,
// and prints what it took. Run it in a network namespace of its own.
//
//   tls_copy [--no-fsync] SRC DST     SRC ends up as DST/<name of SRC>, as with cp -r
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "tls_copy_files.h"
#include "tls_copy_tls.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tls_copy;

struct Options {
    std::string source;
    std::string destination;
    bool sync = true;
};

std::optional<Options> parse(int argc, char **argv) {
    Options o;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-fsync")
            o.sync = false;
        else if (a.starts_with("-"))
            return std::nullopt;
        else if (positional == 0 && ++positional)
            o.source = a;
        else if (positional == 1 && ++positional)
            o.destination = a;
        else
            return std::nullopt;
    }
    if (positional != 2) return std::nullopt;
    return o;
}

struct Socket {
    int fd = -1;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
};

Error os_fail(const char *what) { return fail(std::string(what) + ": " + std::strerror(errno)); }

// A listener on an ephemeral loopback port; answers the port.
Result<int> listen_loopback(const Socket &s) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(s.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return os_fail("bind");
    if (::listen(s.fd, 1) != 0) return os_fail("listen");
    if (::getsockname(s.fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) return os_fail("getsockname");
    return int(ntohs(addr.sin_port));
}

Status connect_loopback(const Socket &s, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    if (::connect(s.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return os_fail("connect");
    return {};
}

// Without it the stream's last partial record can wait for a delayed ACK.
void no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

struct ReceiverOutcome {
    std::optional<Result<Totals>> totals;
    Clock::time_point finished;
};

void receive(const Socket &listener, const Identity &id, const Options &o, ReceiverOutcome &out) {
    Socket conn(::accept(listener.fd, nullptr, nullptr));
    if (conn.fd < 0) {
        out.totals = os_fail("accept");
        return;
    }
    no_delay(conn.fd);
    auto session = handshake(conn.fd, id, Role::server);
    if (!session) {
        out.totals = fail("receiver " + session.error());
        return;
    }
    out.totals = receive_files(session->get(), o.destination, o.sync);
    out.finished = Clock::now();
    gnutls_bye(session->get(), GNUTLS_SHUT_WR);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int report_failure(const std::string &text) {
    std::fprintf(stderr, "tls_copy: %s\n", text.c_str());
    return 1;
}

int run(const Options &o) {
    auto sources = list_sources(o.source);
    if (!sources) return report_failure(sources.error());
    auto identity = Identity::generate();
    if (!identity) return report_failure(identity.error());

    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd < 0) return report_failure(os_fail("socket").text);
    auto port = listen_loopback(listener);
    if (!port) return report_failure(port.error());

    ReceiverOutcome received;
    std::thread receiver([&] { receive(listener, **identity, o, received); });

    Socket conn(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto connecting = Clock::now();
    Status connected = conn.fd < 0 ? Status(os_fail("socket")) : connect_loopback(conn, *port);
    std::optional<Result<Session>> session;
    if (connected) {
        no_delay(conn.fd);
        session = handshake(conn.fd, **identity, Role::client);
    }
    // Timed like the core's transfer: from an established connection until the last
    // file is on disk at the receiver.
    const auto start = Clock::now();
    std::optional<Result<Totals>> sent;
    if (session && *session) sent = send_files((*session)->get(), *sources);
    if (!sent || !*sent) {
        // Unblocks a receiver still waiting in accept, its handshake or for more bytes.
        ::shutdown(listener.fd, SHUT_RDWR);
        if (conn.fd >= 0) ::shutdown(conn.fd, SHUT_RDWR);
    }
    receiver.join();

    // The receiver's failure is usually the cause of the sender's, so it comes first.
    if (received.totals && !*received.totals) report_failure(received.totals->error());
    if (!connected) return report_failure(connected.error());
    if (!*session) return report_failure("sender " + session->error());
    if (!*sent) return report_failure(sent->error());
    if (!*received.totals) return 1;
    const Totals &got = **received.totals;
    if (got.bytes != (*sent)->bytes || got.files != (*sent)->files)
        return report_failure("received totals differ from the sent ones");

    const double took = seconds(received.finished - start);
    std::printf("tls_copy    %s, %zu KiB buffers, fsync %s\n", describe((*session)->get()).c_str(),
                buffer_size / 1024, o.sync ? "each file" : "off");
    std::printf("connect_ms  %.2f\n", seconds(start - connecting) * 1e3);
    std::printf("bytes       %llu\n", static_cast<unsigned long long>(got.bytes));
    std::printf("files       %llu\n", static_cast<unsigned long long>(got.files));
    std::printf("seconds     %.3f\n", took);
    std::printf("MB/s        %.1f\n", double(got.bytes) / 1e6 / took);
    std::printf("files/s     %.1f\n", double(got.files) / took);
    gnutls_bye((*session)->get(), GNUTLS_SHUT_WR);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: tls_copy [--no-fsync] SRC DST\n");
        return 2;
    }
    // A receiver that gives up closes its socket; the sender must see an error, not die.
    ::signal(SIGPIPE, SIG_IGN);
    return run(*options);
}
