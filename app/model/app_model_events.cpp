// How the core's events become the model's state: one event at a time, in the order the
// core emitted them, on the main thread.
#include <algorithm>

#include <QLoggingCategory>

#include "model/app_model.h"

namespace model {

Q_DECLARE_LOGGING_CATEGORY(lcModel)

void AppModel::coreBridge(bridge::CoreBridge &, const bridge::CoreEventEnvelope &e) {
    if (stopped_) return;
    const std::string &name = e.event;
    if (name == "started") {
        assign(coreState_, bridge::CoreRunState::running(), &AppModel::coreStateChanged);
    } else if (name == "stopped") {
        onStopped();
    } else if (name == "error") {
        onError(e);
    } else if (name == "peer_up") {
        if (e.peer) onPeerUp(*e.peer);
    } else if (name == "peer_down") {
        if (!e.peerID) return;
        auto next = peers_;
        std::erase_if(next, [&](const bridge::Peer &p) { return p.id == *e.peerID; });
        assign(peers_, std::move(next), &AppModel::peersChanged);
    } else if (name == "manual_addresses") {
        assign(manualAddressStatus_, e.addresses.value_or(std::vector<bridge::ManualAddressStatus>{}),
               &AppModel::manualAddressStatusChanged);
    } else if (name == "connecting") {
        if (!e.peerID || sessions_.count(*e.peerID)) return;
        sessions_.emplace(*e.peerID, bridge::PeerSession{});
        emit sessionsChanged();
    } else if (name == "connected") {
        if (e.peer) onConnected(*e.peer);
    } else if (name == "disconnected") {
        if (e.peerID) onDisconnected(e);
    } else if (name == "remote_control_started" || name == "remote_control_ended") {
        if (e.peerID) onRemoteControl(*e.peerID, name == "remote_control_started");
    } else if (name == "peer_displays") {
        if (e.peerID && e.displays) onPeerDisplays(*e.peerID, *e.displays);
    } else if (name == "placement_changed") {
        onPlacementChanged(e);
    } else if (name == "paired") {
        if (!e.peerID || !e.fingerprint) return;
        auto next = trustedPeers_;
        next.insert_or_assign(*e.peerID, bridge::TrustedPeer{*e.peerID, *e.fingerprint});
        assign(trustedPeers_, std::move(next), &AppModel::trustedPeersChanged);
        saveTrustedPeers(platform_.defaults, trustedPeers_);
    } else if (name == "pairing_ended") {
        if (!e.peerID) return;
        if (auto text = message(e, bridge::ReasonContext::connection))
            setLastError(tr("配对未完成：%1").arg(*text));
    } else if (name == "unpaired") {
        if (!e.peerID) return;
        auto next = trustedPeers_;
        next.erase(*e.peerID);
        assign(trustedPeers_, std::move(next), &AppModel::trustedPeersChanged);
        saveTrustedPeers(platform_.defaults, trustedPeers_);
    }
}

void AppModel::coreBridge(bridge::CoreBridge &, const QxInputEvent &) {
    // A peer's input is replayed once replay exists; until then it goes nowhere.
}

void AppModel::onStopped() {
    if (!coreState_.isFailed()) assign(coreState_, bridge::CoreRunState::stopped(), &AppModel::coreStateChanged);
    assign(sessions_, {}, &AppModel::sessionsChanged);
    assign(transfers_, {}, &AppModel::transfersChanged);
}

void AppModel::onError(const bridge::CoreEventEnvelope &e) {
    QString text = message(e, bridge::ReasonContext::general).value_or(bridge::reason_fallback(bridge::ReasonContext::general));
    setLastError(text);
    if (coreState_.isStarting()) assign(coreState_, bridge::CoreRunState::failed(text), &AppModel::coreStateChanged);
}

void AppModel::onPeerUp(const bridge::Peer &peer) {
    auto next = peers_;
    std::erase_if(next, [&](const bridge::Peer &p) { return p.id == peer.id; });
    next.push_back(peer);
    std::stable_sort(next.begin(), next.end(),
                     [](const bridge::Peer &a, const bridge::Peer &b) { return compare_names(a.name, b.name) < 0; });
    assign(peers_, std::move(next), &AppModel::peersChanged);
    remember(peer);
}

void AppModel::onConnected(const bridge::Peer &peer) {
    remember(peer);
    auto known = knownPeers_.find(peer.id);
    const bridge::Peer &record = known != knownPeers_.end() ? known->second : peer;
    auto next = sessions_;
    bridge::PeerSession &session = next[peer.id];  // a new one has remoteControl false
    session.status = bridge::PeerSession::Status::connected(record);
    assign(sessions_, std::move(next), &AppModel::sessionsChanged);
    setLastError(std::nullopt);
    refreshArrangement();
}

void AppModel::onDisconnected(const bridge::CoreEventEnvelope &e) {
    const std::string &id = *e.peerID;
    auto session = sessions_.find(id);
    const QString who = session != sessions_.end() && session->second.connectedPeer()
                            ? QString::fromStdString(session->second.connectedPeer()->name)
                            : name(id);
    auto next = sessions_;
    next.erase(id);
    assign(sessions_, std::move(next), &AppModel::sessionsChanged);
    auto remaining = transfers_;
    std::erase_if(remaining, [&](const bridge::FileTransfer &t) { return t.peerID == id; });
    assign(transfers_, std::move(remaining), &AppModel::transfersChanged);
    refreshArrangement();
    if (auto text = message(e, bridge::ReasonContext::connection)) setLastError(tr("%1：%2").arg(who, *text));
}

void AppModel::onRemoteControl(const std::string &peer_id, bool on) {
    auto it = sessions_.find(peer_id);
    if (it == sessions_.end()) return;
    auto next = sessions_;
    next[peer_id].remoteControl = on;
    assign(sessions_, std::move(next), &AppModel::sessionsChanged);
}

void AppModel::onPeerDisplays(const std::string &peer_id, const std::vector<bridge::Display> &displays) {
    std::optional<bridge::Peer> base;
    if (auto known = knownPeers_.find(peer_id); known != knownPeers_.end()) {
        base = known->second;
    } else {
        auto found = std::find_if(peers_.begin(), peers_.end(), [&](const bridge::Peer &p) { return p.id == peer_id; });
        if (found == peers_.end()) return;  // a device never seen
        base = *found;
    }
    base->displays = displays;
    remember(*base);
    refreshArrangement();
}

void AppModel::onPlacementChanged(const bridge::CoreEventEnvelope &e) {
    if (!e.peerID || !e.updatedMs) return;
    auto next = placements_;
    next.insert_or_assign(*e.peerID, bridge::PlacementRecord{*e.peerID, e.offset, *e.updatedMs});
    assign(placements_, std::move(next), &AppModel::placementsChanged);
    savePlacements(platform_.defaults, placements_);
    refreshArrangement();
}

QString AppModel::name(const std::optional<std::string> &peer_id) const {
    if (!peer_id) return tr("对方");
    if (auto s = sessions_.find(*peer_id); s != sessions_.end() && s->second.connectedPeer())
        return QString::fromStdString(s->second.connectedPeer()->name);
    for (const auto &p : peers_)
        if (p.id == *peer_id) return QString::fromStdString(p.name);
    if (auto k = knownPeers_.find(*peer_id); k != knownPeers_.end()) return QString::fromStdString(k->second.name);
    return QString::fromStdString(*peer_id);
}

std::optional<QString> AppModel::message(const bridge::CoreEventEnvelope &e, bridge::ReasonContext context) const {
    const bridge::CoreReason code = e.reasonCode.value_or(bridge::CoreReason::other);
    if (code == bridge::CoreReason::other)
        qCCritical(lcModel).noquote() << QString::fromStdString(e.event) << "without a known code:"
                                      << QString::fromStdString(e.reason.value_or(e.message.value_or(""))).left(200);
    return bridge::reason_message(code, context);
}

}  // namespace model
