// Small notices to peers (pointer lock, screen lock, user activity) and the modifier map
// each session's input is replayed with.
#include "runtime/state.h"

namespace runtime {

void Runtime::set_pointer_locked(bool locked) {
    if (!remote_control_.set_pointer_locked(locked)) return;
    for (auto &[id, s] : sessions_)
        if (s.is_admitted() && s.remote_input.active && (s.connection.capabilities & caps::pointer_lock))
            s.connection.send_control(protocol::PointerLock{locked});
}

void Runtime::lock_peers() {
    for (auto &[id, s] : sessions_)
        if (s.is_admitted() && (s.connection.capabilities & caps::presence))
            s.connection.send_control(protocol::LockRequest{});
}

void Runtime::report_user_activity() {
    const Instant t = now();
    for (auto &[id, s] : sessions_) {
        if (!s.is_admitted() || !(s.connection.capabilities & caps::presence)) continue;
        if (s.last_activity_notice && whole_seconds(*s.last_activity_notice, t) < 20) continue;
        s.last_activity_notice = t;
        s.connection.send_control(protocol::UserActive{});
    }
}

void Runtime::set_modifier_map(remap::ModifierMap map) {
    remote_control_.set_modifier_map(std::move(map));
    refresh_modifier_map();
}

void Runtime::refresh_modifier_map() {
    for (auto &[id, s] : sessions_) {
        if (!s.peer_id()) continue;
        auto map = modifier_map_for(*s.peer_id());
        if (map == s.connection.modifier_map) continue;
        // What the peer holds was pressed under the old map; release it before records use the new one.
        emit_release_events(s.remote_input.release_events(), events, "modifier keys changed", s.peer_id());
        s.connection.modifier_map = map;
    }
}

}  // namespace runtime
