// A connection's read loop: frames off the stream, each body read only once the
// receive budget has granted its length, so unhandled data stays bounded and
// QUIC flow control holds the peer back.
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "connection_event.h"
#include "protocol_frame.h"
#include "transport_loops.h"

namespace transport {
namespace {

class ReadLoop : public std::enable_shared_from_this<ReadLoop> {
public:
    ReadLoop(asio::io_context &io, quic::Connection connection, std::uint64_t id, ConnectionEventSender events)
        : strand_(asio::make_strand(io)),
          connection_(std::move(connection)),
          id_(id),
          events_(std::move(events)),
          budget_(std::make_shared<Budget>(receive_budget)) {}

    void start() {
        asio::post(strand_, [self = shared_from_this()] { self->receive(protocol::frame_prefix_size); });
    }

    void abort() {
        aborted_ = true;
        // Drops a parked grant, which holds the loop.
        budget_->cancel();
    }

private:
    enum class Stage { prefix, body };

    // Asks for at most `max` bytes: the loop never takes more off the stream
    // than the current prefix or the granted body needs.
    void receive(std::size_t max) {
        connection_.receive(max, [self = shared_from_this()](Result<quic::Bytes> bytes) mutable {
            asio::post(self->strand_, [self, bytes = std::move(bytes)]() mutable { self->received(std::move(bytes)); });
        });
    }

    void received(Result<quic::Bytes> bytes) {
        if (aborted_) return;
        if (!bytes) return close(failure_reason(connection_, "read failed: ", bytes.error()));
        if (bytes->empty()) return close(stage_ == Stage::body ? "read failed: early eof" : "peer closed the connection");
        // These bytes are off the stream now: the peer may send as many more.
        connection_.consume(bytes->size());
        if (stage_ == Stage::prefix)
            take_prefix(*bytes);
        else
            take_body(std::move(*bytes));
    }

    void take_prefix(const quic::Bytes &bytes) {
        std::memcpy(prefix_.data() + prefix_filled_, bytes.data(), bytes.size());
        prefix_filled_ += bytes.size();
        if (prefix_filled_ < prefix_.size()) return receive(prefix_.size() - prefix_filled_);
        prefix_filled_ = 0;
        auto length = protocol::frame_length(prefix_);
        if (!length) return close("read failed: " + length.error());
        length_ = *length;
        auto granted = [self = shared_from_this()] { asio::post(self->strand_, [self] { self->read_body(); }); };
        if (budget_->acquire(length_, std::move(granted))) read_body();
    }

    void read_body() {
        if (aborted_) return budget_->release(length_);
        stage_ = Stage::body;
        body_.clear();
        body_filled_ = 0;
        receive(length_);
    }

    void take_body(quic::Bytes bytes) {
        const std::size_t size = bytes.size();
        if (body_filled_ == 0 && size == length_) {
            body_ = std::move(bytes);
        } else {
            // The buffer has the frame's exact length, allocated now that the budget allows it.
            if (body_.empty()) body_.assign(length_, 0);
            std::memcpy(body_.data() + body_filled_, bytes.data(), size);
        }
        body_filled_ += size;
        if (body_filled_ < length_) return receive(length_ - body_filled_);
        stage_ = Stage::prefix;
        deliver();
    }

    void deliver() {
        Permit permit(budget_, length_);
        auto decoded = protocol::decode_message(body_);
        quic::Bytes().swap(body_);
        if (!decoded) return close("read failed: " + decoded.error());
        // An unknown type is skipped; its permits go back at once.
        if (!*decoded) {
            permit.release();
            return receive(protocol::frame_prefix_size);
        }
        ConnectionEvent event{ConnectionEvent::Message{id_, std::move(**decoded), std::move(permit)}};
        if (!events_.send(std::move(event))) return;
        receive(protocol::frame_prefix_size);
    }

    void close(std::string reason) {
        if (aborted_) return;
        (void)events_.send(ConnectionEvent{ConnectionEvent::Closed{id_, std::move(reason)}});
    }

    asio::strand<asio::io_context::executor_type> strand_;
    quic::Connection connection_;
    std::uint64_t id_;
    ConnectionEventSender events_;
    std::shared_ptr<Budget> budget_;
    std::atomic<bool> aborted_ = false;

    Stage stage_ = Stage::prefix;
    std::array<std::uint8_t, protocol::frame_prefix_size> prefix_{};
    std::size_t prefix_filled_ = 0;
    std::uint32_t length_ = 0;
    quic::Bytes body_;
    std::size_t body_filled_ = 0;
};

}  // namespace

LoopHandle read_loop(asio::io_context &io, quic::Connection connection, std::uint64_t id,
                     ConnectionEventSender events) {
    auto loop = std::make_shared<ReadLoop>(io, std::move(connection), id, std::move(events));
    loop->start();
    return LoopHandle([weak = std::weak_ptr<ReadLoop>(loop)] {
        if (auto loop = weak.lock()) loop->abort();
    });
}

}  // namespace transport
