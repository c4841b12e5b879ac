// Starting and restarting the core, putting settings into force, permissions and the
// final shutdown.

#include <nlohmann/json.hpp>

#include "model/app_model.h"
#include "model/log.h"
#include "model/reason_messages.h"
#include "model/store_keys.h"

namespace model {

void AppModel::startCore() {
    clipboard_->stop();
    input_->bridge.stop();
    input_->player.release_all();
    remoteFiles_->setSource(nullptr);
    core_->stop();

    // A restart always tells observers, even when these were empty already.
    sessions_.clear();
    emit sessionsChanged();
    peers_.clear();
    emit peersChanged();
    transfers_.clear();
    emit transfersChanged();
    prompts_.dismissAll();
    assign(pairings_, {}, &AppModel::pairingsChanged);
    setLastError(std::nullopt);
    assign(coreState_, {bridge::CoreRunState::Kind::starting, {}}, &AppModel::coreStateChanged);

    assign(localDisplays_, currentDisplays(), &AppModel::localDisplaysChanged);

    std::vector<arrangement::PlacementRecord> placements;
    for (const auto &[id, record] : placements_) placements.push_back(record);
    std::vector<bridge::TrustedPeer> trusted;
    for (const auto &[id, peer] : trustedPeers_) trusted.push_back(peer);
    bridge::CoreStartArguments arguments;
    arguments.device_id = deviceID(platform_.defaults).toStdString();
    arguments.device_name = deviceName_.toStdString();
    arguments.displays = localDisplays_;
    arguments.placements = std::move(placements);
    arguments.trusted_peers = std::move(trusted);
    arguments.require_pairing = settings_.pairedOnly;
    arguments.modifier_map = modifier_map_value(settings_.modifierMap);
    arguments.manual_addresses = settings_.manualAddresses;
    arguments.on_demand_files = platform_.on_demand_files;
    const bool started = core_->start(arguments);
    if (!started) {
        qCWarning(model_log) << "the core could not be started";
        assign(coreState_, {bridge::CoreRunState::Kind::failed, core_start_failed_text()},
               &AppModel::coreStateChanged);
        return;
    }
    remoteFiles_->start();
    remoteFiles_->setSource(core_->leases());
    remoteFiles_->refreshExtension();
    migrateLegacyPlacements();
    dropUnknownPlacements();
    core_->set_remote_control_allowed(settings_.sharing && platform_.input_trusted());
    if (settings_.clipboard) clipboard_->start();
}

void AppModel::applySettings(const AppSettings &next, const std::optional<AppSettings> &previous) {
    input::InputBridge &bridge = input_->bridge;
    // NaN never equals itself, so a NaN delay on either side counts as a change.
    if (!previous || next.switchDelay != previous->switchDelay || next.cornerGuard != previous->cornerGuard) {
        bridge.switchDelay = next.switchDelay;
        bridge.cornerGuard = next.cornerGuard;
        bridge.crossingGate.reset();
    }
    if (!previous || next.switchHotkeys != previous->switchHotkeys ||
        next.switchModifiers != previous->switchModifiers || next.sharing != previous->sharing) {
        std::optional<input::SwitchModifiers> chord;
        bool lock = next.sharing;
        if (next.switchHotkeys && next.sharing) chord = to_input(next.switchModifiers);
        const bool registered = input_->hotkeys.register_hotkeys(chord, lock);
        assign(switchHotkeysBlocked_, !registered, &AppModel::switchHotkeysBlockedChanged);
        bridge.switchModifiers = chord;
    }
    if (!next.hideCursorOnLeave) input_->hider.reveal();
    if (!previous) return;  // the core takes the rest of the start-up subset in its configuration
    const AppSettings &old = *previous;

    if (next.clipboard != old.clipboard && next.clipboard) clipboard_->start();
    if (next.clipboard != old.clipboard && !next.clipboard) {
        // Sharing turned off: the peers get an empty clipboard, and what runs is ended.
        clipboard_->stop();
        prompts_.dismissFiles();
        core_->set_clipboard({});
        for (const auto &t : transfers_) core_->cancel_files(t.transfer);
        core_->revoke_file_streams();
        remoteFiles_->withdrawAll();
    }
    if (next.sharing != old.sharing) {
        if (!next.sharing) releaseInput();
        core_->set_remote_control_allowed(next.sharing && hasInputAccess_);
        refreshArrangement();
    }
    if (next.pairedOnly != old.pairedOnly) core_->set_require_pairing(next.pairedOnly);
    if (next.modifierMap != old.modifierMap) core_->set_modifier_map(modifier_map_value(next.modifierMap));
    if (next.manualAddresses != old.manualAddresses) core_->set_manual_addresses(next.manualAddresses);
    if (next.language != old.language) {
        const QStringList list = language_list(next.language);
        if (list.isEmpty())
            platform_.defaults.remove(QString::fromLatin1(keys::languages));
        else
            platform_.defaults.set_value(QString::fromLatin1(keys::languages), list);
    }
}

void AppModel::refreshPermission() {
    if (stopped_) return;
    assign(loginStatus_, platform_.autostart.status(), &AppModel::loginStatusChanged);
    assign(hasInputAccess_, platform_.input_trusted(),
           &AppModel::hasAccessibilityPermissionChanged);
    core_->set_remote_control_allowed(settings_.sharing && hasInputAccess_);
    if (hasInputAccess_) {
        if (lastError_ == permissionNeeded()) setLastError(std::nullopt);
        refreshArrangement();
    } else {
        releaseInput();
    }
}

void AppModel::refreshArrangement() {
    if (!settings_.sharing || stopped_) {
        input_->bridge.stop();
        return;
    }
    std::set<std::string> connected;
    for (const auto &[id, session] : sessions_)
        if (session.connected) connected.insert(id);
    // False: capture is needed but its event tap could not be installed.
    if (!input_->bridge.set_arrangement(world(), connected) && platform_.input_trusted())
        setLastError(permissionNeeded());
}

void AppModel::shutdown() {
    if (stopped_) return;
    stopped_ = true;
    if (pendingKnownPeers_.isActive()) saveKnownPeers();
    emit stoppedChanged();
    pendingNetworkChange_.stop();
    platform_.network_path.cancel();
    clipboard_->stop();
    prompts_.dismissAll();
    input_->bridge.stop();
    input_->hotkeys.unregister();
    input_->hider.reveal();
    input_->player.release_all();
    remoteFiles_->setSource(nullptr);
    // The file server, the clips, the local copies and the file domain end with the program.
    remoteFiles_->stop();
    core_->stop();
}

void AppModel::refreshFileDomain() {
    if (!stopped_) remoteFiles_->refreshExtension();
}

void AppModel::openFileDomainSettings() { remoteFiles_->forgetChecked(); }

void AppModel::dropUnknownPlacements() {
    heldPlacements_.clear();
    for (const auto &[id, record] : placements_)
        if (record.offset && !trustedPeers_.count(id) && !knownPeers_.count(id)) {
            heldPlacements_.insert(id);
            core_->place_at(id, std::nullopt);
        }
}

void AppModel::placeHeld(const std::string &peer_id) {
    if (!heldPlacements_.erase(peer_id)) return;
    if (auto it = placements_.find(peer_id); it != placements_.end() && it->second.offset)
        core_->place_at(peer_id, it->second.offset);
}

}  // namespace model
