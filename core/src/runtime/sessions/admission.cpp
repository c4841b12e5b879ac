// Asking for connections, starting sessions, checking the peer's Hello and admitting it.
#include <algorithm>

#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {

remap::ModifierMap Runtime::modifier_map_for(const std::string &peer_id) const {
    std::string platform = model::unknown_platform();
    if (const auto *p = peer_table_.peer(peer_id)) platform = p->peer.platform;
    return remote_control_.modifier_map_for(platform);
}

void Runtime::connect(const std::string &peer_id) {
    resume_auto_connect(peer_id);
    trust_.asked_for(peer_id, now());
    reconnection_.woke();
    for (auto &[id, s] : sessions_)
        if (s.peer_id() == peer_id && s.is_admitted()) {
            emit_connected(id);
            return;
        }
    for (auto &[id, s] : sessions_)
        if (s.peer_id() == peer_id && s.outgoing) {
            bool was = s.automatic;
            s.automatic = false;
            s.asked = true;
            if (was) events.emit_value(Json{{"event", "connecting"}, {"peer_id", peer_id}});
            break;
        }
    // A connection that came in under the id with a certificate other than the one the device
    // announces is not what the user picked: the announced device is dialled instead.
    const auto *record = peer_table_.peer(peer_id);
    auto claimed_only = [&](const Session &s) {
        return !s.outgoing && record && record->peer.fingerprint &&
               *record->peer.fingerprint != s.connection.fingerprint;
    };
    for (auto &[id, s] : sessions_)
        if (s.peer_id() == peer_id && s.hello_accepted() && !claimed_only(s)) {
            // A device once paired waits to be asked (see start_pairing): now it is.
            if (!s.pairing)
                start_pairing(id, true);
            else
                announce_pairing(id);
            return;
        }
    for (auto &[id, s] : sessions_)
        if (s.peer_id() == peer_id && s.outgoing) return;
    if (auto was = reconnection_.dial_asked_for(peer_id)) {
        if (*was) events.emit_value(Json{{"event", "connecting"}, {"peer_id", peer_id}});
        return;
    }
    if (peer_table_.heard(peer_id)) {
        dial(peer_id, false);
        return;
    }
    events.emit_error(reason::error::peer_unavailable + peer_id);
}

std::vector<asio::ip::udp::endpoint> Runtime::dial_addresses(const std::string &peer_id,
                                                             bool automatic) const {
    std::vector<asio::ip::udp::endpoint> to;
    const auto *record = peer_table_.peer(peer_id);
    if (!record) return to;
    // Anyone can announce a paired device's id from elsewhere: where the device last proved
    // itself is tried too, and so is where it was last announced outside the endpoints where
    // another device answered for it lately. Those endpoints are left out of automatic dials
    // unless the device is announced there under its paired certificate; the user's own dial
    // goes where the device was last announced all the same, and whatever answers is reported.
    const bool paired = trust_.paired(peer_id);
    const Instant t = now();
    auto add = [&](const asio::ip::udp::endpoint &at, bool even_distrusted) {
        if (std::find(to.begin(), to.end(), at) == to.end() &&
            (even_distrusted || !paired || !reconnection_.distrusted(peer_id, at, t)))
            to.push_back(at);
    };
    const bool vouched = record->peer.fingerprint && trust_.trusts(peer_id, *record->peer.fingerprint);
    add(record->dial_address, !automatic || vouched);
    if (const auto *announced = reconnection_.announced(peer_id)) add(*announced, false);
    if (const auto *proven = reconnection_.proven(peer_id)) add(*proven, false);
    return to;
}

void Runtime::dial(const std::string &peer_id, bool automatic) {
    // An automatic dial with nowhere to go waits for a better address.
    const auto to = dial_addresses(peer_id, automatic);
    if (to.empty()) return;
    if (!automatic) events.emit_value(Json{{"event", "connecting"}, {"peer_id", peer_id}});
    for (const auto &address : to) {
        reconnection_.dial_started(peer_id, automatic);
        transport::connect_in_background(peer_id, endpoints.control, address, connection_events);
    }
}

void Runtime::start_session(transport::Link link, std::optional<std::string> expected_peer,
                            bool data_endpoint, bool automatic) {
    std::uint64_t id = sessions_.next_id();
    auto hello_message =
        protocol::hello(config->control_port, capabilities, config->device_id, config->device_name);
    const quic::Connection established = link.connection;
    auto connection = transport::spawn_connection(id, std::move(link), hello_message, connection_events);
    if (!connection) {
        established.close(0, "");
        events.emit_error(reason::error::connect_failed + connection.error());
        return;
    }
    session_started(std::move(*connection), std::move(expected_peer), data_endpoint, automatic);
}

std::uint64_t Runtime::session_started(transport::ActiveConnection connection,
                                       std::optional<std::string> expected_peer, bool data_endpoint,
                                       bool automatic) {
    Session s;
    s.connection = std::move(connection);
    s.connection.peer_id = expected_peer;
    s.outgoing = expected_peer.has_value();
    s.automatic = automatic;
    s.asked = s.outgoing && !automatic;
    s.data_endpoint = data_endpoint;
    s.started = now();
    s.last_heard = s.started;
    return sessions_.add(std::move(s));
}

void Runtime::hello(std::uint64_t id, const protocol::Hello &h, bool may_ask) {
    Session *s = find_session(id);
    if (!s) return;
    bool compatible = h.min_protocol_version <= protocol_version &&
                      protocol_version <= h.max_protocol_version && !s->hello_accepted() &&
                      (h.capabilities & caps::base);
    if (!compatible || h.device_id == config->device_id) {
        refuse_session(id, reason::text::incompatible);
        return;
    }
    if (s->peer_id() && *s->peer_id() != h.device_id) {
        close_session(id, reason::text::wrong_device, true);
        return;
    }
    for (auto &[other_id, other] : sessions_) {
        if (other_id == id || !other.hello_accepted() || other.peer_id() != h.device_id) continue;
        if (other.connection.fingerprint != s->connection.fingerprint) {
            if (s->dialled_by_user() && !other.dialled_by_user() && !other.is_admitted()) {
                // The other only claimed the id, unasked and never let in; the device the user
                // asked for goes ahead.
                other.connection.close(3);
                close_session(other_id, reason::text::identity_conflict, false);
                break;
            }
            events.emit_error(reason::error::claimed_identity + h.device_id +
                              " showed another certificate; refused");
            s->connection.close(3);
            close_session(id, reason::text::identity_conflict, false);
            return;
        }
        if (other.outgoing == s->outgoing) {
            close_session(other_id, reason::text::replaced_connection, false);
        } else {
            // The connection dialled by the device whose id sorts lower survives.
            bool drop_mine = !sorts_before(config->device_id, h.device_id);
            bool drop_this = drop_mine == s->outgoing;
            // Kept by the rule, the older session may belong to a process that has since
            // ended (this device dialled the peer, which restarted and dialled back): it wins
            // only once its peer has answered, and one that is gone gives way. Two dials that
            // crossed are both live: the rule decides at once.
            const bool ask = may_ask && now() - other.started >= crossed_dials;
            if (drop_this && !ask) {
                close_session(id, reason::text::duplicate_connection, false);
                return;
            }
            if (drop_this && !older_session_gone(other_id)) {
                s->held = HeldHello{other_id, h, {}};
                return;
            }
            close_session(other_id, reason::text::replaced_connection, false);
        }
        break;
    }
    s = find_session(id);
    if (!s) return;
    s->connection.peer_id = h.device_id;
    s->connection.protocol = protocol_version;
    s->connection.capabilities = h.capabilities;
    s->connection.modifier_map = modifier_map_for(h.device_id);
    s->last_heard = now();

    const bool paired = trust_.paired(h.device_id);
    if (paired && !trust_.trusts(h.device_id, s->connection.fingerprint)) {
        events.emit_error(h.device_id + reason::error_phrase::certificate_changed + "; refused");
        // A connection this device did not dial only claims the id; refusing it must not stop,
        // report or otherwise speak for the paired device, which may well be fine.
        if (!s->outgoing) s->connection.peer_id.reset();
        refuse_session(id, reason::text::identity_changed);
        return;
    }
    s->hello_name = h.device_name;
    // Only a Hello that passed the trust check names the peer.
    sessions_.remember_name(h.device_id, {h.device_name, h.control_port});
    if (paired || !trust_.require_pairing())
        admit(id);
    else
        start_pairing(id, true);
}

void Runtime::note_proven(const Session &s) {
    if (!s.peer_id() || !trust_.trusts(*s.peer_id(), s.connection.fingerprint)) return;
    // An incoming connection comes from the peer's control endpoint, whose port its Hello gave.
    asio::ip::udp::endpoint at = s.connection.remote;
    if (!s.outgoing) {
        const Sessions::HelloName *hello = sessions_.name_of(*s.peer_id());
        if (!hello || hello->port == 0) return;
        at.port(hello->port);
    }
    reconnection_.proven_at(*s.peer_id(), at);
}

void Runtime::admit(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s) return;
    note_proven(*s);
    s->admitted = true;
    s->automatic = false;
    auto queued = std::move(s->queued);
    s->queued.clear();
    std::string peer_id = s->peer_id().value_or("");
    resume_auto_connect(peer_id);
    remote_control_.preset_input_target(peer_id);
    emit_connected(id);
    s->connection.send_control(protocol::Displays{layout_.local_displays()});
    send_placement(peer_id);
    invite_data_link(id);
    for (auto &m : queued) {
        if (!find_session(id)) break;
        message(id, std::move(m), transport::Permit{});
    }
    flush_disconnects(false);
}

void Runtime::emit_connected(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s || !s->peer_id()) return;
    const std::string &peer_id = *s->peer_id();
    Json peer;
    if (const auto *p = peer_table_.peer(peer_id)) {
        peer = model::peer_json(p->peer);
    } else {
        const Sessions::HelloName *name = sessions_.name_of(peer_id);
        model::Peer built;
        built.id = peer_id;
        built.name = name ? name->name : peer_id;
        built.platform = model::unknown_platform();
        built.address = "incoming";
        built.port = name ? name->port : 0;
        built.capabilities = s->connection.capabilities;
        peer = model::peer_json(built);
    }
    Json event{{"event", "connected"},
               {"peer", peer},
               {"protocol_version", json_or_null(s->connection.protocol)},
               {"capabilities", s->connection.capabilities},
               {"paired", trust_.trusts(peer_id, s->connection.fingerprint)},
               {"fingerprint", s->connection.fingerprint}};
    events.emit_value(std::move(event));
}

}  // namespace runtime
