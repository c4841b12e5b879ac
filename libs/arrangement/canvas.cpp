#include "arrangement/canvas.h"

#include <algorithm>

namespace arrangement {

Rect device_box(const ArrangedDevice &device) { return box_of(device.displays); }

CanvasScale CanvasScale::fit(const std::vector<Display> &local, const std::vector<ArrangedDevice> &devices,
                             const Rect &rect) {
    const Rect home = box_of(local);
    double pad_w = pad_width, pad_h = pad_height;
    Rect box = home;
    for (const auto &device : devices) {
        const Rect own = device_box(device);
        pad_w = std::max(pad_w, own.width);
        pad_h = std::max(pad_h, own.height);
        if (device.offset) box = united(box, own.moved(device.offset->x, device.offset->y));
    }
    box = united(box, Rect{home.x - pad_w, home.y - pad_h, home.width + 2 * pad_w, home.height + 2 * pad_h});

    // A rectangle with no room left (an editor narrower than its insets) shows nothing.
    const double width = std::max(0.0, rect.width), height = std::max(0.0, rect.height);
    CanvasScale c;
    c.box = box;
    c.scale = std::min(width / box.width, height / box.height);
    c.origin = {rect.x + width / 2 - box.width * c.scale / 2, rect.y + height / 2 - box.height * c.scale / 2};
    return c;
}

}  // namespace arrangement
