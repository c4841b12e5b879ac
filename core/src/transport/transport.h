// Connections between cores: dialling and accepting over QUIC, and each
// connection's read and write loops with their queues.
//
// A `Link` is an established QUIC connection whose one bidirectional stream is
// open. `spawn_connection` wraps it into an `ActiveConnection`: its read loop
// hands every decoded frame to the main loop as a `ConnectionEvent::Message`
// (holding a share of the connection's 4 MiB receive budget until handled), and
// its write loop drains four queues in the fixed order control, input, bulk, data.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "channel.h"
#include "input.h"
#include "protocol/protocol.h"
#include "quic/quic.h"
#include "remap.h"
#include "result.h"

struct ConnectionEvent;
using ConnectionEventSender = chan::Sender<ConnectionEvent>;

namespace transport {

inline constexpr std::size_t receive_budget = 4'194'304;
inline constexpr std::size_t control_capacity = 64;
inline constexpr std::size_t data_capacity = 4;
inline constexpr std::chrono::milliseconds motion_interval{4};

// Whether a connection paces pointer motion (one input write per interval), set by the
// main loop from the link's quality and read by the write loop. The interval is
// adjustable so that tests can tell a held message from a merely late one.
class MotionPacing {
public:
    void store(bool on) { on_.store(on, std::memory_order_relaxed); }
    bool load() const { return on_.load(std::memory_order_relaxed); }
    void set_interval(std::chrono::nanoseconds interval) {
        interval_.store(interval, std::memory_order_relaxed);
    }
    std::chrono::nanoseconds interval() const { return interval_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> on_{false};
    std::atomic<std::chrono::nanoseconds> interval_{motion_interval};
};

// One established connection, as dial and accept deliver it.
struct Link {
    quic::Connection connection;
    asio::ip::udp::endpoint remote() const { return connection.remote(); }
};

// The counting budget behind a connection's received, unhandled frames.
class Budget;

// A received frame's share of its connection's receive budget; returned when released.
class Permit {
public:
    Permit() = default;
    Permit(std::shared_ptr<Budget> budget, std::size_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
    Permit(Permit &&other) noexcept;
    Permit &operator=(Permit &&other) noexcept;
    Permit(const Permit &) = delete;
    ~Permit() { release(); }
    void release();
    std::size_t bytes() const { return bytes_; }

private:
    std::shared_ptr<Budget> budget_;
    std::size_t bytes_ = 0;
};

// Bulk messages (clipboard chunks) of one connection: producers replace the whole content.
class BulkQueue {
public:
    std::optional<protocol::WireMessage> pop();
    void replace(std::vector<protocol::WireMessage> messages);
    // The same as replacing with the snapshot's 64 KiB ClipboardChunk messages, but each
    // chunk is cut when the write loop takes it, so the producer copies nothing.
    void replace_with_chunks(std::shared_ptr<const std::vector<std::uint8_t>> snapshot,
                             std::uint32_t transfer);
    std::size_t size() const;
    // Called after each replace, outside the lock; the write loop wakes on it.
    void set_waker(std::function<void()> waker);

private:
    // A snapshot still to be cut into chunks; none once its last chunk is taken.
    struct Chunks {
        std::shared_ptr<const std::vector<std::uint8_t>> snapshot;
        std::uint32_t transfer = 0;
        std::size_t offset = 0;
    };
    void wake();

    mutable std::mutex mutex_;
    std::deque<protocol::WireMessage> messages_;
    Chunks chunks_;
    std::function<void()> waker_;
};

// The next file's request, written by the read loop itself as soon as the chunk that ends
// the file being received arrives, instead of after a round through the main loop: a
// download of many small files pays one thread hand-off less per file. Requests still go
// one at a time, since the uploader has queued the last chunk of a file before the chunk
// can arrive here. The main loop arms it for each file, disarms it when the download ends,
// and asks afterwards whether it went.
class ChunkFollowUp {
public:
    void arm(std::uint32_t transfer, std::uint32_t entry, std::uint64_t end, protocol::WireMessage message);
    void disarm();
    // The read loop: the message to write now that `chunk` has arrived, if it ends the armed file.
    std::optional<protocol::WireMessage> fire(const protocol::FileChunk &chunk);
    // The main loop: whether the message armed for the end of (transfer, entry) was written.
    bool take_sent(std::uint32_t transfer, std::uint32_t entry);

private:
    struct Armed {
        std::uint32_t transfer;
        std::uint32_t entry;
        std::uint64_t end;
        protocol::WireMessage message;
    };
    std::mutex mutex_;
    std::optional<Armed> armed_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> sent_;
};

// The uploading side's counterpart: the runtime may answer a peer's file request on the
// read loop itself, so that the next file of a download leaves at once instead of after a
// round through the main loop and the pool. The runtime sets the answer while an upload on
// the link runs and clears it whenever the offer, the upload or the link changes.
class RequestShortcut {
public:
    // Answers true when it took the request; the main loop then never sees it.
    using Serve = std::function<bool(const protocol::FileRequest &)>;
    void set(Serve serve);
    // Once this returns, no answer is running and none will start.
    void clear();
    // The read loop: whether the request was answered here.
    bool serve(const protocol::FileRequest &request);

private:
    std::mutex mutex_;
    Serve serve_;
};

// The receiving ends that a connection's write loop drains.
struct Queues {
    chan::Receiver<protocol::WireMessage> control;
    std::shared_ptr<input::OutboundInputQueue> input;
    std::shared_ptr<BulkQueue> bulk;
    chan::Receiver<protocol::WireMessage> data;
    std::shared_ptr<MotionPacing> pace_motion;
};

// Stops a connection's loops without any further event.
class LoopHandle {
public:
    LoopHandle() = default;
    explicit LoopHandle(std::function<void()> abort) : abort_(std::move(abort)) {}
    void abort() const {
        if (abort_) abort_();
    }

private:
    std::function<void()> abort_;
};

// One live connection as the Runtime keeps it in a session or data link.
struct ActiveConnection {
    std::string fingerprint;
    std::optional<std::string> peer_id;
    asio::ip::udp::endpoint remote;
    chan::Sender<protocol::WireMessage> control;
    std::shared_ptr<input::OutboundInputQueue> input;
    std::shared_ptr<BulkQueue> bulk;
    chan::Sender<protocol::WireMessage> data;
    std::shared_ptr<MotionPacing> pace_motion;
    quic::Connection connection;
    std::shared_ptr<ChunkFollowUp> follow_up;
    std::shared_ptr<RequestShortcut> shortcut;
    LoopHandle reader;
    LoopHandle writer;
    std::uint64_t capabilities = 0;
    std::optional<std::uint16_t> protocol;
    remap::ModifierMap modifier_map;

    // Queues one message without waiting; a full or closed control queue drops it.
    void send_control(protocol::WireMessage message) const;
    // Closes the QUIC connection with an application code (empty reason) and stops both loops;
    // `sent` as for quic::Connection::close.
    void close(std::uint64_t code, std::function<void()> sent = {}) const;
};

// Dials `remote` from `endpoint`; the Link, "connection timed out" after `limit`, or the
// transport's own text.
void dial(const quic::Endpoint &endpoint, const asio::ip::udp::endpoint &remote,
          std::function<void(Result<Link>)> done,
          std::chrono::milliseconds limit = quic::default_dial_timeout);

// Dials and sends ConnectionEvent::Connected {peer id, Link or error}.
void connect_in_background(std::string peer_id, const quic::Endpoint &control,
                           const asio::ip::udp::endpoint &remote, ConnectionEventSender events);
// Dials and sends ConnectionEvent::DataConnected {session id, token, Link or error}.
void connect_data_in_background(std::uint64_t session_id, std::uint64_t token, const quic::Endpoint &data,
                                const asio::ip::udp::endpoint &remote, ConnectionEventSender events);
// Accepts an incoming connection and its stream; only success is reported, as
// ConnectionEvent::Accepted {data flag, Link}.
void accept_in_background(quic::Connection incoming, bool data, ConnectionEventSender events);

// Wraps a Link and starts its loops on the connection's own context; `first` is
// written before anything else. Fails with "the peer showed no certificate".
Result<ActiveConnection> spawn_connection(std::uint64_t id, Link link, protocol::WireMessage first,
                                          ConnectionEventSender events);

// The reason a loop reports when the peer closed the connection with an application code.
std::string reason_for_close(const quic::CloseInfo &info);

}  // namespace transport
