// Inside the transport module: the receive budget and the two loops of a connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include <asio/io_context.hpp>

#include "protocol/protocol.h"
#include "transport/transport.h"

namespace transport {

// A counting semaphore whose one waiter is woken through a callback, so the
// read loop can park without holding a thread.
class Budget {
public:
    explicit Budget(std::size_t permits) : available_(permits) {}

    // Takes `permits` at once and answers true, or parks `granted` and answers
    // false; `granted` then runs, on the releasing thread, once they are taken.
    bool acquire(std::size_t permits, std::function<void()> granted);
    void release(std::size_t permits);
    // Forgets a parked waiter without calling it.
    void cancel();
    std::size_t available() const;

private:
    mutable std::mutex mutex_;
    std::size_t available_;
    std::size_t wanted_ = 0;
    std::function<void()> waiter_;
};

// Reads frames until the stream or connection ends, then reports
// ConnectionEvent::Closed (unless aborted or the event channel is gone).
LoopHandle read_loop(asio::io_context &io, quic::Connection connection, std::uint64_t id,
                     ConnectionEventSender events, std::shared_ptr<ChunkFollowUp> follow_up,
                     std::shared_ptr<RequestShortcut> shortcut);

// Writes `first`, then drains the queues in priority order until every
// control sender is gone (finishes the stream, no event) or a write fails
// (ConnectionEvent::Closed with "write failed: {}" or the peer's close reason).
// Runs on the connection's strand, where its sends take effect at once.
LoopHandle write_loop(quic::Connection connection, Queues queues, protocol::WireMessage first,
                      std::uint64_t id, ConnectionEventSender events);

// The reason a loop reports for a failed read or write: the peer's close code
// when it closed the connection, else `prefix` and the transport's text.
std::string failure_reason(const quic::Connection &connection, const std::string &prefix,
                           const std::string &text);

}  // namespace transport
