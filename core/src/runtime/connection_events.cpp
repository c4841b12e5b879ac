// Applying the results of work done away from the main loop.
#include <algorithm>

#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {

void Runtime::connection_event(ConnectionEvent event) {
    std::visit(
        [this](auto &e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ConnectionEvent::Message>) {
                message(e.connection_id, std::move(e.message), std::move(e.permit));
            } else if constexpr (std::is_same_v<E, ConnectionEvent::Closed>) {
                if (data_links_.contains(e.connection_id))
                    close_data_link(e.connection_id, e.reason);
                else if (sessions_.contains(e.connection_id))
                    close_session(e.connection_id, e.reason, true);
            } else if constexpr (std::is_same_v<E, ConnectionEvent::Connected>) {
                auto dialled = reconnection_.dial_ended(e.peer_id);
                if (!dialled) {
                    // Given up meanwhile: the peer must not wait for a Hello that never comes.
                    if (e.link) e.link->connection.close(0, "");
                    return;
                }
                bool automatic = *dialled;
                std::string reason;
                if (!e.link)
                    reason = reason::text_prefix::connect_failed + e.link.error();
                else if (asleep())
                    reason = reason::text::going_to_sleep;
                else if (sessions_.size() >= max_sessions)
                    reason = "too many sessions";
                else {
                    start_session(std::move(*e.link), e.peer_id, false, automatic);
                    return;
                }
                if (e.link) e.link->connection.close(0, "");
                // Another address of the peer is still being tried, or one of them answered.
                if (reconnection_.dialing(e.peer_id) ||
                    std::any_of(sessions_.begin(), sessions_.end(), [&](const auto &entry) {
                        return entry.second.outgoing && entry.second.peer_id() == e.peer_id;
                    }))
                    return;
                if (reconnection_.retry(e.peer_id)) advance_backoff(e.peer_id);
                if (!automatic)
                    events.emit_value(
                        Json{{"event", "disconnected"}, {"peer_id", e.peer_id}, {"reason", reason}});
            } else if constexpr (std::is_same_v<E, ConnectionEvent::DataConnected>) {
                std::uint64_t token = e.token;
                if (Session *dialler = find_session(e.session_id); dialler && dialler->data_dial_token)
                    token = *std::exchange(dialler->data_dial_token, std::nullopt);
                if (!e.link) {
                    events.emit_error(reason::error::data_link_failed + e.link.error());
                    return;
                }
                Session *s = find_session(e.session_id);
                if (!s || !s->is_admitted() || s->data_link) {
                    e.link->connection.close(0, "");
                    return;
                }
                std::uint64_t id = sessions_.next_id();
                const quic::Connection dialled = e.link->connection;
                auto connection = transport::spawn_connection(
                    id, std::move(*e.link), protocol::DataHello{config->device_id, token}, connection_events);
                if (!connection) {
                    dialled.close(0, "");
                    events.emit_error(reason::error::data_link_failed + connection.error());
                    return;
                }
                sessions_.use_id(id);
                if (connection->fingerprint != s->connection.fingerprint) {
                    connection->close(3);
                    events.emit_error(std::string(reason::error::data_link_wrong_device) + "; refused");
                    return;
                }
                connection->peer_id = s->peer_id();
                data_link_established(e.session_id, id, std::move(*connection));
            } else if constexpr (std::is_same_v<E, ConnectionEvent::Accepted>) {
                incoming(std::move(e.link), e.data);
            } else if constexpr (std::is_same_v<E, ConnectionEvent::Resolved>) {
                manual_.manual_resolved(e.address, std::move(e.result));
            } else if constexpr (std::is_same_v<E, ConnectionEvent::ReadDone>) {
                read_done(e);
            } else if constexpr (std::is_same_v<E, ConnectionEvent::OfferBuilt>) {
                offer_built(std::move(e));
            } else if constexpr (std::is_same_v<E, ConnectionEvent::DiskDone>) {
                disk_done(std::move(e));
            } else if constexpr (std::is_same_v<E, ConnectionEvent::Finished>) {
                e.apply(*this);
            }
        },
        event.value);
}

}  // namespace runtime
