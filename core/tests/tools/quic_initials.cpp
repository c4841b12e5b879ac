// quic-initials COUNT: prints the Initials of COUNT fresh QUIC connections, one per line in
// hex, for tests that replay them as a captured peer's. Each is the first datagram of a
// connection of its own (its own connection id), made by the endpoint a core dials with
// and caught on a loopback socket that never answers.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <ngtcp2/ngtcp2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "quic/quic.h"
#include "secure/secure.h"

using namespace std::chrono_literals;

int main(int argc, char **argv) {
    const long count = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (count < 1 || count > 100'000) {
        std::fprintf(stderr, "usage: quic-initials COUNT (1 to 100000)\n");
        return 2;
    }
    auto generated = secure::Identity::generate("replayed");
    if (!generated) {
        std::fprintf(stderr, "identity: %s\n", generated.error().c_str());
        return 1;
    }
    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    auto endpoint = quic::endpoint(&io, 0, generated->identity, false);
    if (!endpoint) {
        std::fprintf(stderr, "endpoint: %s\n", endpoint.error().c_str());
        return 1;
    }
    const auto loopback = asio::ip::make_address("127.0.0.1");
    asio::ip::udp::socket sink(io, asio::ip::udp::endpoint(loopback, 0));
    sink.non_blocking(true);
    const asio::ip::udp::endpoint target(loopback, sink.local_endpoint().port());
    std::thread worker([&io] { io.run(); });

    // One dial at a time, so that the sink's buffer never overflows; repeats of an Initial
    // already caught are left out.
    std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>> by_dcid;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (static_cast<long>(by_dcid.size()) < count && std::chrono::steady_clock::now() < deadline) {
        const std::size_t before = by_dcid.size();
        endpoint->dial(
            target, [](Result<quic::Connection>) {}, 200ms);
        const auto given_up = std::chrono::steady_clock::now() + 2s;
        while (by_dcid.size() == before && std::chrono::steady_clock::now() < given_up) {
            std::vector<std::uint8_t> packet(2048);
            asio::ip::udp::endpoint from;
            asio::error_code ec;
            const std::size_t n = sink.receive_from(asio::buffer(packet), from, 0, ec);
            if (ec) {
                std::this_thread::sleep_for(200us);
                continue;
            }
            packet.resize(n);
            ngtcp2_pkt_hd header;
            if (ngtcp2_accept(&header, packet.data(), packet.size()) != 0) continue;
            by_dcid.emplace(
                std::vector<std::uint8_t>(header.dcid.data, header.dcid.data + header.dcid.datalen),
                std::move(packet));
        }
    }
    endpoint->close(0, "", [&guard] { guard.reset(); });
    worker.join();
    if (static_cast<long>(by_dcid.size()) < count) {
        std::fprintf(stderr, "caught only %zu Initials\n", by_dcid.size());
        return 1;
    }
    for (const auto &[dcid, packet] : by_dcid) {
        for (std::uint8_t byte : packet) std::printf("%02x", byte);
        std::printf("\n");
    }
    return 0;
}
