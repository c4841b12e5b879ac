#include "arrangement/placement.h"

#include <algorithm>
#include <cmath>

#include "arrangement/edges.h"

namespace arrangement {

namespace {

// Snapping keeps at least this much edge shared (or the whole shorter edge).
constexpr double min_shared_edge = 64;
// An aligned position this close to the wanted one is preferred over it.
constexpr double align_reach = 24;
// Score credit per point of shared edge, so longer contact wins near-ties.
constexpr double portal_credit = 0.05;

constexpr Side all_sides[] = {Side::left, Side::right, Side::top, Side::bottom};

// Never undefined, even when hi < lo (then lo wins).
double clamp_to(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

bool is_finite(Offset offset) { return std::isfinite(offset.x) && std::isfinite(offset.y); }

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
                const bool along_y = side == Side::left || side == Side::right;
                double fixed = 0;
                switch (side) {
                case Side::left: fixed = l.x - p.width; break;
                case Side::right: fixed = l.x + l.width; break;
                case Side::top: fixed = l.y - p.height; break;
                case Side::bottom: fixed = l.y + l.height; break;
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
    const double pw = box->width;
    const double ph = box->height;

    // The outermost display on that side; the last one wins a tie.
    const Display *d = &local[0];
    for (const auto &k : local) {
        bool further = false;
        switch (side) {
        case Side::left: further = k.x <= d->x; break;
        case Side::right: further = k.x + k.width >= d->x + d->width; break;
        case Side::top: further = k.y <= d->y; break;
        case Side::bottom: further = k.y + k.height >= d->y + d->height; break;
        }
        if (further) d = &k;
    }

    double left = 0;
    double top = 0;
    switch (side) {
    case Side::left:
    case Side::right:
        left = side == Side::left ? d->x - pw : d->x + d->width;
        top = d->y + (d->height - ph) / 2;
        break;
    case Side::top:
    case Side::bottom:
        top = side == Side::top ? d->y - ph : d->y + d->height;
        left = d->x + (d->width - pw) / 2;
        break;
    }
    return Offset{left - box->x, top - box->y};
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

}  // namespace arrangement
