// Reading whole frames off a test tool's connection.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "protocol/frame.h"
#include "quic/quic.h"

namespace tools {

// Reads frames from a connection until `wanted` have come, the stream ends or fails; then
// calls `done` once, on the connection's strand, with whether they came.
class FrameCounter : public std::enable_shared_from_this<FrameCounter> {
public:
    static void start(quic::Connection connection, int wanted, std::function<void(bool)> done) {
        std::shared_ptr<FrameCounter> counter(
            new FrameCounter(std::move(connection), wanted, std::move(done)));
        counter->next();
    }

private:
    FrameCounter(quic::Connection c, int wanted, std::function<void(bool)> done)
        : connection_(std::move(c)),
          wanted_(wanted),
          done_(std::move(done)) {}

    void next() {
        auto self = shared_from_this();
        connection_.receive(65536, [self](Result<quic::Bytes> bytes) {
            if (!bytes || bytes->empty()) return self->finish(false);
            std::span<const std::uint8_t> rest(*bytes);
            while (!rest.empty()) {
                auto took = self->reader_.feed(rest);
                if (!took) return self->finish(false);
                rest = rest.subspan(*took);
                if (self->reader_.frame_ready()) {
                    self->reader_.take_frame();
                    if (++self->frames_ >= self->wanted_) return self->finish(true);
                }
            }
            self->next();
        });
    }
    void finish(bool ok) {
        if (auto done = std::exchange(done_, nullptr)) done(ok);
    }

    quic::Connection connection_;
    int wanted_;
    std::function<void(bool)> done_;
    int frames_ = 0;
    protocol::FrameReader reader_;
};

}  // namespace tools
