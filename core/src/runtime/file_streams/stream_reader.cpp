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
    streams_.offered(session_id, std::make_shared<const files::Manifest>(manifest));
    return true;
}

void Runtime::stream_command(StreamCommand command) {
    std::visit(
        [&](auto &c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, StreamCommand::Open>) {
                auto offer = streams_.find_offer(c.transfer, [&](std::uint64_t id) {
                    Session *s = find_session(id);
                    return s && s->peer_id() == c.peer_id;
                });
                if (!offer) {
                    c.reply.answer(fail("file offer is no longer current"));
                    return;
                }
                if (streams_.clients_full()) {
                    c.reply.answer(fail("too many file operations"));
                    return;
                }
                const auto &[session, manifest] = *offer;
                if (!stream_send(session, protocol::StreamOpen{c.transfer, c.lease_id})) {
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
                                  session,
                                  stream_job()};
                streams_.open_client(c.lease_id, std::move(lease));
            } else if constexpr (std::is_same_v<C, StreamCommand::Read>) {
                const ClientLease *found = streams_.client(c.lease_id);
                if (!found) {
                    c.reply.answer(fail(reason::text::file_operation_ended));
                    return;
                }
                const ClientLease &lease = *found;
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
                if (streams_.reads_full()) {
                    c.reply.answer(fail("too many pending file reads"));
                    return;
                }
                streams_.touch_client(c.lease_id, now());
                if (!stream_send(lease.session,
                                 protocol::StreamRead{c.lease_id, c.read_id, c.entry, c.offset, c.length})) {
                    c.reply.answer(fail("data connection unavailable"));
                    return;
                }
                streams_.add_read(c.read_id, PendingRead{std::move(c.reply), now(), c.lease_id, c.entry,
                                                         c.offset, expected});
            } else if constexpr (std::is_same_v<C, StreamCommand::Close>) {
                close_client_stream(c.lease_id, c.reason, true);
            } else if constexpr (std::is_same_v<C, StreamCommand::Cancel>) {
                streams_.cancel_read(c.read_id);
            } else if constexpr (std::is_same_v<C, StreamCommand::RevokeAll>) {
                revoke_file_streams();
            }
        },
        command.value);
}

void Runtime::revoke_file_streams() {
    clipboard_sync_.local_change();
    replace_clipboard_snapshot();
    close_client_streams([](const ClientLease &) { return true; }, reason::text::cancelled, true);
    close_source_streams([](std::uint64_t, const SourceLease &) { return true; }, reason::text::cancelled,
                         true);
}

void Runtime::open_answered(std::uint64_t session_id, const protocol::StreamOpenResult &answer) {
    const ClientLease *found = streams_.client(answer.lease);
    if (!found || found->session != session_id || !found->open_reply) return;
    if (!answer.reason.empty()) {
        close_client_stream(answer.lease, answer.reason, false);
        return;
    }
    const ClientLease &lease = *found;
    events.emit_value(transfer_events::offer("files_receiving", lease.peer_id, lease.job, *lease.manifest));
    auto reply = streams_.take_open_reply(answer.lease);
    if (reply && !reply->answer(Status{})) close_client_stream(answer.lease, reason::text::cancelled, true);
}

void Runtime::read_answered(std::uint64_t session_id, protocol::StreamReadResult answer) {
    auto taken = streams_.take_read(answer.read, session_id);
    if (!taken) return;
    PendingRead read = std::move(*taken);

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
    if (auto received =
            streams_.client_received(read.lease, read.entry, read.offset, answer.data.size(), now())) {
        const ClientLease &lease = *streams_.client(read.lease);
        events.emit_value(
            transfer_events::progress(lease.peer_id, lease.job, *received, lease.manifest->total_size));
    }
    if (!read.reply.answer(std::move(answer.data)))
        close_client_stream(read.lease, reason::text::cancelled, true);
}

void Runtime::offer_withdrawn(std::uint64_t session_id, std::uint32_t transfer) {
    if (!streams_.withdraw_offer(session_id, transfer)) return;
    Session *s = find_session(session_id);
    events.emit_value(
        Json{{"event", "files_unavailable"}, {"peer_id", s ? json_or_null(s->peer_id()) : Json(nullptr)}});
}

void Runtime::close_client_stream(std::uint64_t lease_id, const std::string &reason, bool notify) {
    auto lease = streams_.end_client(lease_id, reason);
    if (!lease) return;
    if (notify) stream_send(lease->session, protocol::StreamClose{lease_id, 0, reason});
    events.emit_value(transfer_events::ended("files_stream_ended", lease->peer_id, lease->job, reason));
}

}  // namespace runtime
