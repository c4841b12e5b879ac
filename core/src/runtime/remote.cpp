// Releasing what a controlling peer holds, and held-back "disconnected" reports.
#include "runtime/remote.h"

#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {

std::vector<QxInputEvent> RemoteInputState::release_events() {
    std::vector<QxInputEvent> out;
    for (const auto &[code, held] : held_keys) {  // ascending key code
        QxInputEvent up = held;
        up.kind = 6;
        up.flags = held.flags & ~0x1u;
        up.code = code;
        up.key_symbol = 0;
        up.repeat_count = 0;
        up.modifiers = 0;
        out.push_back(up);
    }
    std::uint32_t still = buttons;
    for (std::uint32_t button = 1; button <= 32; ++button) {
        std::uint32_t bit = 1u << (button - 1);
        if (!(buttons & bit)) continue;
        still &= ~bit;
        QxInputEvent up{};
        up.kind = 3;
        up.code = button;
        up.buttons = still;
        out.push_back(up);
    }
    held_keys.clear();
    buttons = 0;
    return out;
}

void emit_release_events(const std::vector<QxInputEvent> &releases, const EventSink &events,
                         const std::string &reason, const std::optional<std::string> &peer_id) {
    if (releases.empty()) return;
    for (const auto &r : releases) events.on_input(r);
    events.emit_value(Json{{"event", "input_reset"},
                           {"peer_id", json_or_null(peer_id)},
                           {"reason", reason},
                           {"released_event_count", releases.size()}});
}

void end_remote_control(RemoteInputState &state, const EventSink &events, const std::string &reason,
                        const std::optional<std::string> &peer_id) {
    emit_release_events(state.release_events(), events, reason, peer_id);
    if (!state.active) return;
    state.active = false;
    events.emit_value(
        Json{{"event", "remote_control_ended"}, {"peer_id", json_or_null(peer_id)}, {"reason", reason}});
}

void Runtime::flush_disconnects(bool force) {
    auto entries = std::move(pending_disconnects);
    pending_disconnects.clear();
    Instant t = now();
    for (auto &entry : entries) {
        if (session_of(entry.peer_id, true)) continue;
        bool maybe_back = false;
        for (const auto &[id, s] : sessions_)
            if (!s.peer_id() || s.peer_id() == entry.peer_id) maybe_back = true;
        if (maybe_back && !force && t < entry.due) {
            pending_disconnects.push_back(std::move(entry));
            continue;
        }
        Json event{{"event", "disconnected"}, {"peer_id", entry.peer_id}, {"reason", entry.reason}};
        if (entry.address) event["address"] = *entry.address;
        events.emit_value(std::move(event));
    }
}

void Runtime::disconnect_target() {
    if (const auto &target = remote_control_.input_target()) {
        disconnect_peer(std::string(*target));
        return;
    }
    std::set<std::string> ids;
    for (const auto &[id, s] : sessions_)
        if (s.peer_id()) ids.insert(*s.peer_id());
    for (const auto &peer_id : reconnection_.dialled_peers()) ids.insert(peer_id);
    if (ids.empty()) {
        events.emit_value(Json{{"event", "disconnected"}, {"reason", reason::text::local_request}});
        return;
    }
    for (const auto &id : ids) disconnect_peer(id);
}

}  // namespace runtime
