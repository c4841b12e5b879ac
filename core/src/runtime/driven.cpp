// The driven side of remote control: which peer may control this device, and the replay
// of its records with everything it holds tracked, so that control can end cleanly.
#include <limits>

#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {
namespace {

constexpr std::uint64_t late_micros = 20'000;
constexpr std::uint64_t stale_repeat_micros = 100'000;
constexpr auto echo_interval = milliseconds(100);

void saturating_increment(std::uint32_t &counter) {
    if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// Records what a kept record presses or releases.
void track_held(RemoteInputState &state, const QxInputEvent &record) {
    switch (record.kind) {
    case 2:
    case 3: state.buttons = record.buttons; break;
    case 5: state.held_keys[record.code] = record; break;
    case 6: state.held_keys.erase(record.code); break;
    default: break;
    }
}

}  // namespace

void Runtime::remote_input_batch(std::uint64_t id, std::uint64_t first_sequence,
                                 std::vector<QxInputEvent> records) {
    Session *s = find_session(id);
    // Only a peer whose Hello was accepted and which was admitted may drive this device.
    if (!s || !s->is_admitted() || records.empty()) return;
    const std::optional<std::string> peer_id = s->peer_id();
    const std::uint64_t caps_word = s->connection.capabilities;
    RemoteInputState &state = s->remote_input;

    // Sequence check.
    const std::uint64_t n = records.size();
    const bool overflow = first_sequence > std::numeric_limits<std::uint64_t>::max() - (n - 1);
    if (!overflow) {
        const std::uint64_t last = first_sequence + (n - 1);
        if (last <= state.last_sequence) return;  // a replay or an old batch
    }
    const std::uint64_t expected = state.last_sequence == std::numeric_limits<std::uint64_t>::max()
                                       ? state.last_sequence
                                       : state.last_sequence + 1;
    if (!overflow) state.last_sequence = first_sequence + (n - 1);
    if (overflow || first_sequence != expected) {
        emit_release_events(state.release_events(), events, "input sequence gap", peer_id);
        events.emit_value(Json{{"event", "input_sequence_gap"},
                               {"peer_id", json_or_null(peer_id)},
                               {"expected", expected},
                               {"received", first_sequence}});
    }

    // Timing and echo.
    const Instant t = now();
    saturating_increment(s->input_batches);
    const bool timed = caps_word & caps::input_timing;
    const std::uint64_t last_sent = records.back().timestamp_micros;
    if (timed) {
        if (auto d = s->input_timing.held_up(last_sent, t)) {
            s->input_worst = std::max(s->input_worst, *d);
            if (*d >= late_micros) saturating_increment(s->input_late);
        }
    }
    if (last_sent != 0 && timed && (!s->last_echo || t - *s->last_echo >= echo_interval)) {
        s->last_echo = t;
        s->connection.send_control(protocol::InputEcho{last_sent});
    }

    if (s->control_refused) return;
    if (!remote_control_.remote_control_allowed()) {
        if (caps_word & caps::control_revoke)
            s->connection.send_control(protocol::ControlRevoked{protocol::cause_revoked});
        s->control_refused = true;
        return;
    }

    // Admission: this peer takes control from the local user and from any other controller.
    if (!state.active) {
        lose_control(reason::text::taken_over, peer_id);
        revoke_controllers(id, std::nullopt, reason::text::taken_over_by_another_device);
        s = find_session(id);
        if (!s) return;
        s->remote_input.active = true;
        clipboard_sync_.control_moved();
        events.emit_value(Json{{"event", "remote_control_started"}, {"peer_id", json_or_null(peer_id)}});
        if (remote_control_.pointer_locked() && (caps_word & caps::pointer_lock))
            s->connection.send_control(protocol::PointerLock{true});
    }

    for (auto &record : records) {
        s = find_session(id);
        if (!s) return;
        if (timed && record.kind == 5 && (record.flags & 0x1)) {
            auto d = s->input_timing.held_up(record.timestamp_micros, now());
            if (d && *d >= stale_repeat_micros) {
                saturating_increment(s->stale_repeats);
                continue;
            }
        }
        if (!s->connection.modifier_map.apply(record)) continue;
        track_held(s->remote_input, record);
        events.on_input(record);
    }
}

void Runtime::revoke_controllers(std::optional<std::uint64_t> spared, const std::optional<std::string> &taker,
                                 const std::string &reason) {
    for (auto &[id, s] : sessions_) {
        if (!s.remote_input.active || spared == id) continue;
        if (s.connection.capabilities & caps::control_revoke) {
            bool taken_over = taker && s.peer_id() == *taker;
            s.connection.send_control(
                protocol::ControlRevoked{taken_over ? protocol::cause_taken_over : protocol::cause_revoked});
        }
        s.control_refused = true;
        end_remote_control(s.remote_input, events, reason, s.peer_id());
    }
}

void Runtime::set_remote_control_allowed(bool allowed) {
    if (!remote_control_.set_remote_control_allowed(allowed)) return;
    if (!allowed) revoke_controllers(std::nullopt, std::nullopt, reason::text::remote_control_off);
}

}  // namespace runtime
