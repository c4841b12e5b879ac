// Where a peer's displays may sit beside the local ones: validity, placing beside a side,
// and snapping a wanted position to a good valid one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrangement/geometry.h"

namespace arrangement {

// Where one peer's displays sit; both devices keep one for each other, mirrored.
struct PlacementRecord {
    std::string peer_id;
    std::optional<Offset> offset;  // none: the peer is not placed
    std::uint64_t updated_ms = 0;  // Unix milliseconds when decided; the newer record wins
    bool operator==(const PlacementRecord &) const = default;
};

// Sets in arrangement coordinates: the displays of other placed peers.
using DisplaySets = std::vector<std::vector<Display>>;

// One flag per other set: reachable from the local set through portals.
std::vector<bool> connected(const std::vector<Display> &local, const DisplaySets &others);

// The local displays followed by the displays of every connected other set.
std::vector<Display> anchors(const std::vector<Display> &local, const DisplaySets &others);

// The moved peer set overlaps no local display or obstacle and shares an edge with the
// local set.
bool is_valid_placement(const std::vector<Display> &local, const std::vector<Display> &peer,
                        const std::vector<Display> &obstacles, Offset offset);

// Like is_valid_placement, but the peer may touch any connected placed peer, and every
// other placed peer blocks.
bool is_valid_in_arrangement(const std::vector<Display> &local, const std::vector<Display> &peer,
                             const DisplaySets &others, Offset offset);

// The peer set centred against the outermost local display on that side.
std::optional<Offset> beside(const std::vector<Display> &local, const std::vector<Display> &peer, Side side);

// The best valid offset near `wanted`, none when no position is valid.
std::optional<Offset> snap(const std::vector<Display> &local, const std::vector<Display> &peer,
                           const std::vector<Display> &obstacles, Offset wanted);

std::optional<Offset> snap_in_arrangement(const std::vector<Display> &local, const std::vector<Display> &peer,
                                          const DisplaySets &others, Offset wanted);

// beside, then snap from there.
std::optional<Offset> place_beside(const std::vector<Display> &local, const std::vector<Display> &peer,
                                   Side side, const std::vector<Display> &obstacles);

std::optional<Offset> place_beside_in_arrangement(const std::vector<Display> &local,
                                                  const std::vector<Display> &peer, Side side,
                                                  const DisplaySets &others);

}  // namespace arrangement
