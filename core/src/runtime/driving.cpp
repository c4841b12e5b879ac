// The driving side of remote control: the host's records go to the chosen input target.
#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {

void Runtime::platform_input(std::vector<input::PlatformEntry> entries) {
    for (auto &entry : entries) {
        if (auto *record = std::get_if<QxInputEvent>(&entry)) {
            if (remote_control_.input_suspended() || !remote_control_.input_target()) continue;
            // Neither step below changes the input target, so it is not copied per record.
            const std::string &target = *remote_control_.input_target();
            auto found = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto &e) {
                return e.second.is_admitted() && e.second.peer_id() == target;
            });
            if (found == sessions_.end()) continue;
            const std::uint64_t session_id = found->first;
            if (remote_control_.driven_peer() != target) {
                // The local user takes control back from whoever drove this device.
                revoke_controllers(std::nullopt, target, reason::text::taken_back_locally);
                remote_control_.start_driving(target);
                clipboard_sync_.control_moved();
                sync_clipboard(session_id);
            }
            Session *s = find_session(session_id);
            if (!s) continue;
            auto pushed = s->connection.input->push(*record);
            if (!pushed) events.emit_error(pushed.error());
        } else if (auto *set = std::get_if<input::SetTarget>(&entry)) {
            remote_control_.resume_input();
            if (set->peer_id == remote_control_.input_target()) continue;
            reset_target_input();
            remote_control_.set_input_target(set->peer_id);
        } else {
            remote_control_.resume_input();
            reset_target_input();
        }
    }
}

std::shared_ptr<input::OutboundInputQueue> Runtime::input_route() const {
    // The same conditions under which platform_input hands a record to the session at once.
    if (!remote_control_.drives_target()) return nullptr;
    for (const auto &[id, s] : sessions_)
        if (s.is_admitted() && s.peer_id() == *remote_control_.input_target()) return s.connection.input;
    return nullptr;
}

void Runtime::reset_target_input() {
    remote_control_.stop_driving();
    const auto &target = remote_control_.input_target();
    if (!target) return;
    if (Session *s = session_of(*target, true)) s->connection.input->reset();
}

void Runtime::lose_control(const std::string &reason, const std::optional<std::string> &taker) {
    if (!remote_control_.driven_peer()) return;
    const std::string driven = *remote_control_.driven_peer();
    reset_target_input();
    // Keys typed after the loss must not reach the peer until the host chooses again.
    remote_control_.suspend_input();
    events.emit_value(Json{
        {"event", "control_revoked"}, {"peer_id", driven}, {"reason", reason}, {"by", json_or_null(taker)}});
}

void Runtime::control_revoked(std::uint64_t id, std::uint8_t cause) {
    Session *s = find_session(id);
    if (!s || !s->is_admitted() || !s->peer_id()) return;
    const std::string peer_id = *s->peer_id();
    if (remote_control_.driven_peer() != peer_id) return;
    if (cause == protocol::cause_taken_over)
        lose_control(reason::text::taken_over, peer_id);
    else
        lose_control(reason::text::revoked, std::nullopt);
}

}  // namespace runtime
