// The second connection of a session that carries clipboards and files, so that bulk
// traffic never waits in front of input: invitation, dial, lookup, closing and the
// dispatch of what arrives on it.
#include "reason_texts.h"
#include "runtime/runtime.h"
#include "runtime/state.h"

namespace runtime {
namespace {

template <class T, class... Ts>
constexpr bool one_of = (std::is_same_v<T, Ts> || ...);

// Both devices share the clipboard, or both share files.
bool link_wanted(std::uint64_t local, std::uint64_t peer) {
    return (local & peer & (caps::clipboard | caps::files)) != 0;
}

}  // namespace

void Runtime::invite_data_link(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s || s->outgoing || s->data_link || !s->is_admitted()) return;
    if (!link_wanted(capabilities, s->connection.capabilities)) return;
    // Recorded before sending: a dropped invitation is simply replaced by the next one.
    s->invite_token = random_u64();
    s->invited_at = now();
    s->connection.send_control(protocol::DataInvite{*s->invite_token, endpoints.data_port});
}

void Runtime::data_invited(std::uint64_t id, std::uint64_t token, std::uint16_t port) {
    Session *s = find_session(id);
    if (!s || !s->outgoing || s->data_link) return;
    if (!link_wanted(capabilities, s->connection.capabilities)) return;
    const bool dialing = s->data_dial_token.has_value();
    s->data_dial_token = token;
    if (dialing) return;
    asio::ip::udp::endpoint remote = s->connection.remote;
    remote.port(port);
    transport::connect_data_in_background(id, token, endpoints.data, remote, connection_events);
}

void Runtime::data_link_established(std::uint64_t session_id, std::uint64_t link_id,
                                    transport::ActiveConnection connection) {
    sessions_.use_id(link_id);
    data_links_.add(link_id, DataLink{std::move(connection), session_id});
    data_link_up(session_id, link_id);
}

void Runtime::data_link_up(std::uint64_t session_id, std::uint64_t link_id) {
    Session *s = find_session(session_id);
    if (!s) return;
    s->data_link = link_id;
    s->invite_token.reset();
    // Only the dialling side hears of a failed dial: the host learns of the link's state here.
    events.emit_value(Json{{"event", "data_link"}, {"peer_id", json_or_null(s->peer_id())}, {"up", true}});
    if (s->clipboard_pending) {
        s->clipboard_pending = false;
        sync_clipboard(session_id);
    }
}

const DataLink *Runtime::data_link(std::uint64_t session_id) const {
    const Session *s = sessions_.find(session_id);
    if (!s || !s->data_link) return nullptr;
    return data_links_.find(*s->data_link);
}

void Runtime::close_data_link(std::uint64_t id, const std::string &reason) {
    const std::optional<DataLink> removed = data_links_.remove(id);
    if (!removed) return;
    const DataLink &link = *removed;
    link.connection.close(0);

    // Everything that rode on the link ends with its reason, without a word to the peer.
    const std::uint64_t session_id = link.session_id;
    streams_.forget_offer(session_id);
    close_client_streams([&](const file_streams::ClientLease &lease) { return lease.session == session_id; },
                         reason, false);
    close_source_streams(
        [&](std::uint64_t session, const file_streams::SourceLease &) { return session == session_id; },
        reason, false);

    Session *s = find_session(link.session_id);
    // The session may already be gone when it is the one closing; the link knows its peer too.
    const std::optional<std::string> peer_id = s && s->peer_id() ? s->peer_id() : link.connection.peer_id;
    // Told on every close, whether or not files were on offer: the host knows what it holds.
    events.emit_value(Json{{"event", "files_unavailable"}, {"peer_id", json_or_null(peer_id)}});
    events.emit_value(Json{{"event", "data_link"}, {"peer_id", json_or_null(peer_id)}, {"up", false}});
    end_upload(id, reason);
    if (transfers_.downloads_from(session_id)) end_download(reason, false, false);
    if (!s) return;
    if (s->data_link == id) s->data_link.reset();
    s->invite_token.reset();
    s->invited_at.reset();
    // The next link resends the current snapshot.
    s->last_clipboard_hash.reset();
    s->incoming_clipboard.reset();
}

void Runtime::data_message(std::uint64_t id, protocol::WireMessage message, transport::Permit permit) {
    const std::optional<std::uint64_t> link_session = data_links_.session_of(id);
    if (!link_session) return;
    const std::uint64_t session_id = *link_session;
    std::visit(
        [&](auto &m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, protocol::Hello>) {
                // Tolerated: nothing to do.
            } else if constexpr (std::is_same_v<M, protocol::ClipboardChunk>) {
                if (config->clipboard && find_session(session_id)) clipboard_chunk(session_id, std::move(m));
            } else if constexpr (std::is_same_v<M, protocol::FileRequest>) {
                file_requested(id, session_id, m);
            } else if constexpr (std::is_same_v<M, protocol::FileChunk>) {
                // The permit travels with the bytes until they are on disk.
                file_chunk(session_id, std::move(m), std::move(permit));
            } else if constexpr (std::is_same_v<M, protocol::TransferEnd>) {
                transfer_ended(id, session_id, m);
            } else if constexpr (one_of<M, protocol::StreamOpen, protocol::StreamOpenResult,
                                        protocol::StreamRead, protocol::StreamReadResult,
                                        protocol::StreamClose, protocol::OfferWithdrawn>) {
                stream_message(session_id, std::move(m));
            } else {
                close_data_link(id, reason::text::unexpected_data_message);
            }
        },
        message);
    permit.release();
}

}  // namespace runtime
