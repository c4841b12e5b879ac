// A device drawn to scale: the tile the editor shows for it and each display inside.
#pragma once

#include <vector>

#include "arrangement/arranged_device.h"
#include "arrangement/geometry.h"

namespace arrangement {

struct Tile {
    Rect frame;                  // the device box times the scale
    std::vector<Rect> displays;  // one per display, in order, in the same coordinates as frame

    Tile moved(double dx, double dy) const;
    Tile centred_at(Point centre) const;
    bool operator==(const Tile &) const = default;
};

// The tile of some displays at `scale`, its top-left corner at (0, 0).
Tile tile_of(const std::vector<Display> &displays, double scale);
// A device's tile; a device without displays stands as the default display.
Tile tile_of(const ArrangedDevice &device, double scale);

}  // namespace arrangement
