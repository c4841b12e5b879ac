// The display arrangement as input sharing sees it: displays, placements, the
// portals where a placed peer's displays touch ours, and the virtual pointer
// while a peer is driven. Pure values, no platform and no Qt.
//
// Coordinates are points in a device's global display space: origin at the
// top-left of its main display, y growing downward. A display covers
// [x, x + width) by [y, y + height); clamps use the last point inside,
// x + width - 1 and y + height - 1.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace bridge {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

struct Display {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1;  // carried along, never used by the geometry
    friend bool operator==(const Display &, const Display &) = default;
};

// Where a peer's origin sits in the local space.
struct Offset {
    double x = 0;
    double y = 0;
    friend bool operator==(const Offset &, const Offset &) = default;
};

struct PlacementRecord {
    std::string peer_id;
    std::optional<Offset> offset;  // none: the peer is not placed
    std::uint64_t updated_ms = 0;  // Unix milliseconds; the newer record wins
    friend bool operator==(const PlacementRecord &, const PlacementRecord &) = default;
};

enum class Side { left, right, top, bottom };
const char *side_text(Side side);
std::optional<Side> side_from_text(std::string_view text);

struct PlacedPeer {
    std::string id;
    std::vector<Display> displays;  // in the peer's own space
    Offset offset;
    std::vector<Display> placed() const;  // moved by the offset, same order
    friend bool operator==(const PlacedPeer &, const PlacedPeer &) = default;
};

// One shared stretch of edge between a local display and a placed peer display.
struct Portal {
    std::string peer_id;
    Side side = Side::left;  // the local display's edge
    double line = 0;         // x of a left/right edge, y of a top/bottom edge
    double from = 0;         // overlap along the edge, local coordinates
    double to = 0;
    Offset offset;
    Display peer_display;  // in the peer's own space

    static std::vector<Portal> between(const std::vector<Display> &local, const std::vector<Display> &peer,
                                       const Offset &offset, const std::string &peer_id);
    // Where a pointer crossing this portal at `local_point` shows up, in the peer's space.
    Point peer_entry(Point local_point) const;
    friend bool operator==(const Portal &, const Portal &) = default;
};

struct Device {
    std::optional<std::string> peer;  // none: this device
    static Device local() { return {}; }
    static Device of_peer(std::string id) { return {std::move(id)}; }
    bool is_local() const { return !peer.has_value(); }
    friend bool operator==(const Device &, const Device &) = default;
    friend auto operator<=>(const Device &, const Device &) = default;
};

struct World {
    std::vector<Display> local;
    std::vector<PlacedPeer> peers;  // the model keeps them sorted by id

    const PlacedPeer *peer(const std::string &id) const;
    std::vector<PlacedPeer> neighbors(const std::string &of) const;
    // The device lying toward `side` from `from`; peers outside `connected` are
    // skipped when a set is given.
    std::optional<Device> toward(const Device &from, Side side,
                                 const std::optional<std::set<std::string>> &connected) const;
    // The local point where the pointer lands when switching from `from` to `to`.
    std::optional<Point> landing(const Device &from, const Device &to) const;
    friend bool operator==(const World &, const World &) = default;
};

struct Motion {
    enum class Kind { stay, home, neighbor };
    Kind kind = Kind::stay;
    std::string neighbor_id;  // for neighbor
    Point point;              // local space, for home and neighbor
    static Motion stay() { return {}; }
    static Motion home(Point p) { return {Kind::home, {}, p}; }
    static Motion neighbor(std::string id, Point p) { return {Kind::neighbor, std::move(id), p}; }
    friend bool operator==(const Motion &, const Motion &) = default;
};

// The virtual pointer while a peer is driven. The peer must have a display.
struct RemotePointer {
    PlacedPeer peer;
    std::vector<Portal> portals;
    std::optional<Portal> entry;
    std::vector<PlacedPeer> neighbors;
    Point position;  // in the driven peer's own space

    Motion step(double dx, double dy, bool allow_crossing);
    RemotePointer rebased(const PlacedPeer &onto, std::vector<Portal> new_portals,
                          std::vector<PlacedPeer> new_neighbors) const;
    Point return_point(Point near) const;
};

// A device as the arrangement editor draws it.
struct ArrangedDevice {
    enum class State { connected, online, offline };
    std::string id;
    std::string name;
    std::optional<std::string> platform;
    std::vector<Display> displays;
    std::optional<Offset> offset;
    State state = State::offline;
    friend bool operator==(const ArrangedDevice &, const ArrangedDevice &) = default;
};

// JSON forms. Writers give none when a number is not finite (JSON has no such
// number); readers are strict: a missing or mistyped required member gives none.
std::optional<nlohmann::json> to_json_value(const Display &display);
std::optional<nlohmann::json> to_json_value(const Offset &offset);
std::optional<nlohmann::json> to_json_value(const PlacementRecord &record);
std::optional<Display> display_from_json(const nlohmann::json &value);
std::optional<Offset> offset_from_json(const nlohmann::json &value);
std::optional<PlacementRecord> placement_from_json(const nlohmann::json &value);

}  // namespace bridge
