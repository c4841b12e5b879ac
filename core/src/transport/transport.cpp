// Dialling, accepting and wrapping connections; the queues the Runtime writes to.
#include "transport/transport.h"

#include <algorithm>
#include <utility>

#include "connection_event.h"
#include "reason_texts.h"
#include "transport/loops.h"

namespace transport {

std::string reason_for_close(const quic::CloseInfo &info) {
    if (info.application) {
        switch (info.code) {
        case 1: return reason::text::pairing_declined_by_peer;
        case 2: return reason::text::peer_disconnected;
        case 3: return reason::text::peer_refused;
        case 4: return reason::text::pairing_timed_out;
        default: break;
        }
    }
    return reason::text::peer_closed;
}

std::string failure_reason(const quic::Connection &connection, const std::string &prefix,
                           const std::string &text) {
    auto info = connection.close_info();
    if (info && info->origin == quic::CloseInfo::Origin::peer && info->application)
        return reason_for_close(*info);
    return prefix + text;
}

std::optional<protocol::WireMessage> BulkQueue::pop() {
    std::lock_guard lock(mutex_);
    if (!messages_.empty()) {
        protocol::WireMessage front = std::move(messages_.front());
        messages_.pop_front();
        return front;
    }
    if (!chunks_.snapshot) return std::nullopt;
    const auto &bytes = *chunks_.snapshot;
    const std::size_t length =
        std::min<std::size_t>(protocol::max_clipboard_chunk, bytes.size() - chunks_.offset);
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(chunks_.offset);
    protocol::WireMessage chunk =
        protocol::ClipboardChunk{chunks_.transfer, static_cast<std::uint32_t>(bytes.size()),
                                 static_cast<std::uint32_t>(chunks_.offset),
                                 protocol::Bytes(begin, begin + static_cast<std::ptrdiff_t>(length))};
    chunks_.offset += length;
    if (chunks_.offset >= bytes.size()) chunks_ = {};
    return chunk;
}

void BulkQueue::replace(std::vector<protocol::WireMessage> messages) {
    std::deque<protocol::WireMessage> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(messages_);
        for (auto &message : messages) messages_.push_back(std::move(message));
        chunks_ = {};
    }
    wake();
}

void BulkQueue::replace_with_chunks(std::shared_ptr<const std::vector<std::uint8_t>> snapshot,
                                    std::uint32_t transfer) {
    std::deque<protocol::WireMessage> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(messages_);
        // An empty snapshot still travels as one empty chunk.
        chunks_ = Chunks{std::move(snapshot), transfer, 0};
    }
    wake();
}

void BulkQueue::wake() {
    std::function<void()> waker;
    {
        std::lock_guard lock(mutex_);
        waker = waker_;
    }
    if (waker) waker();
}

std::size_t BulkQueue::size() const {
    std::lock_guard lock(mutex_);
    std::size_t pending = messages_.size();
    if (chunks_.snapshot) {
        const std::size_t left = chunks_.snapshot->size() - chunks_.offset;
        pending += left == 0 ? 1 : (left + protocol::max_clipboard_chunk - 1) / protocol::max_clipboard_chunk;
    }
    return pending;
}

void BulkQueue::set_waker(std::function<void()> waker) {
    std::function<void()> old;
    std::lock_guard lock(mutex_);
    old = std::exchange(waker_, std::move(waker));
}

void ChunkFollowUp::arm(std::uint32_t transfer, std::uint32_t entry, std::uint64_t end,
                        protocol::WireMessage message) {
    std::lock_guard lock(mutex_);
    armed_ = Armed{transfer, entry, end, std::move(message)};
    sent_.reset();
}

void ChunkFollowUp::disarm() {
    std::lock_guard lock(mutex_);
    armed_.reset();
    sent_.reset();
}

std::optional<protocol::WireMessage> ChunkFollowUp::fire(const protocol::FileChunk &chunk) {
    std::lock_guard lock(mutex_);
    if (!armed_ || armed_->transfer != chunk.transfer || armed_->entry != chunk.entry ||
        chunk.offset + chunk.data.size() != armed_->end)
        return std::nullopt;
    sent_ = std::pair{armed_->transfer, armed_->entry};
    auto message = std::move(armed_->message);
    armed_.reset();
    return message;
}

bool ChunkFollowUp::take_sent(std::uint32_t transfer, std::uint32_t entry) {
    std::lock_guard lock(mutex_);
    if (sent_ != std::pair{transfer, entry}) return false;
    sent_.reset();
    return true;
}

void RequestShortcut::set(Serve serve) {
    Serve old;  // dropped outside the lock
    std::lock_guard lock(mutex_);
    old = std::exchange(serve_, std::move(serve));
}

void RequestShortcut::clear() { set(nullptr); }

bool RequestShortcut::serve(const protocol::FileRequest &request) {
    std::lock_guard lock(mutex_);
    return serve_ && serve_(request);
}

void ActiveConnection::send_control(protocol::WireMessage message) const {
    (void)control.send(std::move(message));
}

void ActiveConnection::close(std::uint64_t code, std::function<void()> sent) const {
    // Stop the loops first so that the failures the close causes are not reported.
    reader.abort();
    writer.abort();
    connection.close(code, "", std::move(sent));
}

void dial(const quic::Endpoint &endpoint, const asio::ip::udp::endpoint &remote,
          std::function<void(Result<Link>)> done, std::chrono::milliseconds limit) {
    // The QUIC layer answers once the handshake is confirmed and the stream is open.
    endpoint.dial(
        remote,
        [done = std::move(done)](Result<quic::Connection> connection) {
            if (!connection) return done(fail(connection.error()));
            done(Link{std::move(*connection)});
        },
        limit);
}

void connect_in_background(std::string peer_id, const quic::Endpoint &control,
                           const asio::ip::udp::endpoint &remote, ConnectionEventSender events) {
    dial(control, remote,
         [peer_id = std::move(peer_id), events = std::move(events)](Result<Link> link) mutable {
             (void)events.send(
                 ConnectionEvent{ConnectionEvent::Connected{std::move(peer_id), std::move(link)}});
         });
}

void connect_data_in_background(std::uint64_t session_id, std::uint64_t token, const quic::Endpoint &data,
                                const asio::ip::udp::endpoint &remote, ConnectionEventSender events) {
    dial(data, remote, [session_id, token, events = std::move(events)](Result<Link> link) mutable {
        (void)events.send(
            ConnectionEvent{ConnectionEvent::DataConnected{session_id, token, std::move(link)}});
    });
}

void accept_in_background(quic::Connection incoming, bool data, ConnectionEventSender events) {
    // The endpoint's accept limit (8 s) covers the handshake and the peer's
    // stream; on failure the QUIC layer has already dropped the connection.
    incoming.accept([incoming, data, events = std::move(events)](Status accepted) {
        if (!accepted) return;
        (void)events.send(ConnectionEvent{ConnectionEvent::Accepted{data, Link{incoming}}});
    });
}

Result<ActiveConnection> spawn_connection(std::uint64_t id, Link link, protocol::WireMessage first,
                                          ConnectionEventSender events) {
    // The QUIC layer fingerprints the peer's certificate when the handshake completes.
    std::string fingerprint = link.connection.peer_fingerprint();
    if (fingerprint.empty()) return fail("the peer showed no certificate");

    auto [control_tx, control_rx] = chan::bounded<protocol::WireMessage>(control_capacity);
    auto [data_tx, data_rx] = chan::bounded<protocol::WireMessage>(data_capacity);
    auto input = std::make_shared<input::OutboundInputQueue>();
    auto bulk = std::make_shared<BulkQueue>();
    auto pace_motion = std::make_shared<MotionPacing>();

    ActiveConnection active;
    active.fingerprint = std::move(fingerprint);
    active.remote = link.remote();
    active.control = std::move(control_tx);
    active.input = input;
    active.bulk = bulk;
    active.data = std::move(data_tx);
    active.pace_motion = pace_motion;
    active.connection = link.connection;
    asio::io_context &io = link.connection.context();
    active.follow_up = std::make_shared<ChunkFollowUp>();
    active.shortcut = std::make_shared<RequestShortcut>();
    active.reader = read_loop(io, link.connection, id, events, active.follow_up, active.shortcut);
    active.writer = write_loop(link.connection,
                               Queues{std::move(control_rx), input, bulk, std::move(data_rx), pace_motion},
                               std::move(first), id, std::move(events));
    return active;
}

}  // namespace transport
