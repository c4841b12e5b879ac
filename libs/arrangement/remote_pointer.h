// The virtual pointer while a peer is driven: it walks over the peer's displays, in the
// peer's own space, and leaves through a portal or into another placed peer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arrangement/edges.h"
#include "arrangement/world.h"

namespace arrangement {

// The outcome of one step of the pointer.
struct Motion {
    enum class Kind { stay, home, neighbor };
    Kind kind = Kind::stay;
    std::string neighbor_id;  // for neighbor
    Point point;              // local space, for home and neighbor
    static Motion stay() { return {}; }
    static Motion home(Point p) { return {Kind::home, {}, p}; }
    static Motion neighbor(std::string id, Point p) { return {Kind::neighbor, std::move(id), p}; }
    bool operator==(const Motion &) const = default;
};

// The peer should have a display; one without keeps the pointer where it is.
struct RemotePointer {
    PlacedPeer peer;
    std::vector<PeerPortal> portals;
    std::optional<PeerPortal> entry;
    std::vector<PlacedPeer> neighbors;
    Point position;  // in the driven peer's own space

    // Moves by (dx, dy): stays on the peer's displays (clamped to the display it was on),
    // goes home across a portal 2 points inside the local display, or passes on to the
    // neighbour whose display it reaches. Without crossing it only stays.
    Motion step(double dx, double dy, bool allow_crossing);
    // The same pointer over a changed arrangement: the entry keeps its side where it can,
    // the position moves into the nearest display.
    RemotePointer rebased(const PlacedPeer &onto, std::vector<PeerPortal> new_portals,
                          std::vector<PlacedPeer> new_neighbors) const;
    // Where the pointer comes home when control ends: 8 points inside the entry's edge,
    // along it as near to `near` as the entry allows; `near` itself without an entry.
    Point return_point(Point near) const;
};

}  // namespace arrangement
