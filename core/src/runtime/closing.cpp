// Ending sessions with a reason, and the back-off that decides when a peer is dialled again.
#include <algorithm>

#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {
namespace {

// Reasons after which automatic reconnection leaves the peer alone until the user acts.
// "the device's identity changed" is not one: whoever answers under a paired id with another
// certificate (an announcement can point a dial anywhere) must not switch the device off.
bool is_final(const std::string &reason) {
    static const char *const final_reasons[] = {
        reason::text::unpaired,          reason::text::local_request,
        reason::text::pairing_failed,    reason::text::pairing_declined,
        reason::text::pairing_required,  reason::text::incompatible,
        reason::text::pairing_timed_out, reason::text::peer_refused,
        reason::text::peer_disconnected, reason::text::pairing_declined_by_peer,
        reason::text::pairing_outdated,
    };
    return std::any_of(std::begin(final_reasons), std::end(final_reasons),
                       [&](const char *r) { return reason == r; });
}

// The reasons a connection keeps when whoever answered this device's dial turned out not to be
// the paired device dialled: this device's own doing, or what it found of the answerer's
// identity. Every other end comes from the answerer and is told as "another device answered".
bool own_doing(const std::string &reason) {
    static const char *const own[] = {reason::text::local_request, reason::text::core_stopped,
                                      reason::text::going_to_sleep, reason::text::identity_changed,
                                      reason::text::identity_conflict};
    return std::any_of(std::begin(own), std::end(own), [&](const char *r) { return reason == r; });
}

}  // namespace

void Runtime::refuse_session(std::uint64_t id, const std::string &reason) {
    if (Session *s = find_session(id)) s->connection.close(3);
    close_session(id, reason, true);
}

void Runtime::close_session(std::uint64_t id, const std::string &given_reason, bool report) {
    std::optional<Session> taken = sessions_.remove(id);
    if (!taken) return;
    Session &s = *taken;
    const std::optional<std::string> peer_id = s.peer_id();
    std::string reason = given_reason;
    // This device dialled a paired device, and what answered showed another certificate in its
    // TLS handshake, before any Hello: another device, whatever it claims or however it ends
    // the connection. Nothing of it speaks for the paired device (no final reason, no word
    // on the pairing), and automatic dials leave its endpoint out for a while.
    std::optional<std::string> answered_at;
    if (peer_id && s.outgoing && trust_.paired(*peer_id) &&
        !trust_.trusts(*peer_id, s.connection.fingerprint)) {
        reconnection_.distrust(*peer_id, s.connection.remote, now());
        if (!own_doing(reason)) reason = reason::text::wrong_device;
    }
    if (peer_id && s.outgoing && reason == reason::text::wrong_device)
        answered_at = s.connection.remote.address().to_string();
    // The device let in here under the certificate it was paired with refused this one: it
    // no longer trusts this device. Only that device can say so.
    if (peer_id && reason == reason::text::peer_refused && s.is_admitted() &&
        trust_.trusts(*peer_id, s.connection.fingerprint)) {
        unpaired_by_peer(*peer_id);
        reason = reason::text::unpaired;
    }
    if (s.pairing) {
        events.emit_value(
            Json{{"event", "pairing_ended"}, {"peer_id", json_or_null(peer_id)}, {"reason", reason}});
        pairing_abandoned(s, reason);
        report_pairing_requests();
    }
    s.connection.close(0);
    if (s.data_link) close_data_link(*s.data_link, reason);
    if (transfers_.downloads_from(id)) end_download(reason, false, false);
    end_remote_control(s.remote_input, events, reason, peer_id);
    // The next record for this peer, over whatever session comes next, starts driving afresh.
    if (peer_id && s.is_admitted()) remote_control_.session_ended(*peer_id);

    if (peer_id) {
        if (is_final(reason)) {
            reconnection_.stop(*peer_id);
        } else if (!session_of(*peer_id, false)) {
            advance_backoff(*peer_id);
        }
        if (report && (!s.automatic || reason == reason::text::identity_changed))
            pending_disconnects.push_back(
                PendingDisconnect{*peer_id, reason, now() + seconds(1), answered_at});
        forget_if_stranger(*peer_id);
    }
    // A newer connection of the same device that waited on this session goes on.
    if (waited_on(id)) take_up_held_soon(id, false);
    flush_disconnects(false);
}

void Runtime::forget_if_stranger(const std::string &peer_id) {
    // Anyone can connect under a fresh id; what is kept per id must end with its connection
    // unless discovery, pairing or the layout still knows the device.
    if (session_of(peer_id, false) || peer_table_.heard(peer_id) || trust_.paired(peer_id) ||
        layout_.has_placement(peer_id))
        return;
    sessions_.forget_name(peer_id);
    reconnection_.forget_stop(peer_id);
    layout_.forget_displays(peer_id);
}

void Runtime::advance_backoff(const std::string &peer_id) {
    reconnection_.back_off(peer_id, now(), config->device_id);
}

void Runtime::close_all(const std::string &reason) {
    std::vector<std::uint64_t> ids;
    for (const auto &[id, s] : sessions_) ids.push_back(id);
    for (auto id : ids) close_session(id, reason, true);
    flush_disconnects(true);
}

void Runtime::disconnect_peer(const std::string &peer_id) {
    reconnection_.dial_given_up(peer_id);
    std::vector<std::uint64_t> ids;
    for (const auto &[id, s] : sessions_)
        if (s.peer_id() == peer_id) ids.push_back(id);
    for (auto id : ids) {
        if (Session *s = find_session(id)) s->connection.close(2);
        close_session(id, reason::text::local_request, false);
    }
    reconnection_.stop(peer_id);
    remote_control_.forget_input_target(peer_id);
    events.emit_value(
        Json{{"event", "disconnected"}, {"peer_id", peer_id}, {"reason", reason::text::local_request}});
}

}  // namespace runtime
