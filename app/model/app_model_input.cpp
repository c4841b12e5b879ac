// Input sharing inside the model: its closures, what each way of ending control releases,
// and the peer's input replayed here.

#include "model/app_model.h"

namespace model {

input::PeerInput to_input(const PeerInput &value) {
    return input::PeerInput{value.pointerSpeed, value.scrollSpeed, value.invertScroll};
}

input::SwitchModifiers to_input(SwitchModifiers value) {
    return value == SwitchModifiers::controlAlt ? input::SwitchModifiers::controlAlt
                                                   : input::SwitchModifiers::controlAltShift;
}

// The components' closures, set once. The model owns the components (or outlives the
// ones it was given), so the closures may hold it plainly.
void AppModel::wireInput() {
    input::InputSharing &in = *input_;
    in.bridge.send = [this](const QxInputEvent &event) {
        if (!core_->send_input(event)) setLastError(tr("The core refused this input event."));
    };
    in.bridge.didChangeTarget = [this](const std::optional<std::string> &peer_id) {
        controlTargetChanged(peer_id);
    };
    in.bridge.inputFor = [this](const std::string &peer_id) {
        auto it = settings_.peerInput.find(peer_id);
        return it != settings_.peerInput.end() ? to_input(it->second) : input::PeerInput{};
    };
    // A clipboard changed just before the pointer leaves still reaches the core: read
    // on the next turn of the event loop, after the capture started.
    in.bridge.willEnter = [this] {
        input_->hider.reveal();
        QTimer::singleShot(0, this, [this] { clipboard_->report_if_changed(); });
    };
    // X11 has no secure input, so nothing ever refuses a crossing for it.
    in.bridge.secureInputRefused = [](const std::optional<std::string> &) {};
    in.player.pointerLockChanged = [this](bool locked) { core_->set_pointer_locked(locked); };
    in.hotkeys.pressed = [this](arrangement::Side side) { input_->bridge.jump_from_here(side); };
    in.hotkeys.togglePointerLock = [this] { togglePointerLock(); };
    in.bridge.togglePointerLock = [this] { togglePointerLock(); };
    // The X server went away: nothing can be captured or replayed any more, and peers
    // are no longer allowed to drive this computer.
    in.lost = [this](const std::string &) { refreshPermission(); };
}

// Control ends here: grabs released, the cursor shown, nothing replayed left pressed.
void AppModel::releaseInput() {
    input_->bridge.stop();
    input_->hider.reveal();
    input_->player.release_all();
}

void AppModel::updateDriven() {
    bool driven = false;
    for (const auto &[id, session] : sessions_) driven = driven || session.remote_control;
    input_->player.set_driven(driven);
}

void AppModel::onControlRevoked(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id || controlledPeerID_ != *e.peer_id) return;
    const auto &pointer = input_->bridge.pointer();
    if (!pointer) return;
    if (e.reason_code == bridge::CoreReason::takenOver)
        input_->bridge.end_capture(std::nullopt);  // the new controller places the cursor
    else
        input_->bridge.end_capture(pointer->return_point(input_->bridge.frozen_location()));
}

void AppModel::stopControlling() {
    const auto &pointer = input_->bridge.pointer();
    if (!pointer) return;
    input_->bridge.end_capture(pointer->return_point(input_->bridge.frozen_location()));
}

void AppModel::core_bridge_received_input(bridge::CoreBridge &, const QxInputEvent &record) {
    if (stopped_) return;
    // With sharing off only releases are replayed, so nothing pressed before stays down.
    if (settings_.sharing || record.kind == 3 || record.kind == 6) input_->player.play(record);
}

}  // namespace model
