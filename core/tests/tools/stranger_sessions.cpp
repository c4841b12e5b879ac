// stranger-sessions ADDRESS PORT COUNT: connects to the core at ADDRESS:PORT COUNT times, one
// session after another, each time as a device never seen before, as anyone on a network
// could while the core does not require pairing: a new device id and a new certificate, a
// Hello, and once the core has let the session in (a message after its own Hello) or turned
// it away, the connection closed. Prints {"sessions": n, "admitted": a} after every 500
// sessions and at the end.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "frames.h"
#include "protocol/frame.h"
#include "quic/quic.h"
#include "secure/secure.h"

using namespace std::chrono_literals;

namespace {

std::string new_id(std::mt19937_64 &random) {
    char text[40];
    std::snprintf(text, sizeof text, "stranger-%016llx%08llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random() & 0xffffffffu));
    return text;
}

// Endpoints still closing (each waits out its connection's close), at most `most` at once.
class Closing {
public:
    explicit Closing(std::size_t most) : most_(most) {}
    ~Closing() {
        while (!closing_.empty()) wait_oldest();
    }
    void add(const quic::Endpoint &endpoint) {
        while (closing_.size() >= most_) wait_oldest();
        auto closed = std::make_shared<std::promise<void>>();
        closing_.push_back(closed->get_future());
        endpoint.close(0, "", [closed] { closed->set_value(); });
    }

private:
    void wait_oldest() {
        closing_.front().wait_for(10s);
        closing_.pop_front();
    }
    std::size_t most_;
    std::deque<std::future<void>> closing_;
};

// One session as a new device; whether the core let it in.
bool one_session(asio::io_context &io, const asio::ip::udp::endpoint &target, const std::string &id,
                 Closing &closing) {
    auto generated = secure::Identity::generate(id);
    if (!generated) return false;
    auto endpoint = quic::endpoint(&io, 0, generated->identity, false);
    if (!endpoint) return false;
    std::promise<Result<quic::Connection>> dialled;
    endpoint->dial(
        target, [&dialled](Result<quic::Connection> c) { dialled.set_value(std::move(c)); }, 4s);
    auto connection = dialled.get_future().get();
    bool admitted = false;
    if (connection) {
        // A Hello names a control port (0 is refused); nobody dials this one back.
        auto hello = protocol::encode_frame(protocol::hello(42421, 0x2F1B, id, id));
        connection->send(*hello, [](Status) {});
        // The core's own Hello first, then what it sends a session it let in.
        auto counted = std::make_shared<std::promise<bool>>();
        auto result = counted->get_future();
        tools::FrameCounter::start(*connection, 2, [counted](bool ok) { counted->set_value(ok); });
        admitted = result.wait_for(10s) == std::future_status::ready && result.get();
        connection->close(0, "");
    }
    closing.add(*endpoint);
    return admitted;
}

}  // namespace

int main(int argc, char **argv) {
    const long count = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
    const long port = argc == 4 ? std::strtol(argv[2], nullptr, 10) : 0;
    asio::error_code ec;
    const auto address = argc == 4 ? asio::ip::make_address(argv[1], ec) : asio::ip::address();
    if (count < 1 || port < 1 || port > 65535 || ec) {
        std::fprintf(stderr, "usage: stranger-sessions ADDRESS PORT COUNT\n");
        return 2;
    }
    const asio::ip::udp::endpoint target(address, static_cast<std::uint16_t>(port));
    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    std::thread worker([&io] { io.run(); });
    std::mt19937_64 random(std::random_device{}());
    long admitted = 0;
    {
        Closing closing(64);
        for (long i = 1; i <= count; ++i) {
            if (one_session(io, target, new_id(random), closing)) ++admitted;
            if (i % 500 == 0 || i == count) {
                std::printf("{\"sessions\":%ld,\"admitted\":%ld}\n", i, admitted);
                std::fflush(stdout);
            }
        }
    }
    guard.reset();
    worker.join();
    return 0;
}
