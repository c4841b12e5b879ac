// What each message a peer sends does, by the state of its session.
#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {
namespace {

template <class T>
bool is(const protocol::WireMessage &m) {
    return std::holds_alternative<T>(m);
}

}  // namespace

void Runtime::message(std::uint64_t id, protocol::WireMessage m, transport::Permit permit) {
    if (data_links_.contains(id)) {
        data_message(id, std::move(m), std::move(permit));
        return;
    }
    Session *s = find_session(id);
    if (!s) return;

    if (s->held) {
        // What the peer sends after a Hello that waits goes on after it, in order.
        if (s->held->after.size() >= max_held_messages)
            close_session(id, reason::text::duplicate_connection, false);
        else
            s->held->after.emplace_back(std::move(m), std::move(permit));
        return;
    }
    if (!s->hello_accepted()) {
        if (auto *h = std::get_if<protocol::Hello>(&m); h && !s->data_endpoint)
            hello(id, *h);
        else if (auto *dh = std::get_if<protocol::DataHello>(&m); dh && s->data_endpoint)
            data_link_hello(id, *dh);
        else
            close_session(id, reason::text::message_before_hello, true);
        return;
    }
    if (!s->admitted) {
        bool allowed = is<protocol::Ping>(m) || is<protocol::Pong>(m) || is<protocol::PairRequest>(m) ||
                       is<protocol::PairAccept>(m) || is<protocol::PairCommit>(m) ||
                       is<protocol::PairNonce>(m) || is<protocol::PairReveal>(m);
        if (is<protocol::Displays>(m) || is<protocol::Placement>(m) || is<protocol::DataInvite>(m)) {
            // A device let in there without a pairing, while here it waits to pair: it still
            // trusts this one, which the user unpaired.
            if (s->waits_to_pair()) {
                turn_away_unpaired(id);
                return;
            }
            std::erase_if(s->queued, [&](const protocol::WireMessage &q) { return q.index() == m.index(); });
            s->queued.push_back(std::move(m));
            return;
        }
        if (!allowed) return;
    }

    const std::optional<std::string> peer_id = s->peer_id();
    std::visit(
        [&](auto &msg) {
            using M = std::decay_t<decltype(msg)>;
            if constexpr (std::is_same_v<M, protocol::Hello>) {
                hello(id, msg);
            } else if constexpr (std::is_same_v<M, protocol::InputBatch>) {
                remote_input_batch(id, msg.first_sequence, std::move(msg.events));
            } else if constexpr (std::is_same_v<M, protocol::InputReset>) {
                if (msg.sequence <= s->remote_input.last_sequence) return;
                s->remote_input.last_sequence = msg.sequence;
                s->control_refused = false;
                const bool was_driving = s->remote_input.active;
                end_remote_control(s->remote_input, events, reason::text::remote_reset, peer_id);
                if (was_driving) clipboard_sync_.driver_left(id, now());
                sync_clipboard(id);
            } else if constexpr (std::is_same_v<M, protocol::Ping>) {
                s->connection.send_control(protocol::Pong{msg.nonce});
            } else if constexpr (std::is_same_v<M, protocol::Pong>) {
                Instant t = now();
                s->last_heard = t;
                s->unanswered_since.reset();
                if (s->probe && s->probe->nonce == msg.nonce) {
                    s->probe.reset();
                    if (waited_on(id)) take_up_held_soon(id, true);
                    return;
                }
                if (s->ping && s->ping->first == msg.nonce) {
                    auto elapsed = std::chrono::duration<double, std::milli>(t - s->ping->second).count();
                    s->ping.reset();
                    events.emit_value(
                        Json{{"event", "latency"}, {"peer_id", json_or_null(peer_id)}, {"ms", elapsed}});
                }
            } else if constexpr (std::is_same_v<M, protocol::Displays>) {
                if (peer_id) update_peer_displays(*peer_id, std::move(msg.displays));
            } else if constexpr (std::is_same_v<M, protocol::Placement>) {
                if (peer_id) remote_placement(*peer_id, msg.offset, msg.updated_ms);
            } else if constexpr (std::is_same_v<M, protocol::DataInvite>) {
                data_invited(id, msg.token, msg.port);
            } else if constexpr (std::is_same_v<M, protocol::ControlRevoked>) {
                control_revoked(id, msg.cause);
            } else if constexpr (std::is_same_v<M, protocol::PairRequest>) {
                pair_requested(id);
            } else if constexpr (std::is_same_v<M, protocol::PairAccept>) {
                pair_accepted(id);
            } else if constexpr (std::is_same_v<M, protocol::UserActive>) {
                events.emit_value(Json{{"event", "peer_active"}, {"peer_id", json_or_null(peer_id)}});
            } else if constexpr (std::is_same_v<M, protocol::LockRequest>) {
                events.emit_value(Json{{"event", "lock_requested"}, {"peer_id", json_or_null(peer_id)}});
            } else if constexpr (std::is_same_v<M, protocol::PointerLock>) {
                events.emit_value(Json{{"event", "peer_pointer_lock"},
                                       {"peer_id", json_or_null(peer_id)},
                                       {"locked", bool(msg.locked)}});
            } else if constexpr (std::is_same_v<M, protocol::PairCommit>) {
                pair_committed(id, msg.commitment);
            } else if constexpr (std::is_same_v<M, protocol::PairNonce>) {
                pair_nonce(id, msg.nonce);
            } else if constexpr (std::is_same_v<M, protocol::PairReveal>) {
                pair_revealed(id, msg.nonce);
            } else if constexpr (std::is_same_v<M, protocol::InputEcho>) {
                std::uint64_t t = clock.input_micros();
                if (t < msg.timestamp_micros) return;
                std::uint64_t round_trip = t - msg.timestamp_micros;
                if (round_trip >= 10'000'000) return;
                s->echo_count += 1;
                s->echo_sum += round_trip;
                s->echo_worst = std::max(s->echo_worst, round_trip);
            }
            // Clipboard, file and stream messages belong on a data link: dropped here.
        },
        m);
}

void Runtime::data_link_hello(std::uint64_t id, const protocol::DataHello &h) {
    std::uint64_t control_id = 0;
    Session *control = nullptr;
    for (auto &[sid, s] : sessions_)
        if (s.is_admitted() && s.peer_id() == h.device_id && s.invite_token == h.token && !s.data_link) {
            control_id = sid;
            control = &s;
            break;
        }
    if (!control) {
        close_session(id, reason::text::unknown_data_link, false);
        return;
    }
    Session *incoming = find_session(id);
    if (incoming->connection.fingerprint != control->connection.fingerprint) {
        close_session(id, reason::text::data_link_of_another_device, false);
        return;
    }
    transport::ActiveConnection connection = std::move(sessions_.remove(id)->connection);
    connection.peer_id = h.device_id;
    data_link_established(control_id, id, std::move(connection));
}

}  // namespace runtime
