// What the windows ask of the model. Each command touches the model's state first, then
// hands the request to the core; the outcome returns as core events.
#include "model/app_model.h"

namespace model {

void AppModel::updateSettings(const AppSettings &next) {
    if (next == settings_) return;
    const AppSettings previous = settings_;
    settings_ = next;
    emit settingsChanged();
    store_.saveSettings(settings_);
    applySettings(settings_, previous);
}

void AppModel::togglePointerLock() {
    pointerLocked_ = !pointerLocked_;
    input_->set_crossing_locked(pointerLocked_);
    emit pointerLockedChanged();
}

void AppModel::connectToPeer(const bridge::Peer &peer) {
    prompts_.allow_pairing(QString::fromStdString(peer.id));
    // The user asks for the device again: an unpair no longer holds it off (the core
    // forgets it with the request).
    setUnpaired(peer.id, std::nullopt);
    // Pairing with it again begins here: the notice that the last one ended is stale.
    withdrawUnpairNotice(peer.id);
    events_->openSession(peer.id);
    if (core_->connect_to(peer.id)) return;
    events_->dropSession(peer.id);
    setLastError(tr("The connection request could not be handed to the core. Try again later."));
}

void AppModel::disconnectPeer(const std::string &peer_id) { core_->disconnect_peer(peer_id); }

void AppModel::unpair(const std::string &peer_id) { core_->unpair(peer_id); }

void AppModel::place(const std::string &peer_id, std::optional<arrangement::Offset> offset) {
    heldPlacements_.erase(peer_id);  // the user's decision replaces a held one
    core_->place_at(peer_id, offset);
}

void AppModel::cancelTransfer(std::uint32_t transfer) { core_->cancel_files(transfer); }

void AppModel::reportUserActivity() { core_->report_user_activity(); }

void AppModel::lockPeers() { core_->lock_peers(); }

void AppModel::setInput(const PeerInput &input, const std::string &peer_id) {
    AppSettings next = settings_;
    if (input.is_default())
        next.peerInput.erase(peer_id);
    else
        next.peerInput[peer_id] = input;
    updateSettings(next);
}

std::optional<QString> AppModel::addManualAddress(const QString &address) {
    if (auto problem = ManualAddress::problem(address, settings_.manualAddresses)) return problem;
    AppSettings next = settings_;
    next.manualAddresses.push_back(ManualAddress::trimmed(address).toStdString());
    updateSettings(next);
    return std::nullopt;
}

void AppModel::removeManualAddress(const std::string &address) {
    AppSettings next = settings_;
    std::erase(next.manualAddresses, address);
    updateSettings(next);
}

void AppModel::setLaunchAtLogin(bool enabled) {
    if (auto failure = platform_.autostart.set_enabled(enabled))
        setLastError(tr("Could not change launch at login: %1").arg(*failure));
    assign(loginStatus_, platform_.autostart.status(), &AppModel::loginStatusChanged);
}

}  // namespace model
