// Input sharing inside the model: its closures, what each way of ending control releases,
// and the peer's input replayed here.

#include "model/app_model.h"
#include "model/file_coordinator.h"

namespace model {

input::PeerInput to_input(const PeerInput &value) {
    return input::PeerInput{value.pointerSpeed, value.scrollSpeed, value.invertScroll};
}

input::SwitchModifiers to_input(SwitchModifiers value) {
    return value == SwitchModifiers::controlAlt ? input::SwitchModifiers::controlAlt
                                                : input::SwitchModifiers::controlAltShift;
}

// What input sharing reports. It may outlive the model (the program's is made before it);
// the connections end with the model.
void AppModel::wireInput() {
    input::InputSharing *in = input_;
    QObject::connect(in, &input::InputSharing::captured, this, [this](const QxInputEvent &event) {
        if (!core_->send_input(event)) setLastError(tr("The core refused this input event."));
    });
    QObject::connect(in, &input::InputSharing::targetChanged, this,
                     [this](const std::optional<std::string> &peer_id) { controlTargetChanged(peer_id); });
    // A clipboard changed just before the pointer leaves still reaches the core: read
    // on the next turn of the event loop, after the capture started.
    QObject::connect(in, &input::InputSharing::entering, this,
                     [this] { QTimer::singleShot(0, this, [this] { files_->reportClipboardIfChanged(); }); });
    QObject::connect(in, &input::InputSharing::pointerHeldHere, this,
                     [this](bool held) { core_->set_pointer_locked(held); });
    QObject::connect(in, &input::InputSharing::pointerLockToggled, this, [this] { togglePointerLock(); });
    // The X server went away: nothing can be captured or replayed any more, and peers
    // are no longer allowed to drive this computer.
    QObject::connect(in, &input::InputSharing::lost, this,
                     [this](const std::string &) { refreshPermission(); });
}

// Each peer's pointer tuning in input sharing's terms.
void AppModel::applyPeerInputs() {
    std::map<std::string, input::PeerInput> inputs;
    for (const auto &[id, value] : settings_.peerInput) inputs.emplace(id, to_input(value));
    input_->set_peer_inputs(std::move(inputs));
}

// Control ends here: grabs released, the cursor shown, nothing replayed left pressed.
void AppModel::releaseInput() {
    input_->stop();
    input_->reveal_cursor();
    input_->release_all();
}

void AppModel::stopControlling() { input_->stop_capturing(); }

void AppModel::core_bridge_received_input(const QxInputEvent &record) {
    // Another user's session is in front: nothing is typed into this one, whose screen
    // nobody sees (what was held here was let go as it went to the background).
    if (stopped_ || inBackground_) return;
    // With sharing off only releases are replayed, so nothing pressed before stays down.
    if (settings_.sharing || record.kind == 3 || record.kind == 6) input_->play(record);
}

}  // namespace model
