// The devices the model remembers: every paired or placed one, the others bounded,
// written once per burst of changes in the order they were remembered.
#include <algorithm>
#include <tuple>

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
    if (forgetUnpaired() || stored_list.cut) saveKnownPeers();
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
    forgetUnpaired();
    emit knownPeersChanged();
    // Every device a stranger announces comes through here: the list is written once per
    // burst, not once per device.
    if (!pendingKnownPeers_.isActive()) pendingKnownPeers_.start();
}

bool AppModel::isStranger(const std::string &peer_id) const {
    return !connectedPeers_.count(peer_id) && !trustedPeers_.count(peer_id) && !placements_.count(peer_id);
}

bool AppModel::forgetUnpaired() {
    // Ordered by what goes first: never connected before once connected, then the one
    // heard from longest ago.
    std::vector<std::tuple<bool, std::uint64_t, std::string>> unpaired;
    const auto &live = sessions();
    for (const auto &[id, peer] : knownPeers_)
        if (!trustedPeers_.count(id) && !placements_.count(id) && !live.count(id))
            unpaired.emplace_back(connectedPeers_.count(id) != 0, rememberedAt_[id], id);
    if (unpaired.size() <= rememberedUnpaired) return false;
    const auto excess = unpaired.begin() + std::ptrdiff_t(unpaired.size() - rememberedUnpaired);
    std::nth_element(unpaired.begin(), excess, unpaired.end());
    for (auto it = unpaired.begin(); it != excess; ++it) {
        const std::string &id = std::get<2>(*it);
        knownPeers_.erase(id);
        rememberedAt_.erase(id);
        connectedPeers_.erase(id);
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
