// The devices discovery reports now, in the order the windows list them: by name as the
// file manager orders names, equal names in the order they came. Anyone on the network can
// announce devices, so every change and look-up by id costs O(log n), never a walk.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <string>

#include "bridge/events.h"

namespace model {

class PeerList {
    struct Key {
        std::string name;
        std::uint64_t order = 0;
    };
    struct ByName {
        bool operator()(const Key &a, const Key &b) const;
    };
    using Ordered = std::map<Key, bridge::Peer, ByName>;

public:
    // Walks the peers in their listed order.
    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = bridge::Peer;
        using difference_type = std::ptrdiff_t;
        using pointer = const bridge::Peer *;
        using reference = const bridge::Peer &;

        const_iterator() = default;
        explicit const_iterator(Ordered::const_iterator at) : at_(at) {}
        reference operator*() const { return at_->second; }
        pointer operator->() const { return &at_->second; }
        const_iterator &operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator &operator--() {
            --at_;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(at_--); }
        bool operator==(const const_iterator &) const = default;

    private:
        Ordered::const_iterator at_;
    };

    // Adds the peer, or replaces the record of its id, which then goes after every peer of
    // an equal name. False when the same record was there already.
    bool put(const bridge::Peer &peer);
    // False when no peer had this id.
    bool erase(const std::string &peer_id);
    const bridge::Peer *find(const std::string &peer_id) const;
    void clear();

    std::size_t size() const { return by_id_.size(); }
    bool empty() const { return by_id_.empty(); }
    const_iterator begin() const { return const_iterator(ordered_.begin()); }
    const_iterator end() const { return const_iterator(ordered_.end()); }

private:
    Ordered ordered_;
    std::map<std::string, Key> by_id_;
    std::uint64_t next_ = 0;
};

}  // namespace model
