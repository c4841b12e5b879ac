#include "arrangement/edges.h"

namespace arrangement {

namespace {

// Edges closer than this touch; overlaps up to this are forgiven.
constexpr double touch_tolerance = 0.5;
// A shared edge segment shorter than this carries no pointer.
constexpr double min_portal_length = 1;
// How far inside a display the pointer lands after crossing an edge.
constexpr double entry_push = 2;

}  // namespace

bool overlaps(const Display &a, const Display &b) {
    return a.x < b.x + b.width - touch_tolerance && a.x + a.width - touch_tolerance > b.x &&
           a.y < b.y + b.height - touch_tolerance && a.y + a.height - touch_tolerance > b.y;
}

std::vector<Portal> portals(const std::vector<Display> &first, const std::vector<Display> &second,
                            Offset offset) {
    std::vector<Portal> found;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const Display &a = first[i];
        for (std::size_t j = 0; j < second.size(); ++j) {
            Display b = second[j];
            b.x += offset.x;
            b.y += offset.y;
            const double top = std::max(a.y, b.y);
            const double bottom = std::min(a.y + a.height, b.y + b.height);
            const double left = std::max(a.x, b.x);
            const double right = std::min(a.x + a.width, b.x + b.width);
            const bool shares_y = bottom - top >= min_portal_length;
            const bool shares_x = right - left >= min_portal_length;
            if (shares_y && std::fabs(a.x + a.width - b.x) <= touch_tolerance)
                found.push_back({i, j, a.x + a.width, top, bottom, Side::right});
            if (shares_y && std::fabs(a.x - (b.x + b.width)) <= touch_tolerance)
                found.push_back({i, j, a.x, top, bottom, Side::left});
            if (shares_x && std::fabs(a.y + a.height - b.y) <= touch_tolerance)
                found.push_back({i, j, a.y + a.height, left, right, Side::bottom});
            if (shares_x && std::fabs(a.y - (b.y + b.height)) <= touch_tolerance)
                found.push_back({i, j, a.y, left, right, Side::top});
        }
    }
    return found;
}

std::vector<PeerPortal> PeerPortal::between(const std::vector<Display> &local,
                                            const std::vector<Display> &peer, const Offset &offset,
                                            const std::string &peer_id) {
    std::vector<PeerPortal> out;
    for (const Portal &p : portals(local, peer, offset))
        out.push_back({peer_id, p.side, p.line, p.from, p.to, offset, peer[p.peer_display]});
    return out;
}

Point PeerPortal::peer_entry(Point local_point) const {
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

}  // namespace arrangement
