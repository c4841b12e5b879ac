// Where displays touch and where they overlap: the portals through which the pointer
// crosses from one device's displays to another's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "arrangement/geometry.h"

namespace arrangement {

// True when the displays overlap by more than half a point on both axes.
bool overlaps(const Display &a, const Display &b);

// One shared edge segment between a display of the first set and one of the second.
struct Portal {
    std::size_t local_display = 0;  // index into the first set
    std::size_t peer_display = 0;   // index into the second set
    double line = 0;                // the first display's edge: an x for left/right, a y for top/bottom
    double from = 0;                // along the edge
    double to = 0;
    Side side = Side::left;  // where the second display lies, seen from the first
    bool operator==(const Portal &) const = default;
};

// Every portal between `first` and `second` moved by `offset`: display of the first set
// by display, then display of the second set by display; right, left, bottom, top.
std::vector<Portal> portals(const std::vector<Display> &first, const std::vector<Display> &second,
                            Offset offset);

// A portal between a local display and a placed peer's display, with what a pointer
// crossing it needs.
struct PeerPortal {
    std::string peer_id;
    Side side = Side::left;  // the local display's edge
    double line = 0;         // x of a left/right edge, y of a top/bottom edge
    double from = 0;         // overlap along the edge, local coordinates
    double to = 0;
    Offset offset;
    Display peer_display;  // in the peer's own space

    static std::vector<PeerPortal> between(const std::vector<Display> &local,
                                           const std::vector<Display> &peer, const Offset &offset,
                                           const std::string &peer_id);
    // Where a pointer crossing this portal at `local_point` shows up in the peer's space:
    // clamped into the peer display, then 2 points further in, never leaving it.
    Point peer_entry(Point local_point) const;
    bool operator==(const PeerPortal &) const = default;
};

}  // namespace arrangement
