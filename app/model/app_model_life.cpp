// Starting and restarting the core, putting settings into force, permissions and the
// final shutdown.
#include <QLoggingCategory>

#include "model/app_model.h"
#include "model/store_keys.h"

namespace model {

Q_DECLARE_LOGGING_CATEGORY(lcModel)

void AppModel::startCore() {
    core_->stop();

    // A restart always tells observers, even when these were empty already.
    sessions_.clear();
    emit sessionsChanged();
    peers_.clear();
    emit peersChanged();
    transfers_.clear();
    emit transfersChanged();
    setLastError(std::nullopt);
    assign(coreState_, bridge::CoreRunState::starting(), &AppModel::coreStateChanged);

    assign(localDisplays_, currentDisplays(), &AppModel::localDisplaysChanged);

    std::vector<bridge::PlacementRecord> placements;
    for (const auto &[id, record] : placements_) placements.push_back(record);
    std::vector<bridge::TrustedPeer> trusted;
    for (const auto &[id, peer] : trustedPeers_) trusted.push_back(peer);
    const bool started = core_->start(deviceID(platform_.defaults).toStdString(), deviceName_.toStdString(),
                                      localDisplays_, placements, trusted, settings_);
    if (!started) {
        qCWarning(lcModel) << "the core could not be started";
        assign(coreState_, bridge::CoreRunState::failed(bridge::core_start_failed_text()),
               &AppModel::coreStateChanged);
        return;
    }
    migrateLegacyPlacements();
    dropUnknownPlacements();
    core_->setRemoteControlAllowed(settings_.sharing && platform_.input_trusted());
}

void AppModel::applySettings(const AppSettings &next, const std::optional<AppSettings> &previous) {
    if (!previous) return;  // the core takes the rest of the start-up subset in its configuration
    const AppSettings &old = *previous;

    if (next.clipboard != old.clipboard && !next.clipboard) {
        // Sharing turned off: the peers get an empty clipboard, and what runs is ended.
        core_->setClipboard({});
        for (const auto &t : transfers_) core_->cancelFiles(t.transfer);
        core_->revokeFileStreams();
    }
    if (next.sharing != old.sharing) {
        core_->setRemoteControlAllowed(next.sharing && hasAccessibilityPermission_);
        refreshArrangement();
    }
    if (next.pairedOnly != old.pairedOnly) core_->setRequirePairing(next.pairedOnly);
    if (next.modifierMap != old.modifierMap) core_->setModifierMap(next.modifierMap);
    if (next.manualAddresses != old.manualAddresses) core_->setManualAddresses(next.manualAddresses);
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
    assign(loginStatus_, platform_.login_item.status(), &AppModel::loginStatusChanged);
    assign(hasAccessibilityPermission_, platform_.input_trusted(), &AppModel::hasAccessibilityPermissionChanged);
    core_->setRemoteControlAllowed(settings_.sharing && hasAccessibilityPermission_);
    if (hasAccessibilityPermission_) {
        if (lastError_ == permissionNeeded()) setLastError(std::nullopt);
        refreshArrangement();
    }
}

void AppModel::refreshArrangement() {
    if (!settings_.sharing || stopped_) return;
    // Edge crossing takes world() and the connected sessions from here once it exists.
}

void AppModel::shutdown() {
    if (stopped_) return;
    stopped_ = true;
    emit stoppedChanged();
    pendingNetworkChange_.stop();
    platform_.network_path.cancel();
    core_->stop();
}

void AppModel::dropUnknownPlacements() {
    for (const auto &[id, record] : placements_)
        if (record.offset && !trustedPeers_.count(id) && !knownPeers_.count(id)) core_->place(id, std::nullopt);
}

}  // namespace model
