// A connection's write loop: control before input before bulk before data, with
// motion-only input held back while the link is paced. Each turn hands the stream a few
// frames at once, picked one by one in that order, and a chunk's payload goes to the
// stream as it is, never copied into the frame.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "connection_event.h"
#include "protocol/frame.h"
#include "reason_texts.h"
#include "teardown.h"
#include "transport/loops.h"

namespace transport {
namespace {

using Clock = std::chrono::steady_clock;

// A turn's frames stop once they hold this much (two file chunks) or this many pieces:
// more per turn saves little, and a control message queued meanwhile waits behind them.
constexpr std::size_t batch_bytes = 128 * 1024;
constexpr std::size_t batch_pieces = 32;

protocol::WireMessage to_wire(input::OutboundMessage message) {
    if (auto *reset = std::get_if<input::OutboundReset>(&message))
        return protocol::InputReset{reset->sequence};
    auto &batch = std::get<input::OutboundBatch>(message);
    return protocol::InputBatch{batch.first_sequence, std::move(batch.events)};
}

class WriteLoop : public std::enable_shared_from_this<WriteLoop> {
public:
    WriteLoop(quic::Connection connection, Queues queues, std::uint64_t id, ConnectionEventSender events)
        : strand_(connection.strand()),
          motion_timer_(strand_),
          connection_(std::move(connection)),
          queues_(std::move(queues)),
          id_(id),
          events_(std::move(events)) {}

    void start(protocol::WireMessage first) {
        // Nothing overtakes the first message: wake-ups wait until it is written.
        writing_ = true;
        // The wakers hold the loop while it waits; they are cleared when it ends, or when
        // its context shuts down before it could end.
        teardown_ = teardown::Registration(strand_.context(), [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drop_wakers();
        });
        auto waker = [self = shared_from_this()] { self->wake(); };
        queues_.control.set_notify(waker);
        queues_.data.set_notify(waker);
        queues_.input->set_waker(waker);
        queues_.bulk->set_waker(waker);
        asio::post(strand_, [self = shared_from_this(), first = std::move(first)]() mutable {
            Batch batch;
            if (!self->add(batch, std::move(first), false)) return self->failed(*self->unencodable_);
            self->write(std::move(batch));
        });
    }

    void abort() {
        aborted_ = true;
        asio::post(strand_, [self = shared_from_this()] { self->stop(); });
    }

private:
    // Any thread: asks for one pass; a burst of wake-ups costs one. A producer that runs on
    // the connection's strand itself (an upload answering a request on the read loop) gets
    // its pass at once, and its frames go out with the flush of the packets it answers.
    void wake() {
        if (strand_.running_in_this_thread() && !writing_ && !passing_ && !wake_posted_) return pass();
        if (wake_posted_.exchange(true)) return;
        asio::post(strand_, [self = shared_from_this()] {
            self->wake_posted_ = false;
            if (!self->writing_) self->pass();
        });
    }

    struct Batch {
        std::vector<quic::Bytes> pieces;
        std::size_t bytes = 0;
        bool input = false;
    };

    // One turn: frames picked in priority order go to the stream as one write, or the loop
    // waits.
    void pass() {
        if (aborted_ || ended_) return;
        // A producer woken from inside this pass (a sender let in by the room a take made)
        // gets the next pass, not one nested in this.
        passing_ = true;
        Batch batch;
        bool control_closed = false;
        while (batch.bytes < batch_bytes && batch.pieces.size() < batch_pieces) {
            auto next = pick(control_closed);
            if (!next) break;
            const bool input = next->second;
            if (!add(batch, std::move(next->first), input)) break;
            // Input ends the turn: more input behind it (after a reset, or queued meanwhile)
            // still goes before bulk and data, and motion pacing looks at the time this
            // one is written.
            if (input) break;
        }
        passing_ = false;
        if (!batch.pieces.empty()) return write(std::move(batch));
        if (unencodable_) return failed(*unencodable_);

        // Nothing to write. With every control sender gone the connection is done.
        if (control_closed) {
            connection_.finish();
            return stop();
        }
        motion_slot();
    }

    // The next message in priority order and whether it is input.
    std::optional<std::pair<protocol::WireMessage, bool>> pick(bool &control_closed) {
        protocol::WireMessage message;
        switch (queues_.control.try_recv(message)) {
        case chan::RecvStatus::Item: return std::pair{std::move(message), false};
        case chan::RecvStatus::Closed: control_closed = true; break;
        case chan::RecvStatus::Empty: break;
        }

        const bool paced = queues_.pace_motion->load();
        const auto now = Clock::now();
        const auto interval = queues_.pace_motion->interval();
        if (paced && last_input_write_ && now < *last_input_write_ + interval &&
            queues_.input->only_motion()) {
            motion_deadline_ = *last_input_write_ + interval;
        } else {
            motion_deadline_.reset();
            if (auto input = queues_.input->pop_message()) return std::pair{to_wire(std::move(*input)), true};
        }

        if (auto bulk = queues_.bulk->pop()) return std::pair{std::move(*bulk), false};

        if (!data_closed_) {
            switch (queues_.data.try_recv(message)) {
            case chan::RecvStatus::Item: return std::pair{std::move(message), false};
            case chan::RecvStatus::Closed: data_closed_ = true; break;
            case chan::RecvStatus::Empty: break;
            }
        }
        return std::nullopt;
    }

    // Frames the message into the batch. A message that cannot be encoded ends the loop once
    // the frames before it are written.
    bool add(Batch &batch, protocol::WireMessage message, bool input) {
        auto frame = protocol::encode_frame_pieces(std::move(message));
        if (!frame) {
            unencodable_ = reason::text_prefix::write_failed + frame.error();
            return false;
        }
        batch.bytes += frame->head.size() + frame->payload.size();
        batch.pieces.push_back(std::move(frame->head));
        if (!frame->payload.empty()) batch.pieces.push_back(std::move(frame->payload));
        batch.input = batch.input || input;
        return true;
    }

    // Waits for the motion deadline, if there is one.
    void motion_slot() {
        if (!motion_deadline_) {
            motion_timer_.cancel();
            return;
        }
        motion_timer_.expires_at(*motion_deadline_);
        motion_timer_.async_wait([self = shared_from_this()](const asio::error_code &ec) {
            if (!ec && !self->writing_) self->pass();
        });
    }

    void write(Batch batch) {
        writing_ = true;
        const bool input = batch.input;
        connection_.send(std::move(batch.pieces), [self = shared_from_this(), input](Status status) {
            asio::post(self->strand_,
                       [self, input, status = std::move(status)] { self->written(status, input); });
        });
    }

    void written(const Status &status, bool input) {
        writing_ = false;
        if (aborted_ || ended_) return;
        if (!status)
            return failed(failure_reason(connection_, reason::text_prefix::write_failed, status.error()));
        if (input) last_input_write_ = Clock::now();
        if (unencodable_) return failed(*unencodable_);
        pass();
    }

    void failed(std::string reason) {
        stop();
        if (!aborted_) (void)events_.send(ConnectionEvent{ConnectionEvent::Closed{id_, std::move(reason)}});
    }

    // Lets go of the queues: producers fail from now on, and the wakers release the loop.
    void stop() {
        if (ended_) return;
        ended_ = true;
        motion_timer_.cancel();
        drop_wakers();
        queues_.control.close();
        queues_.data.close();
        teardown_.reset();
    }

    // Any thread: the queues' calls to this loop end.
    void drop_wakers() {
        queues_.control.set_notify({});
        queues_.data.set_notify({});
        queues_.input->set_waker({});
        queues_.bulk->set_waker({});
    }

    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer motion_timer_;
    quic::Connection connection_;
    Queues queues_;
    std::uint64_t id_;
    ConnectionEventSender events_;
    std::atomic<bool> aborted_ = false;
    std::atomic<bool> wake_posted_ = false;

    bool writing_ = false;
    bool passing_ = false;
    bool ended_ = false;
    bool data_closed_ = false;
    std::optional<std::string> unencodable_;  // why the loop ends after the frames written
    std::optional<Clock::time_point> last_input_write_;
    std::optional<Clock::time_point> motion_deadline_;
    teardown::Registration teardown_;
};

}  // namespace

LoopHandle write_loop(quic::Connection connection, Queues queues, protocol::WireMessage first,
                      std::uint64_t id, ConnectionEventSender events) {
    auto loop = std::make_shared<WriteLoop>(std::move(connection), std::move(queues), id, std::move(events));
    loop->start(std::move(first));
    return LoopHandle([weak = std::weak_ptr<WriteLoop>(loop)] {
        if (auto loop = weak.lock()) loop->abort();
    });
}

}  // namespace transport
