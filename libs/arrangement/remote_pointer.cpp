#include "arrangement/remote_pointer.h"

#include <algorithm>

namespace arrangement {

namespace {

// Crossing home lands this far inside the local display.
constexpr double home_inset = 2;
// Ending control puts the pointer this far inside the entry's edge.
constexpr double return_inset = 8;

}  // namespace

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
            if (std::any_of(n.displays.begin(), n.displays.end(), [&](const Display &d) {
                    return contains({d.x + n.offset.x, d.y + n.offset.y, d.width, d.height, d.scale}, g);
                })) {
                handover = &n;
                break;
            }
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

RemotePointer RemotePointer::rebased(const PlacedPeer &onto, std::vector<PeerPortal> new_portals,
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
    out.position = nearest_point_on(onto.displays, position);
    out.portals = std::move(new_portals);
    out.neighbors = std::move(new_neighbors);
    return out;
}

Point RemotePointer::return_point(Point near) const {
    if (!entry) return near;
    const PeerPortal &e = *entry;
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

}  // namespace arrangement
