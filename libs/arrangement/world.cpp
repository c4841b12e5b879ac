#include "arrangement/world.h"

#include <cmath>
#include <utility>

namespace arrangement {

std::vector<Display> PlacedPeer::placed() const { return arrangement::placed(displays, offset); }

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
        const double dist = std::hypot(c.x - origin->x, c.y - origin->y);
        if (!best || dist < best_distance) {
            best = c;
            best_distance = dist;
        }
    }
    return best;
}

}  // namespace arrangement
