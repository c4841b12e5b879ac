// A connection's write loop: one frame at a time, control before input before
// bulk before data, with motion-only input held back while the link is paced.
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
#include "transport/loops.h"

namespace transport {
namespace {

using Clock = std::chrono::steady_clock;

protocol::WireMessage to_wire(input::OutboundMessage message) {
    if (auto *reset = std::get_if<input::OutboundReset>(&message))
        return protocol::InputReset{reset->sequence};
    auto &batch = std::get<input::OutboundBatch>(message);
    return protocol::InputBatch{batch.first_sequence, std::move(batch.events)};
}

class WriteLoop : public std::enable_shared_from_this<WriteLoop> {
public:
    WriteLoop(asio::io_context &io, quic::Connection connection, Queues queues, std::uint64_t id,
              ConnectionEventSender events)
        : strand_(asio::make_strand(io)),
          motion_timer_(strand_),
          connection_(std::move(connection)),
          queues_(std::move(queues)),
          id_(id),
          events_(std::move(events)) {}

    void start(protocol::WireMessage first) {
        // Nothing overtakes the first message: wake-ups wait until it is written.
        writing_ = true;
        // The wakers hold the loop while it waits; they are cleared when it ends.
        auto waker = [self = shared_from_this()] { self->wake(); };
        queues_.control.set_notify(waker);
        queues_.data.set_notify(waker);
        queues_.input->set_waker(waker);
        queues_.bulk->set_waker(waker);
        asio::post(strand_, [self = shared_from_this(), first = std::move(first)]() mutable {
            self->write(std::move(first), false);
        });
    }

    void abort() {
        aborted_ = true;
        asio::post(strand_, [self = shared_from_this()] { self->stop(); });
    }

private:
    // Any thread: asks for one pass; a burst of wake-ups costs one.
    void wake() {
        if (wake_posted_.exchange(true)) return;
        asio::post(strand_, [self = shared_from_this()] {
            self->wake_posted_ = false;
            if (!self->writing_) self->pass();
        });
    }

    // One turn: the first message found in priority order is written, or the loop waits.
    void pass() {
        if (aborted_ || ended_) return;
        protocol::WireMessage message;
        bool control_closed = false;
        switch (queues_.control.try_recv(message)) {
        case chan::RecvStatus::Item: return write(std::move(message), false);
        case chan::RecvStatus::Closed: control_closed = true; break;
        case chan::RecvStatus::Empty: break;
        }

        const bool paced = queues_.pace_motion->load(std::memory_order_relaxed);
        const auto now = Clock::now();
        if (paced && last_input_write_ && now < *last_input_write_ + motion_interval &&
            queues_.input->only_motion()) {
            motion_deadline_ = *last_input_write_ + motion_interval;
        } else {
            motion_deadline_.reset();
            if (auto input = queues_.input->pop_message()) return write(to_wire(std::move(*input)), true);
        }

        if (auto bulk = queues_.bulk->pop()) return write(std::move(*bulk), false);

        if (!data_closed_) {
            switch (queues_.data.try_recv(message)) {
            case chan::RecvStatus::Item: return write(std::move(message), false);
            case chan::RecvStatus::Closed: data_closed_ = true; break;
            case chan::RecvStatus::Empty: break;
            }
        }

        // Nothing to write. With every control sender gone the connection is done.
        if (control_closed) {
            connection_.finish();
            return stop();
        }
        motion_slot();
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

    void write(protocol::WireMessage message, bool input) {
        auto frame = protocol::encode_frame(message);
        if (!frame) return failed("write failed: " + frame.error());
        writing_ = true;
        connection_.send(std::move(*frame), [self = shared_from_this(), input](Status status) {
            asio::post(self->strand_,
                       [self, input, status = std::move(status)] { self->written(status, input); });
        });
    }

    void written(const Status &status, bool input) {
        writing_ = false;
        if (aborted_ || ended_) return;
        if (!status) return failed(failure_reason(connection_, "write failed: ", status.error()));
        if (input) last_input_write_ = Clock::now();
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
        queues_.control.set_notify({});
        queues_.data.set_notify({});
        queues_.input->set_waker({});
        queues_.bulk->set_waker({});
        queues_.control.close();
        queues_.data.close();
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
    bool ended_ = false;
    bool data_closed_ = false;
    std::optional<Clock::time_point> last_input_write_;
    std::optional<Clock::time_point> motion_deadline_;
};

}  // namespace

LoopHandle write_loop(asio::io_context &io, quic::Connection connection, Queues queues,
                      protocol::WireMessage first, std::uint64_t id, ConnectionEventSender events) {
    auto loop =
        std::make_shared<WriteLoop>(io, std::move(connection), std::move(queues), id, std::move(events));
    loop->start(std::move(first));
    return LoopHandle([weak = std::weak_ptr<WriteLoop>(loop)] {
        if (auto loop = weak.lock()) loop->abort();
    });
}

}  // namespace transport
