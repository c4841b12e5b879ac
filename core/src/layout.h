// Pure geometry of the display arrangement: points as f64, x to the right, y down.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace layout {

// Coordinates, sizes and placement offsets stay below this magnitude.
inline constexpr double max_magnitude = 10'000'000;
inline constexpr std::size_t max_displays = 16;

// A placement offset coordinate that every device can take.
inline bool offset_in_range(double v) { return std::isfinite(v) && std::fabs(v) < max_magnitude; }

struct Display {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1.0;
    bool operator==(const Display &) const = default;
};

struct Offset {
    double x = 0;
    double y = 0;
    bool operator==(const Offset &) const = default;
};

enum class Side : unsigned char { Left = 0, Right = 1, Top = 2, Bottom = 3 };

// "left", "right", "top", "bottom".
const char *side_name(Side side);

// Stands in for a device that has announced no displays.
constexpr Display default_display() { return Display{0, 0, 1440, 900, 1.0}; }

Status validate_display(const Display &display);

// At most 16 displays, each valid; an empty list is valid.
Status validate_displays(const std::vector<Display> &displays);

// The list itself, or only the default display when it is empty.
std::vector<Display> peer_or_default(const std::vector<Display> &displays);

struct Rect {
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;
    bool operator==(const Rect &) const = default;
};

// The smallest rectangle holding every display; none for an empty list.
std::optional<Rect> bounds(const std::vector<Display> &displays);

// A copy with the offset added to every x and y.
std::vector<Display> placed(const std::vector<Display> &displays, Offset offset);

// True when the displays overlap by more than half a point on both axes.
bool overlaps(const Display &a, const Display &b);

// One shared edge segment between a display of the first set and one of the second.
struct Portal {
    std::size_t local_display = 0;
    std::size_t peer_display = 0;
    double line = 0;  // the first display's edge: an x for left/right, a y for top/bottom
    double from = 0;  // along the edge
    double to = 0;
    Side side = Side::Left;  // where the second display lies, seen from the first
    bool operator==(const Portal &) const = default;
};

// Every portal between `first` and `second` moved by `offset`, in display order.
std::vector<Portal> portals(const std::vector<Display> &first, const std::vector<Display> &second,
                            Offset offset);

// Sets in arrangement coordinates: the displays of other placed peers.
using DisplaySets = std::vector<std::vector<Display>>;

// One flag per other set: reachable from the local set through portals.
std::vector<bool> connected(const std::vector<Display> &local, const DisplaySets &others);

// The local displays followed by the displays of every connected other set.
std::vector<Display> anchors(const std::vector<Display> &local, const DisplaySets &others);

bool is_valid_placement(const std::vector<Display> &local, const std::vector<Display> &peer,
                        const std::vector<Display> &obstacles, Offset offset);

// Like is_valid_placement, but the peer may touch any connected placed peer.
bool is_valid_in_arrangement(const std::vector<Display> &local, const std::vector<Display> &peer,
                             const DisplaySets &others, Offset offset);

// The peer set centred against the outermost local display on that side.
std::optional<Offset> beside(const std::vector<Display> &local, const std::vector<Display> &peer, Side side);

// The best valid offset near `wanted`, none when no position is valid.
std::optional<Offset> snap(const std::vector<Display> &local, const std::vector<Display> &peer,
                           const std::vector<Display> &obstacles, Offset wanted);

std::optional<Offset> snap_in_arrangement(const std::vector<Display> &local, const std::vector<Display> &peer,
                                          const DisplaySets &others, Offset wanted);

std::optional<Offset> place_beside(const std::vector<Display> &local, const std::vector<Display> &peer,
                                   Side side, const std::vector<Display> &obstacles);

std::optional<Offset> place_beside_in_arrangement(const std::vector<Display> &local,
                                                  const std::vector<Display> &peer, Side side,
                                                  const DisplaySets &others);

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point &) const = default;
};

// Another placed peer the pointer may walk into, its displays in arrangement coordinates.
struct Neighbor {
    std::string peer_id;
    std::vector<Display> displays;
};

struct PointerStep {
    enum class Kind : unsigned char { Stays, Exits, ToNeighbor };
    Kind kind = Kind::Stays;
    Point point;          // Exits and ToNeighbor: in arrangement coordinates
    std::string peer_id;  // ToNeighbor only
};

// A pointer walking over a peer's displays, kept in the peer's own coordinates.
struct RemotePointer {
    std::vector<Display> displays;  // never empty
    std::vector<Portal> portals;    // in arrangement coordinates
    std::vector<Neighbor> neighbors;
    Portal entry;
    Offset offset;
    Point position;

    // Enters the entry portal's display at `at` (arrangement coordinates), 2 points inside.
    static RemotePointer enter(std::vector<Display> displays, std::vector<Portal> portals, Portal entry,
                               Offset offset, Point at);
    // Enters at the point of the peer's displays nearest to `at`.
    static RemotePointer enter_at(std::vector<Display> displays, std::vector<Portal> portals, Portal entry,
                                  Offset offset, Point at);
    RemotePointer with_neighbors(std::vector<Neighbor> list) const;

    PointerStep step(double dx, double dy);
    // The local exit point when the pointer leaves through a portal.
    std::optional<Point> move_by(double dx, double dy);
};

}  // namespace layout
