// Starting and restarting the core, putting settings into force, permissions and the
// final shutdown.

#include <nlohmann/json.hpp>

#include "model/app_model.h"
#include "model/file_coordinator.h"
#include "model/log.h"
#include "model/reason_messages.h"
#include "model/store_keys.h"

namespace model {

void AppModel::startCore() {
    // The session in front has the ports; this one starts when it is in front again.
    if (inBackground_) return;
    stopWatchingThePort();
    files_->detach();
    input_->stop();
    input_->release_all();
    core_->stop();

    // A restart always tells observers, even when these were empty already.
    events_->restart();
    setLastError(std::nullopt);
    assign(coreState_, {bridge::CoreRunState::Kind::starting, {}}, &AppModel::coreStateChanged);

    assign(localDisplays_, currentDisplays(), &AppModel::localDisplaysChanged);

    std::vector<arrangement::PlacementRecord> placements;
    for (const auto &[id, record] : placements_) placements.push_back(record);
    std::vector<bridge::TrustedPeer> trusted;
    for (const auto &[id, peer] : trustedPeers_) trusted.push_back(peer);
    bridge::CoreStartArguments arguments;
    arguments.device_id = store_.deviceID().toStdString();
    arguments.device_name = deviceName_.toStdString();
    arguments.displays = localDisplays_;
    arguments.placements = std::move(placements);
    arguments.trusted_peers = std::move(trusted);
    for (const auto &[id, unpaired] : unpairedPeers_) arguments.unpaired_peers.push_back(id);
    arguments.require_pairing = settings_.pairedOnly;
    arguments.modifier_map = modifier_map_value(settings_.modifierMap);
    arguments.manual_addresses = settings_.manualAddresses;
    arguments.on_demand_files = platform_.on_demand_files;
    const bool started = core_->start(arguments);
    if (!started) {
        qCWarning(model_log) << "the core could not be started";
        setCoreState({bridge::CoreRunState::Kind::failed, core_start_failed_text()});
        return;
    }
    files_->attach(*core_);
    migrateLegacyPlacements();
    dropUnknownPlacements();
    core_->set_remote_control_allowed(settings_.sharing && platform_.input_trusted());
    files_->startClipboard();
}

void AppModel::applySettings(const AppSettings &next, const std::optional<AppSettings> &previous) {
    // NaN never equals itself, so a NaN delay on either side counts as a change.
    if (!previous || next.switchDelay != previous->switchDelay || next.cornerGuard != previous->cornerGuard)
        input_->set_crossing(next.switchDelay, next.cornerGuard);
    if (!previous || next.peerInput != previous->peerInput) applyPeerInputs();
    if (!previous || next.switchHotkeys != previous->switchHotkeys ||
        next.switchModifiers != previous->switchModifiers || next.sharing != previous->sharing) {
        std::optional<input::SwitchModifiers> chord;
        bool lock = next.sharing;
        if (next.switchHotkeys && next.sharing) chord = to_input(next.switchModifiers);
        const bool registered = input_->set_shortcuts(chord, lock);
        assign(switchHotkeysBlocked_, !registered, &AppModel::switchHotkeysBlockedChanged);
    }
    if (!next.hideCursorOnLeave) input_->reveal_cursor();
    if (!previous) return;  // the core takes the rest of the start-up subset in its configuration
    const AppSettings &old = *previous;

    if (next.clipboard != old.clipboard) files_->sharingChanged(next.clipboard);
    if (next.sharing != old.sharing) {
        if (!next.sharing) releaseInput();
        core_->set_remote_control_allowed(next.sharing && hasInputAccess_);
        refreshArrangement();
    }
    if (next.pairedOnly != old.pairedOnly) core_->set_require_pairing(next.pairedOnly);
    if (next.modifierMap != old.modifierMap) core_->set_modifier_map(modifier_map_value(next.modifierMap));
    if (next.manualAddresses != old.manualAddresses) core_->set_manual_addresses(next.manualAddresses);
    if (next.language != old.language) store_.saveLanguages(language_list(next.language));
}

void AppModel::refreshPermission() {
    if (stopped_) return;
    assign(loginStatus_, platform_.autostart.status(), &AppModel::loginStatusChanged);
    const bool access = platform_.input_trusted();
    QString missing;
    if (!access && platform_.input_missing_extension)
        missing = QString::fromStdString(platform_.input_missing_extension());
    // Both first, then one signal: a reader never sees the one without the other.
    if (access != hasInputAccess_ || missing != missingInputExtension_) {
        hasInputAccess_ = access;
        missingInputExtension_ = missing;
        emit hasInputAccessChanged();
    }
    core_->set_remote_control_allowed(settings_.sharing && hasInputAccess_);
    if (hasInputAccess_) {
        if (lastError_ && isInputAccessHint(*lastError_)) setLastError(std::nullopt);
        refreshArrangement();
    } else {
        releaseInput();
    }
}

void AppModel::refreshArrangement() {
    if (!settings_.sharing || stopped_ || inBackground_) {
        input_->stop();
        return;
    }
    std::set<std::string> connected;
    for (const auto &[id, session] : sessions())
        if (session.connected) connected.insert(id);
    // False: capture is needed but its event tap could not be installed.
    if (!input_->set_arrangement(world(), connected) && platform_.input_trusted())
        setLastError(inputAccessHint());
}

void AppModel::shutdown() {
    if (stopped_) return;
    stopped_ = true;
    if (pendingKnownPeers_.isActive()) saveKnownPeers();
    emit stoppedChanged();
    pendingNetworkChange_.stop();
    sleepWindow_.stop();
    stopWatchingThePort();
    setPortHolder(std::nullopt);
    platform_.network_path.cancel();
    prompts_.dismissAll();
    input_->stop();
    input_->unregister_shortcuts();
    input_->reveal_cursor();
    input_->release_all();
    files_->shutdown();
    core_->stop();
    saveBeforeExit();
    finishSleepWork();
}

bool AppModel::stopCoreBeforeExit(std::chrono::milliseconds limit) {
    if (stopped_ || !core_->running()) return true;
    qCWarning(model_log,
              "ending without the program's shutdown: the core stops so that the other devices know");
    return core_->stop_before_exit(limit);
}

void AppModel::refreshFileDomain() {
    if (!stopped_) files_->refreshExtension();
}

void AppModel::openFileDomainSettings() { files_->forgetChecked(); }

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
