#include "arrangement/editor.h"

#include <algorithm>
#include <cmath>

namespace arrangement {

std::optional<Dragging> Press::move(Point location) {
    const Point translation{location.x - start.x, location.y - start.y};
    if (!started && std::hypot(translation.x, translation.y) >= min_drag_distance) started = true;
    if (!started) return std::nullopt;
    return Dragging{id, location, translation};
}

EditorLayout EditorLayout::of(double width, double height, std::vector<Display> local,
                              std::vector<ArrangedDevice> devices) {
    EditorLayout e;
    e.local = std::move(local);
    e.devices = std::move(devices);
    e.canvas = {0, 0, width, height - tray_height};
    e.strip = {0, e.canvas.max_y(), width, tray_height};
    e.fitting = {e.canvas.x + fitting_inset_x, e.canvas.y + fitting_inset_y,
                 e.canvas.width - 2 * fitting_inset_x, e.canvas.height - 2 * fitting_inset_y};
    e.mapping = CanvasScale::fit(e.local, e.devices, e.fitting);
    return e;
}

const ArrangedDevice *EditorLayout::device(const std::string &id) const {
    for (const auto &d : devices)
        if (d.id == id) return &d;
    return nullptr;
}

std::vector<const ArrangedDevice *> EditorLayout::unplaced() const {
    std::vector<const ArrangedDevice *> out;
    for (const auto &d : devices)
        if (!d.offset) out.push_back(&d);
    return out;
}

std::vector<Rect> EditorLayout::local_tiles() const {
    std::vector<Rect> out;
    for (const auto &d : local) out.push_back(mapping.map(Rect{d.x, d.y, d.width, d.height}));
    return out;
}

Tile EditorLayout::placed_tile(const ArrangedDevice &device, const std::optional<Dragging> &dragging) const {
    const Rect box = device_box(device);
    const Offset offset = device.offset.value_or(Offset{});
    Point centre = mapping.map(box.moved(offset.x, offset.y)).centre();
    if (dragging && dragging->id == device.id) {
        centre.x += dragging->translation.x;
        centre.y += dragging->translation.y;
    }
    return tile_of(device, mapping.scale).centred_at(centre);
}

std::optional<Tile> EditorLayout::floating_tile(const std::optional<Dragging> &dragging) const {
    if (!dragging) return std::nullopt;
    const ArrangedDevice *d = device(dragging->id);
    if (d == nullptr || d->offset) return std::nullopt;
    return tile_of(*d, mapping.scale).centred_at(dragging->location);
}

std::optional<std::string> EditorLayout::tile_at(Point p) const {
    std::optional<std::string> hit;
    for (const auto &d : devices)
        if (d.offset && placed_tile(d, std::nullopt).frame.contains(p)) hit = d.id;
    return hit;
}

TrayRow EditorLayout::tray_row(const std::vector<double> &chip_widths, double chip_height) const {
    TrayRow row;
    double x = strip.x + tray_padding;
    const double y = strip.y + (strip.height - chip_height) / 2;
    for (double w : chip_widths) {
        row.chips.push_back({x, y, w, chip_height});
        x += w + tray_spacing;
    }
    row.hint_x = x;
    return row;
}

std::optional<std::string> EditorLayout::chip_at(Point p, const TrayRow &row) const {
    const auto chips = unplaced();
    for (std::size_t i = 0; i < chips.size() && i < row.chips.size(); ++i)
        if (row.chips[i].contains(p)) return chips[i]->id;
    return std::nullopt;
}

bool EditorLayout::over_tray(const std::optional<Dragging> &dragging) const {
    if (!dragging || !in_strip(dragging->location)) return false;
    const ArrangedDevice *d = device(dragging->id);
    return d != nullptr && d->offset.has_value();
}

TrayHint EditorLayout::tray_hint(const std::optional<Dragging> &dragging) const {
    if (over_tray(dragging)) return TrayHint::release_to_unplace;
    return unplaced().empty() ? TrayHint::drag_here : TrayHint::none;
}

std::optional<PlaceRequest> EditorLayout::drop(const Dragging &dragging) const {
    const ArrangedDevice *d = device(dragging.id);
    if (d == nullptr) return std::nullopt;
    const bool inside = in_canvas(dragging.location);
    const double s = mapping.scale;
    // Without a scale no point of the canvas stands for a display position.
    const bool scaled = std::isfinite(s) && s > 0;
    if (d->offset) {
        if (!inside) return PlaceRequest{d->id, std::nullopt};
        if (!scaled) return std::nullopt;
        return PlaceRequest{d->id, Offset{d->offset->x + dragging.translation.x / s,
                                          d->offset->y + dragging.translation.y / s}};
    }
    if (!inside || !scaled) return std::nullopt;
    const Point g = mapping.unmap(dragging.location);
    const Rect b = device_box(*d);
    return PlaceRequest{d->id, Offset{g.x - b.width * 0.5 - b.x, g.y - b.height * 0.5 - b.y}};
}

std::optional<PlaceRequest> EditorLayout::beside(const std::string &id, Side side) const {
    const ArrangedDevice *d = device(id);
    if (d == nullptr) return std::nullopt;
    const Rect home = box_of(local);
    const Rect b = device_box(*d);
    const Point centre = home.centre();
    const double centred_x = centre.x - b.width / 2 - b.x, centred_y = centre.y - b.height / 2 - b.y;
    switch (side) {
    case Side::left: return PlaceRequest{id, Offset{home.x - b.width - b.x, centred_y}};
    case Side::right: return PlaceRequest{id, Offset{home.max_x() - b.x, centred_y}};
    case Side::top: return PlaceRequest{id, Offset{centred_x, home.y - b.height - b.y}};
    case Side::bottom: return PlaceRequest{id, Offset{centred_x, home.max_y() - b.y}};
    }
    return std::nullopt;
}

std::optional<PlaceRequest> EditorLayout::nudge(const std::string &id, Point step) const {
    const ArrangedDevice *d = device(id);
    const double s = mapping.scale;
    if (d == nullptr || !d->offset || !std::isfinite(s) || s <= 0) return std::nullopt;
    return PlaceRequest{id, Offset{d->offset->x + step.x / s, d->offset->y + step.y / s}};
}

}  // namespace arrangement
