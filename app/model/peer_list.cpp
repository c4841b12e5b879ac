#include "model/peer_list.h"

#include "model/app_model.h"

namespace model {

bool PeerList::ByName::operator()(const Key &a, const Key &b) const {
    const int by_name = compare_names(a.name, b.name);
    if (by_name != 0) return by_name < 0;
    return a.order < b.order;
}

bool PeerList::put(const bridge::Peer &peer) {
    auto known = by_id_.find(peer.id);
    if (known != by_id_.end()) {
        auto old = ordered_.find(known->second);
        if (old->second == peer) return false;
        ordered_.erase(old);
    }
    Key key{peer.name, ++next_};
    ordered_.emplace(key, peer);
    by_id_.insert_or_assign(peer.id, std::move(key));
    return true;
}

bool PeerList::erase(const std::string &peer_id) {
    auto known = by_id_.find(peer_id);
    if (known == by_id_.end()) return false;
    ordered_.erase(known->second);
    by_id_.erase(known);
    return true;
}

const bridge::Peer *PeerList::find(const std::string &peer_id) const {
    auto known = by_id_.find(peer_id);
    if (known == by_id_.end()) return nullptr;
    return &ordered_.find(known->second)->second;
}

void PeerList::clear() {
    ordered_.clear();
    by_id_.clear();
}

}  // namespace model
