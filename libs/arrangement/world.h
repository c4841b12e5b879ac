// The arrangement as input sharing sees it: the local displays and every placed peer,
// which device lies toward a side, and where the pointer lands on it.
#pragma once

#include <compare>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arrangement/geometry.h"

namespace arrangement {

struct PlacedPeer {
    std::string id;
    std::vector<Display> displays;  // in the peer's own space
    Offset offset;
    std::vector<Display> placed() const;  // moved by the offset, same order
    bool operator==(const PlacedPeer &) const = default;
};

struct Device {
    std::optional<std::string> peer;  // none: this device
    static Device local() { return {}; }
    static Device of_peer(std::string id) { return {std::move(id)}; }
    bool is_local() const { return !peer.has_value(); }
    bool operator==(const Device &) const = default;
    auto operator<=>(const Device &) const = default;
};

struct World {
    std::vector<Display> local;
    std::vector<PlacedPeer> peers;  // the model keeps them sorted by id

    const PlacedPeer *peer(const std::string &id) const;
    // Every placed peer but `of`, in world order.
    std::vector<PlacedPeer> neighbors(const std::string &of) const;
    // The device lying toward `side` from `from`; peers outside `connected` are
    // skipped when a set is given.
    std::optional<Device> toward(const Device &from, Side side,
                                 const std::optional<std::set<std::string>> &connected) const;
    // The local point where the pointer lands when switching from `from` to `to`.
    std::optional<Point> landing(const Device &from, const Device &to) const;
    bool operator==(const World &) const = default;
};

}  // namespace arrangement
