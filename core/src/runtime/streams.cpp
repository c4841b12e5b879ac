// Remote-file streams, what both roles share and the owner's side: peers open leases on
// this device's offered files and read byte ranges of them, each read done on the pool
// for blocking work and answered on the data link's data queue.
#include <memory>

#include "runtime.h"
#include "runtime/state.h"
#include "runtime/transfer_events.h"
#include "text.h"

namespace runtime {

using namespace file_streams;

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
    events.emit_value(transfer_events::sending(peer_id, job, manifest, 0));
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
            answer.reason = text::to_valid_utf8(bytes.error(), 256);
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
    const std::uint64_t sent = total_of(lease.sent);
    const auto &manifest = lease.offer->manifest;
    const Instant t = now();
    if (t - lease.last_progress < transfer_events::progress_interval && sent != manifest.total_size) return;
    events.emit_value(transfer_events::sending(lease.peer_id, lease.job, manifest, sent));
    lease.last_progress = t;
}

void Runtime::close_source_stream(std::uint64_t session_id, std::uint64_t lease_id, const std::string &reason,
                                  bool notify) {
    auto node = streams.sources.extract({session_id, lease_id});
    if (node.empty()) return;
    SourceLease &lease = node.mapped();
    lease.cancelled->store(true);
    if (notify) stream_send(session_id, protocol::StreamClose{lease_id, 1, reason});
    events.emit_value(transfer_events::ended("files_send_ended", lease.peer_id, lease.job, reason));
}

void Runtime::close_source_streams(const std::function<bool(std::uint64_t, const SourceLease &)> &which,
                                   const std::string &reason, bool notify) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> picked;
    for (const auto &[key, lease] : streams.sources)
        if (which(key.first, lease)) picked.push_back(key);
    for (const auto &[session, lease] : picked) close_source_stream(session, lease, reason, notify);
}

void Runtime::close_client_streams(const std::function<bool(const ClientLease &)> &which, const std::string &reason,
                                   bool notify) {
    std::vector<std::uint64_t> picked;
    for (const auto &[id, lease] : streams.clients)
        if (which(lease)) picked.push_back(id);
    for (auto id : picked) close_client_stream(id, reason, notify);
}

void Runtime::expire_streams() {
    const Instant t = now();
    close_client_streams(
        [&](const ClientLease &lease) {
            const auto limit = lease.open_reply ? std::chrono::seconds(answer_wait) : std::chrono::seconds(lease_idle);
            return t - lease.last_activity > limit;
        },
        "file operation timed out", true);
    close_source_streams([&](std::uint64_t, const SourceLease &lease) { return t - lease.last_activity > lease_idle; },
                         "file operation timed out", true);

    std::vector<std::uint64_t> stale;
    for (const auto &[id, read] : streams.reads)
        if (t - read.started > answer_wait) stale.push_back(read.lease);
    for (auto lease : stale) close_client_stream(lease, "remote file read timed out", true);
}

}  // namespace runtime
