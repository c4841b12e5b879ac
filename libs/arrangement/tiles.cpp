#include "arrangement/tiles.h"

namespace arrangement {

Tile Tile::moved(double dx, double dy) const {
    Tile t = *this;
    t.frame = frame.moved(dx, dy);
    for (auto &r : t.displays) r = r.moved(dx, dy);
    return t;
}

Tile Tile::centred_at(Point centre) const {
    const Point now = frame.centre();
    return moved(centre.x - now.x, centre.y - now.y);
}

Tile tile_of(const std::vector<Display> &displays, double scale) {
    Tile t;
    const auto box = bounds(displays);
    if (!box) return t;
    t.frame = {0, 0, box->width * scale, box->height * scale};
    for (const auto &d : displays)
        t.displays.push_back(
            {(d.x - box->x) * scale, (d.y - box->y) * scale, d.width * scale, d.height * scale});
    return t;
}

Tile tile_of(const ArrangedDevice &device, double scale) {
    return tile_of(peer_or_default(device.displays), scale);
}

}  // namespace arrangement
