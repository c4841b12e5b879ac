// How the arrangement editor maps display space onto its canvas: everything that is
// arranged, with room on every side of this device's displays, fitted into a rectangle.
#pragma once

#include <vector>

#include "arrangement/arranged_device.h"
#include "arrangement/geometry.h"

namespace arrangement {

// Room the canvas keeps around the local displays at least, in display points; a larger
// device widens it to its own size.
inline constexpr double pad_width = 1440;
inline constexpr double pad_height = 900;

// The union of a device's display rectangles in its own space. A device without displays
// stands as the default display, as the core places it.
Rect device_box(const ArrangedDevice &device);

struct CanvasScale {
    double scale = 1;  // canvas points per display point
    Point origin;      // where the top-left corner of `box` is drawn
    Rect box;          // the region of display space shown

    // The local displays (or the default display's rectangle when there are none),
    // grown by the pad on every side, and every placed device, centred in `rect` at the
    // largest scale that fits. Unplaced devices only widen the pad. An empty `rect`
    // gives scale 0.
    static CanvasScale fit(const std::vector<Display> &local, const std::vector<ArrangedDevice> &devices,
                           const Rect &rect);

    // Display space to canvas.
    Point map(Point p) const { return {origin.x + (p.x - box.x) * scale, origin.y + (p.y - box.y) * scale}; }
    Rect map(const Rect &r) const {
        const Point o = map(Point{r.x, r.y});
        return {o.x, o.y, r.width * scale, r.height * scale};
    }
    // Canvas to display space; meaningless at scale 0.
    Point unmap(Point p) const {
        return {(p.x - origin.x) / scale + box.x, (p.y - origin.y) / scale + box.y};
    }
};

}  // namespace arrangement
