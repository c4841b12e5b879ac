// The values of the display arrangement and the rules every device applies to them.
//
// Coordinates are points in a device's global display space, as f64: origin at the
// top-left of its main display, x growing to the right, y growing downward. A display
// covers [x, x + width) by [y, y + height); clamps into it use its last point inside,
// x + width - 1 and y + height - 1. A peer's displays are kept in the peer's own space;
// its placement offset moves them into the local space.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arrangement {

// Coordinates, sizes and placement offsets stay below this magnitude.
inline constexpr double max_magnitude = 10'000'000;
inline constexpr std::size_t max_displays = 16;

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point &) const = default;
};

// Where a peer's origin sits in the local space.
struct Offset {
    double x = 0;
    double y = 0;
    bool operator==(const Offset &) const = default;
};

struct Display {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1.0;  // validated and carried, never used by the geometry
    bool operator==(const Display &) const = default;
};

// A rectangle by origin and size, as the views draw them.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect &) const = default;

    double max_x() const { return x + width; }
    double max_y() const { return y + height; }
    Point centre() const { return {x + width / 2, y + height / 2}; }
    // Half-open like a display: the right and bottom edges are outside.
    bool contains(Point p) const { return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height; }
    // The same size moved by (dx, dy).
    Rect moved(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
};

// The smallest rectangle holding both.
Rect united(const Rect &a, const Rect &b);

// As a portal's side, the edge of the local display at which the peer's display lies;
// as a direction, where to look.
enum class Side : unsigned char { left = 0, right = 1, top = 2, bottom = 3 };

// "left", "right", "top", "bottom".
const char *side_name(Side side);
// Exactly one of those four texts; anything else is no side.
std::optional<Side> side_from_name(std::string_view name);

// Stands in for a device that has announced no displays.
constexpr Display default_display() { return Display{0, 0, 1440, 900, 1.0}; }

// A rule's verdict: met, or the reason why not.
class [[nodiscard]] Check {
public:
    Check() = default;
    static Check failed(std::string reason) {
        Check c;
        c.reason_ = std::move(reason);
        return c;
    }
    bool ok() const { return !reason_; }
    explicit operator bool() const { return ok(); }
    // The reason; empty when the rule is met.
    const std::string &error() const {
        static const std::string none;
        return reason_ ? *reason_ : none;
    }

private:
    std::optional<std::string> reason_;
};

// Finite, at least 16 by 16 with a positive scale, and within max_magnitude; the first
// rule broken names the reason.
Check validate_display(const Display &display);
// At most 16 displays, each valid; an empty list is valid.
Check validate_displays(const std::vector<Display> &displays);

// A placement offset coordinate that every device can take.
inline bool offset_in_range(double v) { return std::isfinite(v) && std::fabs(v) < max_magnitude; }

// The list itself, or only the default display when it is empty.
std::vector<Display> peer_or_default(const std::vector<Display> &displays);

// The smallest rectangle holding every display; none for an empty list.
std::optional<Rect> bounds(const std::vector<Display> &displays);
// The centre of that rectangle, halfway between its extremes; none for an empty list.
std::optional<Point> centre_of(const std::vector<Display> &displays);
// The smallest rectangle holding every display, the default display standing in for an
// empty list (as a device without displays stands).
Rect box_of(const std::vector<Display> &displays);

// A copy with the offset added to every x and y.
std::vector<Display> placed(const std::vector<Display> &displays, Offset offset);

// Whether the display covers the point (its right and bottom edges excluded).
inline bool contains(const Display &d, Point p) {
    return d.x <= p.x && p.x < d.x + d.width && d.y <= p.y && p.y < d.y + d.height;
}

// The point clamped into the display, up to its last point inside. Never undefined, even
// for a display narrower than a point (its origin wins).
inline Point clamp_into(const Display &d, Point p) {
    return {std::max(d.x, std::min(d.x + d.width - 1, p.x)),
            std::max(d.y, std::min(d.y + d.height - 1, p.y))};
}

// The point of `rects` nearest to `p`, the earlier rectangle winning a tie; `p` itself
// when there is none. A rectangle narrower than a point holds no point and is passed over.
// Any rectangle type with x, y, width and height serves.
template <class P, class Rects>
P nearest_point_on(const Rects &rects, P p) {
    std::optional<P> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const auto &r : rects) {
        if (r.width < 1 || r.height < 1) continue;
        const P q{std::clamp(p.x, r.x, r.x + r.width - 1), std::clamp(p.y, r.y, r.y + r.height - 1)};
        const double distance = std::hypot(q.x - p.x, q.y - p.y);
        // A point so far out that every distance overflows still lands on a rectangle.
        if (!best || distance < best_distance) {
            best_distance = distance;
            best = q;
        }
    }
    return best.value_or(p);
}

}  // namespace arrangement
