// The devices the model remembers: every one ever seen, the strangers among them bounded,
// written once per burst of changes in the order they were remembered.
#include <algorithm>

#include "model/app_model.h"

namespace model {

void AppModel::restoreKnownPeers() {
    KnownPeers stored_list = store_.loadKnownPeers();
    for (KnownPeer &known : stored_list.list) {
        const std::string id = known.peer.id;
        if (known.connected) connectedPeers_.insert(id);
        rememberedAt_[id] = ++rememberCount_;
        knownPeers_.insert_or_assign(id, std::move(known.peer));
    }
    if (forgetStrangers() || stored_list.cut) saveKnownPeers();
}

void AppModel::remember(const bridge::Peer &peer, bool connected) {
    placeHeld(peer.id);
    rememberedAt_[peer.id] = ++rememberCount_;
    const bool marked = connected && connectedPeers_.insert(peer.id).second;
    auto known = knownPeers_.find(peer.id);
    bridge::Peer completed = peer.merging_known(
        known == knownPeers_.end() ? std::nullopt : std::optional<bridge::Peer>(known->second));
    if (!marked && known != knownPeers_.end() && known->second == completed) return;
    knownPeers_.insert_or_assign(completed.id, completed);
    forgetStrangers();
    emit knownPeersChanged();
    // Every device a stranger announces comes through here: the list is written once per
    // burst, not once per device.
    if (!pendingKnownPeers_.isActive()) pendingKnownPeers_.start();
}

bool AppModel::isStranger(const std::string &peer_id) const {
    return !connectedPeers_.count(peer_id) && !trustedPeers_.count(peer_id) && !placements_.count(peer_id);
}

bool AppModel::forgetStrangers() {
    std::vector<std::pair<std::uint64_t, std::string>> strangers;
    for (const auto &[id, peer] : knownPeers_)
        if (isStranger(id)) strangers.emplace_back(rememberedAt_[id], id);
    if (strangers.size() <= rememberedStrangers) return false;
    const auto excess = strangers.begin() + std::ptrdiff_t(strangers.size() - rememberedStrangers);
    std::nth_element(strangers.begin(), excess, strangers.end());
    for (auto it = strangers.begin(); it != excess; ++it) {
        knownPeers_.erase(it->second);
        rememberedAt_.erase(it->second);
    }
    return true;
}

void AppModel::saveKnownPeers() {
    pendingKnownPeers_.stop();
    // Written in the order they were remembered, so that the next start forgets the
    // strangers heard from longest ago first.
    std::vector<std::pair<std::uint64_t, const bridge::Peer *>> order;
    for (const auto &[id, peer] : knownPeers_) order.emplace_back(rememberedAt_[id], &peer);
    std::sort(order.begin(), order.end());
    std::vector<KnownPeer> list;
    for (const auto &[at, peer] : order) list.push_back({*peer, connectedPeers_.count(peer->id) != 0});
    store_.saveKnownPeers(list);
}

void AppModel::migrateLegacyPlacements() {
    const auto sides = store_.takeLegacySides();
    if (!sides) return;
    for (const auto &[id, side] : *sides)
        if (!placements_.count(id)) core_->place_beside(id, side);
}

}  // namespace model
