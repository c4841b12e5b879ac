#include "api.h"

#include "clipboard.h"

namespace api {

Result<std::unique_ptr<Core>> Core::create(model::CoreConfig config, EventSink sink) {
    auto thread = CoreThread::spawn(std::move(config), std::move(sink));
    if (!thread) return fail(thread.error());
    return std::unique_ptr<Core>(new Core(std::move(*thread)));
}

Status Core::connect(std::string peer_id) { return send({Command::Connect{std::move(peer_id)}}); }
Status Core::disconnect() { return send({Command::Disconnect{}}); }
Status Core::disconnect_peer(std::string peer_id) {
    return send({Command::DisconnectPeer{std::move(peer_id)}});
}
Status Core::set_input_target(std::optional<std::string> peer_id) {
    return send({Command::SetInputTarget{std::move(peer_id)}});
}
Status Core::send_input(const QxInputEvent &event) { return send({Command::SendInput{event}}); }
Status Core::reset_input() { return send({Command::ResetInput{}}); }
Status Core::set_local_displays(std::vector<arrangement::Display> displays) {
    return send({Command::SetLocalDisplays{std::move(displays)}});
}
Status Core::set_placement(std::string peer_id, std::optional<arrangement::Offset> offset) {
    return send({Command::SetPlacement{std::move(peer_id), offset}});
}
Status Core::place_beside(std::string peer_id, arrangement::Side side) {
    return send({Command::PlaceBeside{std::move(peer_id), side}});
}
Status Core::set_clipboard(std::string json) {
    // Refused at once when it cannot be read; decoding and hashing wait for the core.
    if (auto valid = clipboard::Clipboard::check_json_text(json); !valid) return valid;
    return send({Command::SetClipboard{std::move(json)}});
}
Status Core::revoke_file_streams() {
    return send({Command::FileStream{StreamCommand{StreamCommand::RevokeAll{}}}});
}
Status Core::accept_files(std::uint32_t transfer) { return send({Command::AcceptFiles{transfer}}); }
Status Core::cancel_files(std::uint32_t transfer) { return send({Command::CancelFiles{transfer}}); }
Status Core::set_remote_control_allowed(bool allowed) {
    return send({Command::SetRemoteControlAllowed{allowed}});
}
Status Core::accept_pairing(std::string peer_id) {
    return send({Command::AcceptPairing{std::move(peer_id)}});
}
Status Core::reject_pairing(std::string peer_id) {
    return send({Command::RejectPairing{std::move(peer_id)}});
}
Status Core::unpair(std::string peer_id) { return send({Command::Unpair{std::move(peer_id)}}); }
Status Core::set_require_pairing(bool required) { return send({Command::SetRequirePairing{required}}); }
Status Core::system_will_sleep() { return send({Command::SystemWillSleep{}}); }
Status Core::network_changed() { return send({Command::NetworkChanged{}}); }
Status Core::set_manual_addresses(std::vector<std::string> addresses) {
    return send({Command::SetManualAddresses{std::move(addresses)}});
}
Status Core::set_modifier_map(remap::ModifierMap map) { return send({Command::SetModifierMap{map}}); }
Status Core::report_user_activity() { return send({Command::ReportUserActivity{}}); }
Status Core::lock_peers() { return send({Command::LockPeers{}}); }
Status Core::set_pointer_locked(bool locked) { return send({Command::SetPointerLocked{locked}}); }

Result<RemoteFileLease> Core::open_remote_files(std::string peer_id, std::uint32_t transfer) {
    return RemoteFileLease::open(*thread_, std::move(peer_id), transfer);
}

void Core::stop() { thread_->stop_and_join(); }

}  // namespace api
