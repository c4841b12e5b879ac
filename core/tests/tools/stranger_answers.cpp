// stranger-answers INTERVAL_MS CODES ID[=FINGERPRINT]...: a device that claims other devices'
// ids, as anyone on a network could. Every INTERVAL_MS it announces each ID (with the
// fingerprint given, if any) to the discovery group from its own address, with its own
// connection port 42421; it answers every dial there with a certificate of its own, reads
// the dialler's Hello without ever sending one and closes the connection with the next of
// CODES (a comma-separated list of application close codes, taken in turn). Prints
// {"ready": true} once it listens and has announced, {"answered": n, "code": c, "from":
// address} after each close, and ends when its standard input closes.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frames.h"
#include "quic/quic.h"
#include "runtime/discovery/announce.h"
#include "secure/secure.h"

namespace {

constexpr std::uint16_t control_port = 42421;
const asio::ip::udp::endpoint group(asio::ip::make_address("239.255.42.99"), 42420);

struct Stranger {
    Stranger(asio::io_context &context, std::chrono::milliseconds every, std::vector<std::uint64_t> closes)
        : io(context),
          interval(every),
          codes(std::move(closes)) {}

    asio::io_context &io;
    std::chrono::milliseconds interval;
    std::vector<std::uint64_t> codes;
    std::vector<announce::Bytes> datagrams;
    asio::ip::udp::socket socket{io};
    asio::steady_timer timer{io};
    quic::Endpoint endpoint;
    // Touched on the endpoint's strand only.
    std::size_t answered = 0;
    bool told_ready = false;

    void announce() {
        for (const auto &d : datagrams) {
            asio::error_code ignored;
            socket.send_to(asio::buffer(d), group, 0, ignored);
        }
        if (!told_ready) {
            told_ready = true;
            std::printf("{\"ready\":true}\n");
            std::fflush(stdout);
        }
        timer.expires_after(interval);
        timer.async_wait([this](asio::error_code ec) {
            if (!ec) announce();
        });
    }

    void answer(quic::Connection connection) {
        connection.accept([this, connection](Status accepted) {
            if (!accepted) return;
            // The dialler's Hello comes first on its stream; whatever comes, the close follows.
            tools::FrameCounter::start(connection, 1, [this, connection](bool) {
                const std::uint64_t code = codes[answered % codes.size()];
                ++answered;
                const std::string from = connection.remote().address().to_string();
                connection.close(code, "");
                std::printf("{\"answered\":%zu,\"code\":%llu,\"from\":\"%s\"}\n", answered,
                            static_cast<unsigned long long>(code), from.c_str());
                std::fflush(stdout);
            });
        });
    }
};

std::vector<std::uint64_t> read_codes(const std::string &text) {
    std::vector<std::uint64_t> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string one = text.substr(at, comma - at);
        char *end = nullptr;
        const unsigned long long code = std::strtoull(one.c_str(), &end, 10);
        if (one.empty() || *end != '\0') return {};
        out.push_back(code);
        at = comma + 1;
    }
    return out;
}

announce::Bytes claimed(const std::string &pair) {
    announce::Announcement a;
    a.product = announce::product_name();
    a.min_protocol_version = a.max_protocol_version = announce::protocol_version;
    a.capabilities = 0x2F1B;
    const std::size_t equals = pair.find('=');
    a.device_id = pair.substr(0, equals);
    if (equals != std::string::npos) a.fingerprint = pair.substr(equals + 1);
    a.device_name = "Stranger";
    a.platform = "linux";
    a.control_port = control_port;
    auto bytes = announce::encode(a);
    return bytes ? *bytes : announce::Bytes{};
}

}  // namespace

int main(int argc, char **argv) {
    const long interval = argc >= 4 ? std::strtol(argv[1], nullptr, 10) : 0;
    const std::vector<std::uint64_t> codes = argc >= 4 ? read_codes(argv[2]) : std::vector<std::uint64_t>{};
    if (interval < 1 || codes.empty()) {
        std::fprintf(stderr, "usage: stranger-answers INTERVAL_MS CODES ID[=FINGERPRINT]...\n");
        return 2;
    }
    auto generated = secure::Identity::generate("stranger");
    if (!generated) {
        std::fprintf(stderr, "identity: %s\n", generated.error().c_str());
        return 1;
    }
    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    Stranger stranger(io, std::chrono::milliseconds(interval), codes);
    for (int i = 3; i < argc; ++i) stranger.datagrams.push_back(claimed(argv[i]));
    auto endpoint = quic::endpoint(&io, control_port, generated->identity, false);
    if (!endpoint) {
        std::fprintf(stderr, "endpoint: %s\n", endpoint.error().c_str());
        return 1;
    }
    stranger.endpoint = *endpoint;
    stranger.endpoint.on_incoming([&stranger](quic::Connection c) { stranger.answer(std::move(c)); });
    stranger.socket.open(asio::ip::udp::v4());
    asio::post(io, [&stranger] { stranger.announce(); });
    std::thread worker([&io] { io.run(); });

    // Until standard input closes.
    for (std::string line; std::getline(std::cin, line);) {}
    asio::post(io, [&stranger] { stranger.timer.cancel(); });
    std::promise<void> closed;
    stranger.endpoint.close(0, "", [&closed] { closed.set_value(); });
    closed.get_future().wait_for(std::chrono::seconds(5));
    guard.reset();
    io.stop();
    worker.join();
    return 0;
}
