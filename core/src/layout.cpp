#include "layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace layout {

namespace {

// Edges closer than this touch; overlaps up to this are forgiven.
constexpr double touch_tolerance = 0.5;
// A shared edge segment shorter than this carries no pointer.
constexpr double min_portal_length = 1;
// Snapping keeps at least this much edge shared (or the whole shorter edge).
constexpr double min_shared_edge = 64;
// An aligned position this close to the wanted one is preferred over it.
constexpr double align_reach = 24;
// Score credit per point of shared edge, so longer contact wins near-ties.
constexpr double portal_credit = 0.05;
// How far inside a display the pointer lands after crossing an edge.
constexpr double edge_inset = 2;

constexpr Side all_sides[] = {Side::Left, Side::Right, Side::Top, Side::Bottom};

// Never undefined, even when hi < lo (then lo wins).
double clamp_to(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

bool is_finite(Offset offset) { return std::isfinite(offset.x) && std::isfinite(offset.y); }

Point clamp_into(Point p, const Display &d) {
    return {clamp_to(p.x, d.x, d.x + d.width - 1), clamp_to(p.y, d.y, d.y + d.height - 1)};
}

bool holds(const Display &d, Point p) {
    return d.x <= p.x && p.x < d.x + d.width && d.y <= p.y && p.y < d.y + d.height;
}

bool any_holds(const std::vector<Display> &displays, Point p) {
    return std::any_of(displays.begin(), displays.end(), [&](const Display &d) { return holds(d, p); });
}

std::vector<Display> flatten(const DisplaySets &sets) {
    std::vector<Display> all;
    for (const auto &set : sets) all.insert(all.end(), set.begin(), set.end());
    return all;
}

bool touches(const std::vector<Display> &a, const std::vector<Display> &b) {
    return !portals(a, b, Offset{}).empty();
}

// A moved peer set is valid when it overlaps no blocker and shares an edge with an anchor.
bool valid_against(const std::vector<Display> &anchor_set, const std::vector<Display> &blockers,
                   const std::vector<Display> &moved) {
    if (anchor_set.empty() || moved.empty()) return false;
    for (const auto &q : moved)
        for (const auto &b : blockers)
            if (overlaps(q, b)) return false;
    return touches(anchor_set, moved);
}

// Of start-to-start, end-to-end and centred, the nearest within reach of w; else w.
double align(double w, double s, double e, double p) {
    const double starts[] = {s, s + e - p, s + (e - p) / 2};
    std::optional<double> pick;
    double pick_distance = 0;
    for (double a : starts) {
        const double d = std::fabs(a - w);
        if (d <= align_reach && (!pick || d < pick_distance)) {
            pick = a;
            pick_distance = d;
        }
    }
    return pick.value_or(w);
}

// Candidates are generated against `anchor_set`, which also supplies the portals that
// make a position valid; `blockers` are the displays the peer must not overlap.
std::optional<Offset> snap_against(const std::vector<Display> &anchor_set,
                                   const std::vector<Display> &blockers, const std::vector<Display> &peer,
                                   Offset wanted) {
    // A non-finite wanted offset has no meaningful distance to any candidate.
    if (anchor_set.empty() || peer.empty() || !is_finite(wanted)) return std::nullopt;

    std::optional<Offset> best;
    double best_score = 0;
    auto consider = [&](Offset candidate) {
        const auto moved = placed(peer, candidate);
        if (!valid_against(anchor_set, blockers, moved)) return;
        double shared = 0;
        for (const auto &portal : portals(anchor_set, moved, Offset{})) shared += portal.to - portal.from;
        const double score =
            std::hypot(candidate.x - wanted.x, candidate.y - wanted.y) - portal_credit * shared;
        if (!best || score < best_score) {
            best = candidate;
            best_score = score;
        }
    };

    for (const auto &l : anchor_set) {
        for (const auto &p : peer) {
            for (Side side : all_sides) {
                // Left and right slide the peer along y, top and bottom along x.
                const bool along_y = side == Side::Left || side == Side::Right;
                double fixed = 0;
                switch (side) {
                case Side::Left: fixed = l.x - p.width; break;
                case Side::Right: fixed = l.x + l.width; break;
                case Side::Top: fixed = l.y - p.height; break;
                case Side::Bottom: fixed = l.y + l.height; break;
                }
                const double s = along_y ? l.y : l.x;
                const double e = along_y ? l.height : l.width;
                const double len = along_y ? p.height : p.width;
                const double p_start = along_y ? p.y : p.x;
                const double m = std::min({len, min_shared_edge, e});
                const double lo = s - len + m;
                const double hi = s + e - m;

                // The offset that puts p's fixed edge at `fixed` and its start at `start`.
                auto offset_for = [&](double start) {
                    return along_y ? Offset{fixed - p.x, start - p.y} : Offset{start - p.x, fixed - p.y};
                };

                const double w = clamp_to(p_start + (along_y ? wanted.y : wanted.x), lo, hi);
                const Offset candidate = offset_for(align(w, s, e, len));
                consider(candidate);

                // Slide past whatever the candidate runs into, keeping the contact with l.
                const auto moved = placed(peer, candidate);
                for (std::size_t j = 0; j < moved.size(); ++j) {
                    const Display &q = moved[j];
                    const double q_len = along_y ? q.height : q.width;
                    const double q_own = along_y ? peer[j].y : peer[j].x;
                    for (const auto &b : blockers) {
                        if (!overlaps(q, b)) continue;
                        const double b_start = along_y ? b.y : b.x;
                        const double b_len = along_y ? b.height : b.width;
                        for (double q_start : {b_start - q_len, b_start + b_len}) {
                            const double start = p_start + (q_start - q_own);
                            if (start >= lo && start <= hi) consider(offset_for(start));
                        }
                    }
                }
            }
        }
    }
    return best;
}

}  // namespace

const char *side_name(Side side) {
    switch (side) {
    case Side::Left: return "left";
    case Side::Right: return "right";
    case Side::Top: return "top";
    case Side::Bottom: return "bottom";
    }
    return "left";
}

Status validate_display(const Display &d) {
    for (double v : {d.x, d.y, d.width, d.height, d.scale})
        if (!std::isfinite(v)) return fail("display geometry must be finite");
    if (!(d.width >= 16 && d.height >= 16 && d.scale > 0))
        return fail("display must have a positive size and scale");
    if (std::fabs(d.x) > max_magnitude || std::fabs(d.y) > max_magnitude || d.width > max_magnitude ||
        d.height > max_magnitude || d.scale > max_magnitude)
        return fail("display geometry is out of range");
    return {};
}

Status validate_displays(const std::vector<Display> &displays) {
    if (displays.size() > max_displays) return fail("too many displays");
    for (const auto &d : displays) {
        if (auto status = validate_display(d); !status) return status;
    }
    return {};
}

std::vector<Display> peer_or_default(const std::vector<Display> &displays) {
    if (displays.empty()) return {default_display()};
    return displays;
}

std::optional<Rect> bounds(const std::vector<Display> &displays) {
    if (displays.empty()) return std::nullopt;
    Rect r{displays[0].x, displays[0].y, displays[0].x + displays[0].width,
           displays[0].y + displays[0].height};
    for (const auto &d : displays) {
        r.min_x = std::min(r.min_x, d.x);
        r.min_y = std::min(r.min_y, d.y);
        r.max_x = std::max(r.max_x, d.x + d.width);
        r.max_y = std::max(r.max_y, d.y + d.height);
    }
    return r;
}

std::vector<Display> placed(const std::vector<Display> &displays, Offset offset) {
    std::vector<Display> moved = displays;
    for (auto &d : moved) {
        d.x += offset.x;
        d.y += offset.y;
    }
    return moved;
}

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
                found.push_back({i, j, a.x + a.width, top, bottom, Side::Right});
            if (shares_y && std::fabs(a.x - (b.x + b.width)) <= touch_tolerance)
                found.push_back({i, j, a.x, top, bottom, Side::Left});
            if (shares_x && std::fabs(a.y + a.height - b.y) <= touch_tolerance)
                found.push_back({i, j, a.y + a.height, left, right, Side::Bottom});
            if (shares_x && std::fabs(a.y - (b.y + b.height)) <= touch_tolerance)
                found.push_back({i, j, a.y, left, right, Side::Top});
        }
    }
    return found;
}

std::vector<bool> connected(const std::vector<Display> &local, const DisplaySets &others) {
    std::vector<bool> flags(others.size(), false);
    for (std::size_t i = 0; i < others.size(); ++i) flags[i] = touches(local, others[i]);
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < others.size(); ++i) {
            if (flags[i]) continue;
            for (std::size_t j = 0; j < others.size(); ++j) {
                if (flags[j] && touches(others[j], others[i])) {
                    flags[i] = true;
                    changed = true;
                    break;
                }
            }
        }
    }
    return flags;
}

std::vector<Display> anchors(const std::vector<Display> &local, const DisplaySets &others) {
    std::vector<Display> all = local;
    const auto flags = connected(local, others);
    for (std::size_t i = 0; i < others.size(); ++i)
        if (flags[i]) all.insert(all.end(), others[i].begin(), others[i].end());
    return all;
}

bool is_valid_placement(const std::vector<Display> &local, const std::vector<Display> &peer,
                        const std::vector<Display> &obstacles, Offset offset) {
    std::vector<Display> blockers = local;
    blockers.insert(blockers.end(), obstacles.begin(), obstacles.end());
    return valid_against(local, blockers, placed(peer, offset));
}

bool is_valid_in_arrangement(const std::vector<Display> &local, const std::vector<Display> &peer,
                             const DisplaySets &others, Offset offset) {
    if (local.empty()) return false;
    std::vector<Display> blockers = local;
    const auto rest = flatten(others);
    blockers.insert(blockers.end(), rest.begin(), rest.end());
    return valid_against(anchors(local, others), blockers, placed(peer, offset));
}

std::optional<Offset> beside(const std::vector<Display> &local, const std::vector<Display> &peer, Side side) {
    const auto box = bounds(peer);
    if (local.empty() || !box) return std::nullopt;
    const double pw = box->max_x - box->min_x;
    const double ph = box->max_y - box->min_y;

    // The outermost display on that side; the last one wins a tie.
    const Display *d = &local[0];
    for (const auto &k : local) {
        bool further = false;
        switch (side) {
        case Side::Left: further = k.x <= d->x; break;
        case Side::Right: further = k.x + k.width >= d->x + d->width; break;
        case Side::Top: further = k.y <= d->y; break;
        case Side::Bottom: further = k.y + k.height >= d->y + d->height; break;
        }
        if (further) d = &k;
    }

    double left = 0;
    double top = 0;
    switch (side) {
    case Side::Left:
    case Side::Right:
        left = side == Side::Left ? d->x - pw : d->x + d->width;
        top = d->y + (d->height - ph) / 2;
        break;
    case Side::Top:
    case Side::Bottom:
        top = side == Side::Top ? d->y - ph : d->y + d->height;
        left = d->x + (d->width - pw) / 2;
        break;
    }
    return Offset{left - box->min_x, top - box->min_y};
}

std::optional<Offset> snap(const std::vector<Display> &local, const std::vector<Display> &peer,
                           const std::vector<Display> &obstacles, Offset wanted) {
    std::vector<Display> blockers = local;
    blockers.insert(blockers.end(), obstacles.begin(), obstacles.end());
    return snap_against(local, blockers, peer, wanted);
}

std::optional<Offset> snap_in_arrangement(const std::vector<Display> &local, const std::vector<Display> &peer,
                                          const DisplaySets &others, Offset wanted) {
    if (local.empty()) return std::nullopt;
    std::vector<Display> blockers = local;
    const auto rest = flatten(others);
    blockers.insert(blockers.end(), rest.begin(), rest.end());
    return snap_against(anchors(local, others), blockers, peer, wanted);
}

std::optional<Offset> place_beside(const std::vector<Display> &local, const std::vector<Display> &peer,
                                   Side side, const std::vector<Display> &obstacles) {
    const auto start = beside(local, peer, side);
    if (!start) return std::nullopt;
    return snap(local, peer, obstacles, *start);
}

std::optional<Offset> place_beside_in_arrangement(const std::vector<Display> &local,
                                                  const std::vector<Display> &peer, Side side,
                                                  const DisplaySets &others) {
    const auto start = beside(local, peer, side);
    if (!start) return std::nullopt;
    return snap_in_arrangement(local, peer, others, *start);
}

RemotePointer RemotePointer::enter(std::vector<Display> displays, std::vector<Portal> portals, Portal entry,
                                   Offset offset, Point at) {
    RemotePointer r{peer_or_default(displays), std::move(portals), {}, entry, offset, {}};
    const Display &d =
        entry.peer_display < r.displays.size() ? r.displays[entry.peer_display] : r.displays[0];
    Point p = clamp_into({at.x - offset.x, at.y - offset.y}, d);
    // Step off the crossed edge so the next small movement does not cross straight back.
    switch (entry.side) {
    case Side::Right: p.x += edge_inset; break;
    case Side::Left: p.x -= edge_inset; break;
    case Side::Top: p.y -= edge_inset; break;
    case Side::Bottom: p.y += edge_inset; break;
    }
    r.position = clamp_into(p, d);
    return r;
}

RemotePointer RemotePointer::enter_at(std::vector<Display> displays, std::vector<Portal> portals,
                                      Portal entry, Offset offset, Point at) {
    RemotePointer r{peer_or_default(displays), std::move(portals), {}, entry, offset, {}};
    const Point p{at.x - offset.x, at.y - offset.y};
    std::optional<double> nearest;
    for (const auto &d : r.displays) {
        const Point c = clamp_into(p, d);
        const double distance = std::hypot(c.x - p.x, c.y - p.y);
        if (!nearest || distance < *nearest) {
            nearest = distance;
            r.position = c;
        }
    }
    return r;
}

RemotePointer RemotePointer::with_neighbors(std::vector<Neighbor> list) const {
    RemotePointer r = *this;
    r.neighbors = std::move(list);
    return r;
}

PointerStep RemotePointer::step(double dx, double dy) {
    const Point next{position.x + dx, position.y + dy};
    if (any_holds(displays, next)) {
        position = next;
        return {};
    }

    const Point a{next.x + offset.x, next.y + offset.y};
    for (const auto &portal : portals) {
        const bool along_x = portal.from <= a.y && a.y < portal.to;
        const bool along_y = portal.from <= a.x && a.x < portal.to;
        switch (portal.side) {
        case Side::Right:
            if (a.x < portal.line && along_x)
                return {PointerStep::Kind::Exits, {portal.line - edge_inset, a.y}, {}};
            break;
        case Side::Left:
            if (a.x >= portal.line && along_x)
                return {PointerStep::Kind::Exits, {portal.line + edge_inset, a.y}, {}};
            break;
        case Side::Top:
            if (a.y >= portal.line && along_y)
                return {PointerStep::Kind::Exits, {a.x, portal.line + edge_inset}, {}};
            break;
        case Side::Bottom:
            if (a.y < portal.line && along_y)
                return {PointerStep::Kind::Exits, {a.x, portal.line - edge_inset}, {}};
            break;
        }
    }

    PointerStep result;
    for (const auto &n : neighbors) {
        if (any_holds(n.displays, a)) {
            result = {PointerStep::Kind::ToNeighbor, a, n.peer_id};
            break;
        }
    }
    // Keep the pointer on the display it was on; a hand-built pointer may lack displays.
    Display home = displays.empty() ? default_display() : displays[0];
    for (const auto &d : displays) {
        if (holds(d, position)) {
            home = d;
            break;
        }
    }
    position = clamp_into(next, home);
    return result;
}

std::optional<Point> RemotePointer::move_by(double dx, double dy) {
    const PointerStep result = step(dx, dy);
    if (result.kind == PointerStep::Kind::Exits) return result.point;
    return std::nullopt;
}

}  // namespace layout
