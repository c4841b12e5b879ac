#include "bridge/geometry.h"

#include "bridge/json_read.h"

#include <algorithm>
#include <cmath>

namespace bridge {

namespace {

constexpr double touch_tolerance = 0.5;
constexpr double min_overlap = 1;
constexpr double entry_push = 2;
constexpr double home_inset = 2;
constexpr double return_inset = 8;

struct Box {
    double x0, y0, x1, y1;
    Point centre() const { return {(x0 + x1) * 0.5, (y0 + y1) * 0.5}; }
};

std::optional<Box> union_box(const std::vector<Display> &displays) {
    if (displays.empty()) return std::nullopt;
    Box box{displays[0].x, displays[0].y, displays[0].x + displays[0].width,
            displays[0].y + displays[0].height};
    for (const auto &d : displays) {
        box.x0 = std::min(box.x0, d.x);
        box.y0 = std::min(box.y0, d.y);
        box.x1 = std::max(box.x1, d.x + d.width);
        box.y1 = std::max(box.y1, d.y + d.height);
    }
    return box;
}

bool contains(const Display &d, Point p) {
    return d.x <= p.x && p.x < d.x + d.width && d.y <= p.y && p.y < d.y + d.height;
}

Point clamp_into(const Display &d, Point p) {
    return {std::max(d.x, std::min(d.x + d.width - 1, p.x)),
            std::max(d.y, std::min(d.y + d.height - 1, p.y))};
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

Display moved(const Display &d, const Offset &o) {
    return {d.x + o.x, d.y + o.y, d.width, d.height, d.scale};
}

}  // namespace

const char *side_text(Side side) {
    switch (side) {
    case Side::left: return "left";
    case Side::right: return "right";
    case Side::top: return "top";
    case Side::bottom: return "bottom";
    }
    return "left";
}

std::optional<Side> side_from_text(std::string_view text) {
    if (text == "left") return Side::left;
    if (text == "right") return Side::right;
    if (text == "top") return Side::top;
    if (text == "bottom") return Side::bottom;
    return std::nullopt;
}

std::vector<Display> PlacedPeer::placed() const {
    std::vector<Display> out;
    out.reserve(displays.size());
    for (const auto &d : displays) out.push_back(moved(d, offset));
    return out;
}

std::vector<Portal> Portal::between(const std::vector<Display> &local, const std::vector<Display> &peer,
                                    const Offset &offset, const std::string &peer_id) {
    std::vector<Portal> portals;
    for (const auto &l : local) {
        for (const auto &p : peer) {
            const Display q = moved(p, offset);
            const double v_from = std::max(l.y, q.y), v_to = std::min(l.y + l.height, q.y + q.height);
            const double h_from = std::max(l.x, q.x), h_to = std::min(l.x + l.width, q.x + q.width);
            const bool vertical = v_to - v_from >= min_overlap;
            const bool horizontal = h_to - h_from >= min_overlap;
            auto add = [&](Side side, double line, double from, double to) {
                portals.push_back({peer_id, side, line, from, to, offset, p});
            };
            if (std::abs(l.x + l.width - q.x) <= touch_tolerance && vertical)
                add(Side::right, l.x + l.width, v_from, v_to);
            if (std::abs(l.x - (q.x + q.width)) <= touch_tolerance && vertical)
                add(Side::left, l.x, v_from, v_to);
            if (std::abs(l.y + l.height - q.y) <= touch_tolerance && horizontal)
                add(Side::bottom, l.y + l.height, h_from, h_to);
            if (std::abs(l.y - (q.y + q.height)) <= touch_tolerance && horizontal)
                add(Side::top, l.y, h_from, h_to);
        }
    }
    return portals;
}

Point Portal::peer_entry(Point local_point) const {
    const Display &d = peer_display;
    Point p = clamp_into(d, {local_point.x - offset.x, local_point.y - offset.y});
    switch (side) {
    case Side::left: p.x = std::max(d.x, p.x - entry_push); break;
    case Side::right: p.x = std::min(d.x + d.width - 1, p.x + entry_push); break;
    case Side::top: p.y = std::max(d.y, p.y - entry_push); break;
    case Side::bottom: p.y = std::min(d.y + d.height - 1, p.y + entry_push); break;
    }
    return p;
}

const PlacedPeer *World::peer(const std::string &id) const {
    for (const auto &p : peers)
        if (p.id == id) return &p;
    return nullptr;
}

std::vector<PlacedPeer> World::neighbors(const std::string &of) const {
    std::vector<PlacedPeer> out;
    for (const auto &p : peers)
        if (p.id != of) out.push_back(p);
    return out;
}

namespace {

// The displays of a device in the local space; none for a peer not in the world.
std::optional<std::vector<Display>> device_displays(const World &world, const Device &device) {
    if (device.is_local()) return world.local;
    const PlacedPeer *peer = world.peer(*device.peer);
    if (peer == nullptr) return std::nullopt;
    return peer->placed();
}

// The centre of the box around some displays; none for no displays.
std::optional<Point> centre_of(const std::vector<Display> &displays) {
    const auto box = union_box(displays);
    if (!box) return std::nullopt;
    return box->centre();
}

// The centre of the box around a device's displays; none for a device with none.
std::optional<Point> device_centre(const World &world, const Device &device) {
    const auto displays = device_displays(world, device);
    return displays ? centre_of(*displays) : std::nullopt;
}

}  // namespace

std::optional<Device> World::toward(const Device &from, Side side,
                                    const std::optional<std::set<std::string>> &connected) const {
    const auto origin = device_centre(*this, from);
    if (!origin) return std::nullopt;

    std::vector<std::pair<Device, std::vector<Display>>> candidates;
    candidates.emplace_back(Device::local(), local);
    for (const auto &p : peers) candidates.emplace_back(Device::of_peer(p.id), p.placed());

    std::optional<Device> best;
    double best_score = 0;
    for (const auto &[device, displays] : candidates) {
        if (device == from) continue;
        if (!device.is_local() && connected && !connected->contains(*device.peer)) continue;
        const auto c = centre_of(displays);
        if (!c) continue;
        const double dx = c->x - origin->x, dy = c->y - origin->y;
        double forward = 0, lateral = 0;
        switch (side) {
        case Side::right:
            forward = dx;
            lateral = dy;
            break;
        case Side::left:
            forward = -dx;
            lateral = dy;
            break;
        case Side::top:
            forward = -dy;
            lateral = dx;
            break;
        case Side::bottom:
            forward = dy;
            lateral = dx;
            break;
        }
        if (!(forward > 1 && 2 * forward >= std::abs(lateral))) continue;
        const double score = forward + 2 * std::abs(lateral);
        if (!best || score < best_score) {
            best = device;
            best_score = score;
        }
    }
    return best;
}

std::optional<Point> World::landing(const Device &from, const Device &to) const {
    const auto origin = device_centre(*this, from);
    if (!origin) return std::nullopt;
    const auto targets = device_displays(*this, to);
    if (!targets) return std::nullopt;
    std::optional<Point> best;
    double best_distance = 0;
    for (const auto &d : *targets) {
        const Point c{d.x + d.width * 0.5, d.y + d.height * 0.5};
        const double dist = distance(c, *origin);
        if (!best || dist < best_distance) {
            best = c;
            best_distance = dist;
        }
    }
    return best;
}

Motion RemotePointer::step(double dx, double dy, bool allow_crossing) {
    const Point p{position.x + dx, position.y + dy};
    for (const auto &d : peer.displays) {
        if (contains(d, p)) {
            position = p;
            return Motion::stay();
        }
    }
    const Point g{p.x + peer.offset.x, p.y + peer.offset.y};
    if (allow_crossing) {
        for (const auto &portal : portals) {
            switch (portal.side) {
            case Side::left:
                if (g.x >= portal.line && portal.from <= g.y && g.y < portal.to)
                    return Motion::home({portal.line + home_inset, g.y});
                break;
            case Side::right:
                if (g.x < portal.line && portal.from <= g.y && g.y < portal.to)
                    return Motion::home({portal.line - home_inset, g.y});
                break;
            case Side::top:
                if (g.y >= portal.line && portal.from <= g.x && g.x < portal.to)
                    return Motion::home({g.x, portal.line + home_inset});
                break;
            case Side::bottom:
                if (g.y < portal.line && portal.from <= g.x && g.x < portal.to)
                    return Motion::home({g.x, portal.line - home_inset});
                break;
            }
        }
    }
    const PlacedPeer *handover = nullptr;
    if (allow_crossing) {
        for (const auto &n : neighbors) {
            for (const auto &d : n.displays) {
                if (contains(moved(d, n.offset), g)) {
                    handover = &n;
                    break;
                }
            }
            if (handover != nullptr) break;
        }
    }
    // A peer without displays has nowhere to put the pointer: it stays where it was.
    if (!peer.displays.empty()) {
        const Display *home_display = &peer.displays.front();
        for (const auto &d : peer.displays) {
            if (contains(d, position)) {
                home_display = &d;
                break;
            }
        }
        position = clamp_into(*home_display, p);
    }
    if (handover != nullptr) return Motion::neighbor(handover->id, g);
    return Motion::stay();
}

RemotePointer RemotePointer::rebased(const PlacedPeer &onto, std::vector<Portal> new_portals,
                                     std::vector<PlacedPeer> new_neighbors) const {
    RemotePointer out;
    out.peer = onto;
    if (entry) {
        for (const auto &p : new_portals) {
            if (p.side == entry->side) {
                out.entry = p;
                break;
            }
        }
        if (!out.entry && !new_portals.empty()) out.entry = new_portals.front();
    }
    out.position = position;
    bool found = false;
    double best = 0;
    for (const auto &d : onto.displays) {
        const Point c = clamp_into(d, position);
        const double dist = distance(c, position);
        if (!found || dist < best) {
            out.position = c;
            best = dist;
            found = true;
        }
    }
    out.portals = std::move(new_portals);
    out.neighbors = std::move(new_neighbors);
    return out;
}

Point RemotePointer::return_point(Point near) const {
    if (!entry) return near;
    const Portal &e = *entry;
    const bool vertical_edge = e.side == Side::left || e.side == Side::right;
    const double coordinate = vertical_edge ? near.y : near.x;
    const double c = std::max(e.from, std::min(e.to - 1, coordinate));
    switch (e.side) {
    case Side::left: return {e.line + return_inset, c};
    case Side::right: return {e.line - return_inset, c};
    case Side::top: return {c, e.line + return_inset};
    case Side::bottom: return {c, e.line - return_inset};
    }
    return near;
}

std::optional<nlohmann::json> to_json_value(const Display &d) {
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.width) || !std::isfinite(d.height) ||
        !std::isfinite(d.scale))
        return std::nullopt;
    return nlohmann::json{
        {"x", d.x}, {"y", d.y}, {"width", d.width}, {"height", d.height}, {"scale", d.scale}};
}

std::optional<nlohmann::json> to_json_value(const Offset &o) {
    if (!std::isfinite(o.x) || !std::isfinite(o.y)) return std::nullopt;
    return nlohmann::json{{"x", o.x}, {"y", o.y}};
}

std::optional<nlohmann::json> to_json_value(const PlacementRecord &r) {
    nlohmann::json out{{"peer_id", r.peer_id}};
    if (r.offset) {
        auto offset = to_json_value(*r.offset);
        if (!offset) return std::nullopt;
        out["offset"] = std::move(*offset);
    }
    out["updated_ms"] = r.updated_ms;
    return out;
}

std::optional<Display> display_from_json(const nlohmann::json &value) {
    if (!value.is_object()) return std::nullopt;
    Display d;
    for (auto [key, field] : {std::pair{"x", &d.x},
                              {"y", &d.y},
                              {"width", &d.width},
                              {"height", &d.height},
                              {"scale", &d.scale}}) {
        const auto it = value.find(key);
        if (it == value.end()) return std::nullopt;
        const auto number = json_read::f64(*it);
        if (!number) return std::nullopt;
        *field = *number;
    }
    return d;
}

std::optional<Offset> offset_from_json(const nlohmann::json &value) {
    if (!value.is_object() || !value.contains("x") || !value.contains("y")) return std::nullopt;
    const auto x = json_read::f64(value["x"]);
    const auto y = json_read::f64(value["y"]);
    if (!x || !y) return std::nullopt;
    return Offset{*x, *y};
}

std::optional<PlacementRecord> placement_from_json(const nlohmann::json &value) {
    if (!value.is_object() || !value.contains("peer_id") || !value.contains("updated_ms"))
        return std::nullopt;
    PlacementRecord r;
    const auto id = json_read::text(value["peer_id"]);
    const auto updated = json_read::u64(value["updated_ms"]);
    if (!id || !updated) return std::nullopt;
    r.peer_id = *id;
    r.updated_ms = *updated;
    if (const auto *offset = json_read::member(value, "offset")) {
        r.offset = offset_from_json(*offset);
        if (!r.offset) return std::nullopt;
    }
    return r;
}

}  // namespace bridge
