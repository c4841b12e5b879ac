// A connection's read loop: frames off the stream, each body read only once the
// receive budget has granted its length, so unhandled data stays bounded and
// QUIC flow control holds the peer back.
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "connection_event.h"
#include "protocol/frame.h"
#include "reason_texts.h"
#include "transport/loops.h"

namespace transport {
namespace {

constexpr std::size_t keep_limit = 256 * 1024;

class ReadLoop : public std::enable_shared_from_this<ReadLoop> {
public:
    ReadLoop(asio::io_context &io, quic::Connection connection, std::uint64_t id,
             ConnectionEventSender events, std::shared_ptr<ChunkFollowUp> follow_up,
             std::shared_ptr<RequestShortcut> shortcut)
        : strand_(asio::make_strand(io)),
          connection_(std::move(connection)),
          id_(id),
          events_(std::move(events)),
          follow_up_(std::move(follow_up)),
          shortcut_(std::move(shortcut)),
          budget_(std::make_shared<Budget>(receive_budget)) {}

    void start() {
        asio::post(strand_, [self = shared_from_this()] { self->next_prefix(); });
    }

    void abort() {
        aborted_ = true;
        // Drops a parked grant, which holds the loop.
        budget_->cancel();
    }

private:
    enum class Stage { prefix, body };

    // Waits for `min` bytes and takes at most `max`: the loop never takes more
    // off the stream than the current prefix, or the granted body and the
    // prefix after it, need. The handler runs on the connection's strand;
    // only one receive or grant is outstanding at a time, so the loop's state
    // is never touched concurrently.
    void receive(std::size_t min, std::size_t max) {
        auto handler = [self = shared_from_this()](Result<quic::Bytes> bytes) mutable {
            self->received(std::move(bytes));
        };
        connection_.receive(min, max, std::move(handler), std::move(spare_));
    }

    void next_prefix() {
        const std::size_t missing = prefix_.size() - prefix_filled_;
        receive(missing, missing);
    }

    void received(Result<quic::Bytes> bytes) {
        if (aborted_) return;
        if (!bytes)
            return close(failure_reason(connection_, reason::text_prefix::read_failed, bytes.error()));
        if (bytes->empty())
            return close(stage_ == Stage::body ? std::string(reason::text_prefix::read_failed) + "early eof"
                                               : reason::text::peer_closed);
        // These bytes are off the stream now: the peer may send as many more.
        connection_.consume(bytes->size());
        if (stage_ == Stage::body) return take_body(std::move(*bytes));
        std::memcpy(prefix_.data() + prefix_filled_, bytes->data(), bytes->size());
        prefix_filled_ += bytes->size();
        // Before anything below can start the next receive.
        keep(std::move(*bytes));
        take_prefix();
    }

    void take_prefix() {
        if (prefix_filled_ < prefix_.size()) return next_prefix();
        prefix_filled_ = 0;
        auto length = protocol::frame_length(prefix_);
        if (!length) return close(reason::text_prefix::read_failed + length.error());
        length_ = *length;
        auto granted = [self = shared_from_this()] {
            asio::post(self->strand_, [self] { self->read_body(); });
        };
        if (budget_->acquire(length_, std::move(granted))) read_body();
    }

    void read_body() {
        if (aborted_) return budget_->release(length_);
        stage_ = Stage::body;
        body_.clear();
        if (length_ == 0) return take_body({});
        // The body, and the next prefix if it has arrived as well.
        receive(length_, length_ + prefix_.size());
    }

    void take_body(quic::Bytes bytes) {
        if (body_.empty() && bytes.size() >= length_) {
            body_ = std::move(bytes);
        } else {
            // Only a stream that ended early delivers less than asked for.
            body_.insert(body_.end(), bytes.begin(), bytes.end());
            if (body_.size() < length_) return receive(length_ - body_.size(), length_ - body_.size());
        }
        stage_ = Stage::prefix;
        deliver();
    }

    void deliver() {
        Permit permit(budget_, length_);
        auto frame = std::span<const std::uint8_t>(body_).first(length_);
        auto decoded = protocol::decode_message(frame);
        // Bytes past the body begin the next prefix.
        auto rest = std::span<const std::uint8_t>(body_).subspan(length_);
        if (!rest.empty()) std::memcpy(prefix_.data(), rest.data(), rest.size());
        prefix_filled_ = rest.size();
        keep(std::move(body_));
        if (!decoded) return close(reason::text_prefix::read_failed + decoded.error());
        // An unknown type is skipped; its permits go back at once.
        if (!*decoded) {
            permit.release();
            return take_prefix();
        }
        // Before the chunk reaches the main loop, which then finds the follow-up sent.
        if (auto *chunk = std::get_if<protocol::FileChunk>(&**decoded); chunk && follow_up_)
            if (auto next = follow_up_->fire(*chunk))
                if (auto frame = protocol::encode_frame(*next)) connection_.send(std::move(*frame), {});
        if (auto *request = std::get_if<protocol::FileRequest>(&**decoded); request && shortcut_)
            if (shortcut_->serve(*request)) {
                permit.release();
                return take_prefix();
            }
        ConnectionEvent event{ConnectionEvent::Message{id_, std::move(**decoded), std::move(permit)}};
        if (!events_.send(std::move(event))) return;
        // The next prefix may have come with the body already.
        take_prefix();
    }

    // Keeps a delivered buffer's storage for the next receive, unless a huge frame made it big.
    void keep(quic::Bytes bytes) {
        if (bytes.capacity() > spare_.capacity() && bytes.capacity() <= keep_limit) spare_ = std::move(bytes);
        spare_.clear();
    }

    void close(std::string reason) {
        if (aborted_) return;
        (void)events_.send(ConnectionEvent{ConnectionEvent::Closed{id_, std::move(reason)}});
    }

    asio::strand<asio::io_context::executor_type> strand_;
    quic::Connection connection_;
    std::uint64_t id_;
    ConnectionEventSender events_;
    std::shared_ptr<ChunkFollowUp> follow_up_;
    std::shared_ptr<RequestShortcut> shortcut_;
    std::shared_ptr<Budget> budget_;
    std::atomic<bool> aborted_ = false;

    Stage stage_ = Stage::prefix;
    std::array<std::uint8_t, protocol::frame_prefix_size> prefix_{};
    std::size_t prefix_filled_ = 0;
    std::uint32_t length_ = 0;
    quic::Bytes body_;
    quic::Bytes spare_;
};

}  // namespace

LoopHandle read_loop(asio::io_context &io, quic::Connection connection, std::uint64_t id,
                     ConnectionEventSender events, std::shared_ptr<ChunkFollowUp> follow_up,
                     std::shared_ptr<RequestShortcut> shortcut) {
    auto loop = std::make_shared<ReadLoop>(io, std::move(connection), id, std::move(events),
                                           std::move(follow_up), std::move(shortcut));
    loop->start();
    return LoopHandle([weak = std::weak_ptr<ReadLoop>(loop)] {
        if (auto loop = weak.lock()) loop->abort();
    });
}

}  // namespace transport
