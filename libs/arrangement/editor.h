// The arrangement editor's geometry: where the canvas, the tray and every tile lie for an
// editor of a given size, which tile or chip a point hits, and what a finished drag asks
// the model to do. Coordinates are the editor's own points, (0, 0) at its top-left.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arrangement/arranged_device.h"
#include "arrangement/canvas.h"
#include "arrangement/geometry.h"
#include "arrangement/tiles.h"

namespace arrangement {

inline constexpr double editor_height = 260;
// The tray strip along the bottom edge, under the canvas.
inline constexpr double tray_height = 40;
// The canvas fits the arrangement into itself less these insets on each side.
inline constexpr double fitting_inset_x = 16;
inline constexpr double fitting_inset_y = 14;
// A press becomes a drag only once the pointer is this far from where it went down.
inline constexpr double min_drag_distance = 10;
// The tray's row of chips: padding at both ends, spacing between chips and the hint.
inline constexpr double tray_padding = 10;
inline constexpr double tray_spacing = 8;

// A drag in progress.
struct Dragging {
    std::string id;     // the dragged device
    Point location;     // the pointer
    Point translation;  // the pointer's movement since the press
    bool operator==(const Dragging &) const = default;
};

// One press on a tile or a chip, until its release.
struct Press {
    std::string id;
    Point start;
    bool started = false;  // the pointer has gone min_drag_distance away

    // The drag to show now; none until the pointer has gone far enough. Once started, a
    // drag stays started even when the pointer comes back.
    std::optional<Dragging> move(Point location);
    // The drag as it ends; none when it never started (then nothing happens).
    std::optional<Dragging> release(Point location) { return move(location); }
};

// What a finished drag asks of the model's `place`.
struct PlaceRequest {
    std::string id;
    std::optional<Offset> offset;  // none: unplace
    bool operator==(const PlaceRequest &) const = default;
};

// The tray's hint after its chips.
enum class TrayHint {
    none,                // unplaced devices are there and nothing is dragged over the tray
    release_to_unplace,  // a placed tile is over the tray
    drag_here,           // no unplaced device: the tray invites unplacing
};

// The tray's row: one rectangle per chip, in the order of the unplaced devices, and the
// x where the hint text starts.
struct TrayRow {
    std::vector<Rect> chips;
    double hint_x = 0;
};

struct EditorLayout {
    std::vector<Display> local;
    std::vector<ArrangedDevice> devices;  // placed or not, in the order drawn
    Rect canvas;                          // (0, 0, width, height - tray_height)
    Rect strip;                           // (0, canvas bottom, width, tray_height)
    Rect fitting;                         // the canvas less the fitting insets
    CanvasScale mapping;

    // An editor `width` wide and `height` high (normally editor_height).
    static EditorLayout of(double width, double height, std::vector<Display> local,
                           std::vector<ArrangedDevice> devices);

    bool in_canvas(Point p) const { return canvas.contains(p); }
    bool in_strip(Point p) const { return strip.contains(p); }

    const ArrangedDevice *device(const std::string &id) const;
    // The devices without an offset, in order: the tray's chips.
    std::vector<const ArrangedDevice *> unplaced() const;

    // One rectangle per local display, in order. Only a display at exactly (0, 0), the
    // main one, carries this device's label.
    std::vector<Rect> local_tiles() const;
    static bool is_main(const Display &d) { return d.x == 0 && d.y == 0; }

    // A placed device's tile, following the pointer while it is the one dragged.
    Tile placed_tile(const ArrangedDevice &device, const std::optional<Dragging> &dragging) const;
    // While a chip is dragged: its device's tile centred under the pointer.
    std::optional<Tile> floating_tile(const std::optional<Dragging> &dragging) const;

    // The placed tile a press at `p` takes: the topmost, that is the last in order.
    std::optional<std::string> tile_at(Point p) const;
    // The chips of a tray whose chips have these widths and one height (the views
    // measure their texts), left to right after the padding, centred in the strip.
    TrayRow tray_row(const std::vector<double> &chip_widths, double chip_height) const;
    // The unplaced device whose chip holds `p`, with the chips laid out as `row`.
    std::optional<std::string> chip_at(Point p, const TrayRow &row) const;

    // A placed tile is dragged over the tray.
    bool over_tray(const std::optional<Dragging> &dragging) const;
    TrayHint tray_hint(const std::optional<Dragging> &dragging) const;

    // The end of a drag. A placed tile dropped inside the canvas moves by the
    // translation at the current scale, dropped anywhere else it is unplaced; a chip
    // dropped inside the canvas places its device's box centred under the pointer,
    // dropped anywhere else asks nothing. Offsets are not rounded, snapped or clamped;
    // none when the canvas has no scale or the device is gone.
    std::optional<PlaceRequest> drop(const Dragging &dragging) const;

    // Placing by keyboard. `beside`: the device put against this device's displays (the
    // default display's rectangle without any) on `side`, its box centred along that
    // side. `nudge`: a placed device moved as by a drag of `step` canvas points. Like a
    // drop, the model fits the offset; none when the device is gone (or, for a nudge,
    // not placed or the canvas has no scale).
    std::optional<PlaceRequest> beside(const std::string &id, Side side) const;
    std::optional<PlaceRequest> nudge(const std::string &id, Point step) const;
};

}  // namespace arrangement
