// Remote-file streams, the reader's side: the application's leases on peers' offers.
// Every open and read command is answered exactly once on its reply channel, never
// waiting: an answer its caller no longer waits for ends the lease.
#include "reason_texts.h"
#include "runtime/data/transfer_events.h"
#include "runtime/state.h"

namespace runtime {

using namespace file_streams;

bool Runtime::reads_on_demand(std::uint64_t session_id) {
    Session *s = find_session(session_id);
    return config->on_demand_files && s && (s->connection.capabilities & caps::on_demand);
}

bool Runtime::publish_stream_offer(std::uint64_t session_id, const std::string &peer_id,
                                   const files::Manifest &manifest, std::string rendered) {
    if (!reads_on_demand(session_id)) return false;
    if (rendered.empty()) rendered = events::render(transfer_events::available(peer_id, manifest));
    events.on_event(rendered);
    streams.offers[session_id] = std::make_shared<const files::Manifest>(manifest);
    return true;
}

void Runtime::stream_command(StreamCommand command) {
    std::visit(
        [&](auto &c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, StreamCommand::Open>) {
                std::optional<std::uint64_t> session;
                std::shared_ptr<const files::Manifest> manifest;
                for (const auto &[id, offered] : streams.offers) {
                    Session *s = find_session(id);
                    if (offered->transfer == c.transfer && s && s->peer_id() == c.peer_id) {
                        session = id;
                        manifest = offered;
                        break;
                    }
                }
                if (!session) {
                    c.reply.answer(fail("file offer is no longer current"));
                    return;
                }
                if (streams.clients.size() >= max_leases) {
                    c.reply.answer(fail("too many file operations"));
                    return;
                }
                if (!stream_send(*session, protocol::StreamOpen{c.transfer, c.lease_id})) {
                    c.reply.answer(fail("data connection unavailable"));
                    return;
                }
                const Instant t = now();
                ClientLease lease{std::move(c.reply),
                                  std::vector<file_streams::Coverage>(manifest->entries.size()),
                                  c.peer_id,
                                  t,
                                  t,
                                  manifest,
                                  *session,
                                  stream_job()};
                streams.clients.insert_or_assign(c.lease_id, std::move(lease));
            } else if constexpr (std::is_same_v<C, StreamCommand::Read>) {
                auto it = streams.clients.find(c.lease_id);
                if (it == streams.clients.end()) {
                    c.reply.answer(fail(reason::text::file_operation_ended));
                    return;
                }
                ClientLease &lease = it->second;
                const auto &entries = lease.manifest->entries;
                if (c.entry >= entries.size() || entries[c.entry].dir) {
                    c.reply.answer(fail("invalid file entry"));
                    return;
                }
                const std::uint64_t size = entries[c.entry].size;
                if (c.length == 0 || c.length > protocol::max_file_read || lease.open_reply ||
                    c.offset > size) {
                    c.reply.answer(fail("invalid file read"));
                    return;
                }
                const std::uint64_t expected = std::min<std::uint64_t>(c.length, size - c.offset);
                if (expected == 0) {
                    c.reply.answer(Bytes{});
                    return;
                }
                if (streams.reads.size() >= max_reads) {
                    c.reply.answer(fail("too many pending file reads"));
                    return;
                }
                lease.last_activity = now();
                if (!stream_send(lease.session,
                                 protocol::StreamRead{c.lease_id, c.read_id, c.entry, c.offset, c.length})) {
                    c.reply.answer(fail("data connection unavailable"));
                    return;
                }
                streams.reads.insert_or_assign(c.read_id, PendingRead{std::move(c.reply), now(), c.lease_id,
                                                                      c.entry, c.offset, expected});
            } else if constexpr (std::is_same_v<C, StreamCommand::Close>) {
                close_client_stream(c.lease_id, c.reason, true);
            } else if constexpr (std::is_same_v<C, StreamCommand::Cancel>) {
                streams.reads.erase(c.read_id);
            } else if constexpr (std::is_same_v<C, StreamCommand::RevokeAll>) {
                revoke_file_streams();
            }
        },
        command.value);
}

void Runtime::revoke_file_streams() {
    clipboard_sync.local_change();
    replace_clipboard_snapshot();
    close_client_streams([](const ClientLease &) { return true; }, reason::text::cancelled, true);
    close_source_streams([](std::uint64_t, const SourceLease &) { return true; }, reason::text::cancelled,
                         true);
}

void Runtime::open_answered(std::uint64_t session_id, const protocol::StreamOpenResult &answer) {
    auto it = streams.clients.find(answer.lease);
    if (it == streams.clients.end() || it->second.session != session_id || !it->second.open_reply) return;
    if (!answer.reason.empty()) {
        close_client_stream(answer.lease, answer.reason, false);
        return;
    }
    ClientLease &lease = it->second;
    events.emit_value(transfer_events::offer("files_receiving", lease.peer_id, lease.job, *lease.manifest));
    auto reply = std::move(*lease.open_reply);
    lease.open_reply.reset();
    if (!reply.answer(Status{})) close_client_stream(answer.lease, reason::text::cancelled, true);
}

void Runtime::read_answered(std::uint64_t session_id, protocol::StreamReadResult answer) {
    auto it = streams.reads.find(answer.read);
    if (it == streams.reads.end()) return;
    auto lease_it = streams.clients.find(it->second.lease);
    if (lease_it == streams.clients.end() || lease_it->second.session != session_id) return;
    PendingRead read = std::move(it->second);
    streams.reads.erase(it);

    if (!answer.reason.empty()) {
        read.reply.answer(fail(answer.reason));
        close_client_stream(read.lease, answer.reason, true);
        return;
    }
    if (answer.data.size() != read.length) {
        read.reply.answer(fail("incomplete file read"));
        close_client_stream(read.lease, "incomplete file read", true);
        return;
    }
    ClientLease &lease = lease_it->second;
    lease.received[read.entry].add(read.offset, answer.data.size());
    const std::uint64_t received = total_of(lease.received);
    const Instant t = now();
    if (t - lease.last_progress >= transfer_events::progress_interval ||
        received == lease.manifest->total_size) {
        events.emit_value(
            transfer_events::progress(lease.peer_id, lease.job, received, lease.manifest->total_size));
        lease.last_progress = t;
    }
    if (!read.reply.answer(std::move(answer.data)))
        close_client_stream(read.lease, reason::text::cancelled, true);
}

void Runtime::offer_withdrawn(std::uint64_t session_id, std::uint32_t transfer) {
    auto it = streams.offers.find(session_id);
    if (it == streams.offers.end() || it->second->transfer != transfer) return;
    streams.offers.erase(it);
    Session *s = find_session(session_id);
    events.emit_value(
        Json{{"event", "files_unavailable"}, {"peer_id", s ? json_or_null(s->peer_id()) : Json(nullptr)}});
}

void Runtime::close_client_stream(std::uint64_t lease_id, const std::string &reason, bool notify) {
    auto node = streams.clients.extract(lease_id);
    if (node.empty()) return;
    ClientLease &lease = node.mapped();
    if (lease.open_reply) lease.open_reply->answer(fail(reason));
    for (auto it = streams.reads.begin(); it != streams.reads.end();) {
        if (it->second.lease == lease_id) {
            it->second.reply.answer(fail(reason));
            it = streams.reads.erase(it);
        } else {
            ++it;
        }
    }
    if (notify) stream_send(lease.session, protocol::StreamClose{lease_id, 0, reason});
    events.emit_value(transfer_events::ended("files_stream_ended", lease.peer_id, lease.job, reason));
}

}  // namespace runtime
