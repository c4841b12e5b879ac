#include "arrangement/geometry.h"

namespace arrangement {

namespace {

// The extremes of some displays, kept as such so that a centre is exactly halfway.
struct Extent {
    double min_x, min_y, max_x, max_y;
};

std::optional<Extent> extent_of(const std::vector<Display> &displays) {
    if (displays.empty()) return std::nullopt;
    Extent e{displays[0].x, displays[0].y, displays[0].x + displays[0].width,
             displays[0].y + displays[0].height};
    for (const auto &d : displays) {
        e.min_x = std::min(e.min_x, d.x);
        e.min_y = std::min(e.min_y, d.y);
        e.max_x = std::max(e.max_x, d.x + d.width);
        e.max_y = std::max(e.max_y, d.y + d.height);
    }
    return e;
}

}  // namespace

const char *side_name(Side side) {
    switch (side) {
    case Side::left: return "left";
    case Side::right: return "right";
    case Side::top: return "top";
    case Side::bottom: return "bottom";
    }
    return "left";
}

std::optional<Side> side_from_name(std::string_view name) {
    for (Side side : {Side::left, Side::right, Side::top, Side::bottom})
        if (name == side_name(side)) return side;
    return std::nullopt;
}

Check validate_display(const Display &d) {
    for (double v : {d.x, d.y, d.width, d.height, d.scale})
        if (!std::isfinite(v)) return Check::failed("display geometry must be finite");
    if (!(d.width >= 16 && d.height >= 16 && d.scale > 0))
        return Check::failed("display must have a positive size and scale");
    if (std::fabs(d.x) > max_magnitude || std::fabs(d.y) > max_magnitude || d.width > max_magnitude ||
        d.height > max_magnitude || d.scale > max_magnitude)
        return Check::failed("display geometry is out of range");
    return {};
}

Check validate_displays(const std::vector<Display> &displays) {
    if (displays.size() > max_displays) return Check::failed("too many displays");
    for (const auto &d : displays) {
        if (auto check = validate_display(d); !check) return check;
    }
    return {};
}

std::vector<Display> peer_or_default(const std::vector<Display> &displays) {
    if (displays.empty()) return {default_display()};
    return displays;
}

std::optional<Rect> bounds(const std::vector<Display> &displays) {
    const auto e = extent_of(displays);
    if (!e) return std::nullopt;
    return Rect{e->min_x, e->min_y, e->max_x - e->min_x, e->max_y - e->min_y};
}

Rect box_of(const std::vector<Display> &displays) {
    if (const auto box = bounds(displays)) return *box;
    const Display d = default_display();
    return {d.x, d.y, d.width, d.height};
}

Rect united(const Rect &a, const Rect &b) {
    const double min_x = std::min(a.x, b.x), min_y = std::min(a.y, b.y);
    return {min_x, min_y, std::max(a.max_x(), b.max_x()) - min_x, std::max(a.max_y(), b.max_y()) - min_y};
}

std::optional<Point> centre_of(const std::vector<Display> &displays) {
    const auto e = extent_of(displays);
    if (!e) return std::nullopt;
    return Point{(e->min_x + e->max_x) * 0.5, (e->min_y + e->max_y) * 0.5};
}

std::vector<Display> placed(const std::vector<Display> &displays, Offset offset) {
    std::vector<Display> moved = displays;
    for (auto &d : moved) {
        d.x += offset.x;
        d.y += offset.y;
    }
    return moved;
}

}  // namespace arrangement
