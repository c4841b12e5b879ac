// Remote-file streams, what both roles share and the owner's side: peers open leases on
// this device's offered files and read byte ranges of them, each read done on the pool
// for blocking work and answered on the data link's data queue.
#include <memory>

#include "protocol_codec.h"
#include "runtime.h"
#include "runtime/state.h"

namespace runtime {
namespace {

using namespace file_streams;

std::uint64_t sum(const std::vector<std::uint64_t> &marks) {
    std::uint64_t total = 0;
    for (auto m : marks) total += m;
    return total;
}

// The end of the contiguous range delivered from a file's start, after `length` bytes
// at `offset`; ranges that start beyond the mark never count.
void advance_mark(std::uint64_t &mark, std::uint64_t offset, std::uint64_t length) {
    if (offset <= mark) mark = std::max(mark, offset + length);
}

}  // namespace

std::uint32_t Runtime::stream_job() {
    auto taken = [&](std::uint32_t n) {
        for (const auto &[key, lease] : streams.sources)
            if (lease.job == n) return true;
        for (const auto &[id, lease] : streams.clients)
            if (lease.job == n) return true;
        if (download && download->manifest.transfer == n) return true;
        return local_offer && local_offer->manifest.transfer == n;
    };
    std::uint32_t n;
    do n = static_cast<std::uint32_t>(random_u64());
    while (taken(n));
    return n;
}

bool Runtime::stream_send(std::uint64_t session_id, protocol::WireMessage message) {
    DataLink *link = data_link(session_id);
    return link && link->connection.control.send(std::move(message));
}

void Runtime::stream_message(std::uint64_t session_id, protocol::WireMessage message) {
    Session *s = find_session(session_id);
    if (!config->files || !s || !(s->connection.capabilities & caps::on_demand)) return;
    std::visit(
        [&](auto &m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, protocol::StreamOpen>) {
                stream_open(session_id, m);
            } else if constexpr (std::is_same_v<M, protocol::StreamRead>) {
                stream_read(session_id, m);
            } else if constexpr (std::is_same_v<M, protocol::StreamOpenResult>) {
                open_answered(session_id, m);
            } else if constexpr (std::is_same_v<M, protocol::StreamReadResult>) {
                read_answered(session_id, std::move(m));
            } else if constexpr (std::is_same_v<M, protocol::StreamClose>) {
                if (m.direction == 0) {
                    close_source_stream(session_id, m.lease, m.reason, false);
                } else {
                    auto it = streams.clients.find(m.lease);
                    if (it != streams.clients.end() && it->second.session == session_id)
                        close_client_stream(m.lease, m.reason, false);
                }
            } else if constexpr (std::is_same_v<M, protocol::OfferWithdrawn>) {
                offer_withdrawn(session_id, m.transfer);
            }
        },
        message);
}

void Runtime::stream_open(std::uint64_t session_id, const protocol::StreamOpen &open) {
    const bool qualifies =
        local_offer && local_offer->manifest.transfer == open.transfer && offer_sessions.contains(session_id);
    std::string reason;
    if (!streams.sources.empty()) {
        if (streams.sources.contains({session_id, open.lease}))
            reason = "duplicate file operation";
        else if (streams.sources.size() >= max_leases)
            reason = "too many file operations";
    }
    if (reason.empty() && !qualifies) reason = "files are no longer on the clipboard";
    if (!reason.empty()) {
        stream_send(session_id, protocol::StreamOpenResult{open.lease, reason});
        return;
    }

    const std::uint32_t job = stream_job();
    Session *s = find_session(session_id);
    std::string peer_id = s ? s->peer_id().value_or("") : "";
    const auto &manifest = local_offer->manifest;
    const auto summary = manifest.summary();
    events.emit_value(Json{{"event", "files_sending"},
                           {"peer_id", peer_id},
                           {"transfer", job},
                           {"name", summary.name},
                           {"items", summary.items},
                           {"count", manifest.file_count()},
                           {"sent", 0},
                           {"total", manifest.total_size}});
    const Instant t = now();
    streams.sources.emplace(std::pair{session_id, open.lease},
                            SourceLease{std::move(peer_id), std::vector<std::uint64_t>(manifest.entries.size(), 0), t,
                                        t, local_offer, std::make_shared<std::atomic<bool>>(false), job});
    if (!stream_send(session_id, protocol::StreamOpenResult{open.lease, ""}))
        close_source_stream(session_id, open.lease, "connection lost", false);
}

void Runtime::stream_read(std::uint64_t session_id, const protocol::StreamRead &read) {
    auto it = streams.sources.find({session_id, read.lease});
    if (it == streams.sources.end()) {
        stream_send(session_id, protocol::StreamReadResult{read.read, "file operation ended", {}});
        return;
    }
    SourceLease &lease = it->second;
    lease.last_activity = now();
    auto permit = streams.read_permits.try_take();
    if (!permit) {
        stream_send(session_id, protocol::StreamReadResult{read.read, "too many file reads", {}});
        return;
    }
    DataLink *link = data_link(session_id);
    if (!link) return;

    // The job owns copies of all it needs; it never touches the Runtime.
    std::shared_ptr<ReadPermits::Permit> held(std::move(permit));
    blocking([held, offer = lease.offer, cancelled = lease.cancelled, read, session_id,
              data = link->connection.data, tx = connection_events] {
        Result<std::vector<std::uint8_t>> bytes =
            cancelled->load() ? Result<std::vector<std::uint8_t>>(fail("cancelled"))
                              : offer->read_range(read.entry, read.offset, read.length);
        protocol::StreamReadResult answer{read.read, "", {}};
        if (bytes)
            answer.data = std::move(*bytes);
        else
            answer.reason = protocol::cut_to_chars(bytes.error(), 256);
        const std::uint64_t delivered = answer.data.size();
        if (!data.send_wait(std::move(answer))) return;
        (void)tx.send(ConnectionEvent{
            ConnectionEvent::ReadDone{session_id, read.lease, read.entry, read.offset, delivered}});
    });
}

void Runtime::read_done(const ConnectionEvent::ReadDone &done) {
    auto it = streams.sources.find({done.session_id, done.lease_id});
    if (it == streams.sources.end()) return;
    SourceLease &lease = it->second;
    if (done.entry >= lease.sent.size()) return;
    advance_mark(lease.sent[done.entry], done.offset, done.length);
    const std::uint64_t sent = sum(lease.sent);
    const auto &manifest = lease.offer->manifest;
    const Instant t = now();
    if (t - lease.last_progress < progress_interval && sent != manifest.total_size) return;
    const auto summary = manifest.summary();
    events.emit_value(Json{{"event", "files_sending"},
                           {"peer_id", lease.peer_id},
                           {"transfer", lease.job},
                           {"name", summary.name},
                           {"items", summary.items},
                           {"count", manifest.file_count()},
                           {"sent", sent},
                           {"total", manifest.total_size}});
    lease.last_progress = t;
}

void Runtime::close_source_stream(std::uint64_t session_id, std::uint64_t lease_id, const std::string &reason,
                                  bool notify) {
    auto node = streams.sources.extract({session_id, lease_id});
    if (node.empty()) return;
    SourceLease &lease = node.mapped();
    lease.cancelled->store(true);
    if (notify) stream_send(session_id, protocol::StreamClose{lease_id, 1, reason});
    events.emit_value(Json{{"event", "files_send_ended"},
                           {"peer_id", lease.peer_id},
                           {"transfer", lease.job},
                           {"reason", reason}});
}

void Runtime::expire_streams() {
    const Instant t = now();
    std::vector<std::uint64_t> clients;
    for (const auto &[id, lease] : streams.clients) {
        const auto limit = lease.open_reply ? std::chrono::seconds(answer_wait) : std::chrono::seconds(lease_idle);
        if (t - lease.last_activity > limit) clients.push_back(id);
    }
    for (auto id : clients) close_client_stream(id, "file operation timed out", true);

    std::vector<std::pair<std::uint64_t, std::uint64_t>> sources;
    for (const auto &[key, lease] : streams.sources)
        if (t - lease.last_activity > lease_idle) sources.push_back(key);
    for (const auto &[session, lease] : sources) close_source_stream(session, lease, "file operation timed out", true);

    std::vector<std::uint64_t> stale;
    for (const auto &[id, read] : streams.reads)
        if (t - read.started > answer_wait) stale.push_back(read.lease);
    for (auto lease : stale) close_client_stream(lease, "remote file read timed out", true);
}

}  // namespace runtime
