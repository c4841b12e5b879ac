#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arrangement/editor.h"

namespace arrangement {
namespace {

constexpr double near = 1e-9;

Display d(double x, double y, double w, double h) { return {x, y, w, h, 2}; }

ArrangedDevice device(std::string id, std::vector<Display> displays, std::optional<Offset> offset = {}) {
    return {id, id + " name", std::nullopt, std::move(displays), offset, ArrangedDevice::State::connected};
}

void expect_near(const Rect &got, const Rect &want) {
    EXPECT_NEAR(got.x, want.x, near);
    EXPECT_NEAR(got.y, want.y, near);
    EXPECT_NEAR(got.width, want.width, near);
    EXPECT_NEAR(got.height, want.height, near);
}

void expect_near(Point got, Point want) {
    EXPECT_NEAR(got.x, want.x, near);
    EXPECT_NEAR(got.y, want.y, near);
}

void expect_offset(const std::optional<PlaceRequest> &got, const std::string &id, Offset want) {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->id, id);
    ASSERT_TRUE(got->offset.has_value());
    EXPECT_NEAR(got->offset->x, want.x, 1e-6);
    EXPECT_NEAR(got->offset->y, want.y, 1e-6);
}

const std::vector<Display> main_only = {d(0, 0, 1440, 900)};

// The fitting of the canvas, one row per arrangement of an editor 600 points wide.
TEST(EditorFitting, CanvasBoxScaleAndOrigin) {
    struct Case {
        const char *name;
        std::vector<Display> local;
        std::vector<ArrangedDevice> devices;
        Rect box;
        double scale;
        Point origin;
        std::vector<Rect> local_tiles;
    };
    const Case cases[] = {
        {"one local display",
         main_only,
         {},
         {-1440, -900, 4320, 2700},
         192.0 / 2700,
         {146.4, 14},
         {{248.8, 78, 102.4, 64}}},
        // An unplaced device widens the pad to its own size but is not in the box.
        {"one unplaced 1920 by 1080 device",
         main_only,
         {device("a", {d(0, 0, 1920, 1080)})},
         {-1920, -1080, 5280, 3060},
         192.0 / 3060,
         {300 - 5280 * 96.0 / 3060, 14},
         {{300 - 5280 * 96.0 / 3060 + 1920 * 192.0 / 3060, 14 + 1080 * 192.0 / 3060, 1440 * 192.0 / 3060,
           900 * 192.0 / 3060}}},
        // A placed device beyond the pad extends the box; one within it does not.
        {"placed devices",
         main_only,
         {device("a", {d(0, 0, 1440, 900)}, Offset{1440, 0}),
          device("b", {d(0, 0, 1440, 900)}, Offset{2880, 0})},
         {-1440, -900, 5760, 2700},
         192.0 / 2700,
         {95.2, 14},
         {{197.6, 78, 102.4, 64}}},
        {"two local displays",
         {d(0, 0, 1920, 1080), d(1920, 180, 1440, 900)},
         {},
         {-1440, -900, 6240, 2880},
         192.0 / 2880,
         {92, 14},
         {{188, 74, 128, 72}, {316, 86, 96, 60}}},
        // Nothing drawn for this device; the default display's rectangle is the home.
        {"no local display", {}, {}, {-1440, -900, 4320, 2700}, 192.0 / 2700, {146.4, 14}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = EditorLayout::of(600, editor_height, c.local, c.devices);
        EXPECT_EQ(e.canvas, (Rect{0, 0, 600, 220}));
        EXPECT_EQ(e.strip, (Rect{0, 220, 600, 40}));
        EXPECT_EQ(e.fitting, (Rect{16, 14, 568, 192}));
        expect_near(e.mapping.box, c.box);
        EXPECT_NEAR(e.mapping.scale, c.scale, near);
        expect_near(e.mapping.origin, c.origin);
        const auto tiles = e.local_tiles();
        ASSERT_EQ(tiles.size(), c.local_tiles.size());
        for (std::size_t i = 0; i < tiles.size(); ++i) expect_near(tiles[i], c.local_tiles[i]);
    }
}

TEST(EditorFitting, MainDisplayTileAndMapping) {
    const auto e = EditorLayout::of(600, editor_height, main_only, {});
    const Rect tile = e.local_tiles().at(0);
    EXPECT_NEAR(tile.width, 102.4, near);
    EXPECT_NEAR(tile.height, 64, near);
    expect_near(tile.centre(), {300, 110});
    // Mapping and its inverse agree.
    expect_near(e.mapping.unmap(e.mapping.map(Point{-700, 1234.5})), {-700, 1234.5});
    // Only the display at exactly (0, 0) is the labelled main one.
    EXPECT_TRUE(EditorLayout::is_main(d(0, 0, 1440, 900)));
    EXPECT_FALSE(EditorLayout::is_main(d(0, 0.5, 1440, 900)));
    EXPECT_FALSE(EditorLayout::is_main(d(-1440, 0, 1440, 900)));
}

// A device with two displays at scale 0.05: the tile and each display inside it.
TEST(EditorTiles, DisplaysToScaleInsideTheTile) {
    const auto two = device("a", {d(0, 0, 1920, 1080), d(1920, 0, 1440, 900)});
    const Tile t = tile_of(two, 0.05);
    expect_near(t.frame, {0, 0, 168, 54});
    ASSERT_EQ(t.displays.size(), 2u);
    expect_near(t.displays[0], {0, 0, 96, 54});
    expect_near(t.displays[1], {96, 0, 72, 45});

    // A set not starting at its own origin is drawn from its box's corner.
    const Tile shifted = tile_of(std::vector<Display>{d(-100, 50, 200, 100), d(100, 0, 100, 100)}, 0.5);
    expect_near(shifted.frame, {0, 0, 150, 75});
    expect_near(shifted.displays[0], {0, 25, 100, 50});
    expect_near(shifted.displays[1], {100, 0, 50, 50});

    // Centring moves the displays with the frame.
    const Tile centred = t.centred_at({300, 110});
    expect_near(centred.frame, {216, 83, 168, 54});
    expect_near(centred.displays[1], {312, 83, 72, 45});

    // A device without displays stands as the default display.
    expect_near(tile_of(device("b", {}), 0.1).frame, {0, 0, 144, 90});
}

TEST(EditorTiles, PlatformSymbols) {
    struct Case {
        std::optional<std::string> platform;
        const char *symbol;
    };
    const Case cases[] = {
        {"windows", "pc"},
        {"android", "smartphone"},
        {"macos", "laptopcomputer"},
        {"linux", "desktopcomputer"},
        {"unknown", "desktopcomputer"},
        {"Windows", "desktopcomputer"},
        {std::nullopt, "desktopcomputer"},
    };
    for (const auto &c : cases) {
        ArrangedDevice a;
        a.platform = c.platform;
        EXPECT_STREQ(a.symbol(), c.symbol) << c.platform.value_or("none");
    }
}

// The worked editor with one placed and one unplaced device.
struct EditorFixture : testing::Test {
    // "p" is placed right of the main display; "u" (1920 by 1080) is in the tray.
    EditorLayout e = EditorLayout::of(
        600, editor_height, main_only,
        {device("p", {d(0, 0, 1440, 900)}, Offset{1440, 0}), device("u", {d(0, 0, 1920, 1080)})});
    double s = 192.0 / 3060;
    Point p_centre = e.placed_tile(*e.device("p"), std::nullopt).frame.centre();
};

TEST_F(EditorFixture, DropsOfTilesAndChips) {
    struct Case {
        const char *name;
        Dragging drag;
        std::optional<PlaceRequest> want;
    };
    const Case cases[] = {
        // The worked chip drop: the device's box centred under the pointer.
        {"chip in the canvas", {"u", {400, 110}, {0, -120}}, PlaceRequest{"u", Offset{1353.75, -90}}},
        {"chip on the tray", {"u", {400, 230}, {0, 0}}, std::nullopt},
        {"chip outside the editor", {"u", {700, 110}, {300, 0}}, std::nullopt},
        // A tile moves by the translation at the current scale, unrounded.
        {"tile in the canvas",
         {"p", {p_centre.x + 10, p_centre.y - 5}, {10, -5}},
         PlaceRequest{"p", Offset{1440 + 10 / s, -5 / s}}},
        {"tile on the tray",
         {"p", {p_centre.x, 225}, {0, 225 - p_centre.y}},
         PlaceRequest{"p", std::nullopt}},
        {"tile past the right edge",
         {"p", {600, 110}, {600 - p_centre.x, 0}},
         PlaceRequest{"p", std::nullopt}},
        {"tile above the editor", {"p", {300, -1}, {0, -1 - p_centre.y}}, PlaceRequest{"p", std::nullopt}},
        {"tile left of the editor", {"p", {-0.5, 50}, {-p_centre.x, 0}}, PlaceRequest{"p", std::nullopt}},
        {"device gone meanwhile", {"gone", {300, 110}, {10, 0}}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = e.drop(c.drag);
        if (c.want && c.want->offset) {
            expect_offset(got, c.want->id, *c.want->offset);
        } else {
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST_F(EditorFixture, TilesFollowTheDragAndTheTrayHints) {
    // The placed tile is the placed box mapped; dragged, it follows the translation.
    const Tile still = e.placed_tile(*e.device("p"), std::nullopt);
    expect_near(still.frame, e.mapping.map(Rect{1440, 0, 1440, 900}));
    const Dragging moving{"p", {0, 0}, {30, -12}};
    expect_near(e.placed_tile(*e.device("p"), moving).frame, still.frame.moved(30, -12));
    // Another device's drag leaves it alone.
    EXPECT_EQ(e.placed_tile(*e.device("p"), Dragging{"u", {0, 0}, {30, -12}}), still);

    // A floating tile only for a dragged chip, centred under the pointer.
    EXPECT_FALSE(e.floating_tile(std::nullopt));
    EXPECT_FALSE(e.floating_tile(moving));
    const auto floating = e.floating_tile(Dragging{"u", {400, 110}, {0, 0}});
    ASSERT_TRUE(floating);
    expect_near(floating->frame.centre(), {400, 110});
    EXPECT_NEAR(floating->frame.width, 1920 * s, near);

    struct Case {
        const char *name;
        std::optional<Dragging> drag;
        bool over_tray;
        TrayHint hint;
    };
    const Case cases[] = {
        {"no drag, a chip in the tray", std::nullopt, false, TrayHint::none},
        {"placed tile over the tray", Dragging{"p", {50, 239.5}, {}}, true, TrayHint::release_to_unplace},
        {"placed tile over the canvas", Dragging{"p", {50, 219.5}, {}}, false, TrayHint::none},
        {"chip over the tray", Dragging{"u", {50, 230}, {}}, false, TrayHint::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(e.over_tray(c.drag), c.over_tray);
        EXPECT_EQ(e.tray_hint(c.drag), c.hint);
    }
    // Nothing left to place: the tray invites unplacing, until a tile is over it.
    const auto all_placed = EditorLayout::of(600, editor_height, main_only, {e.devices[0]});
    EXPECT_EQ(all_placed.tray_hint(std::nullopt), TrayHint::drag_here);
    EXPECT_EQ(all_placed.tray_hint(Dragging{"p", {50, 230}, {}}), TrayHint::release_to_unplace);
}

TEST_F(EditorFixture, HitTests) {
    EXPECT_TRUE(e.in_canvas({0, 0}));
    EXPECT_TRUE(e.in_canvas({599.9, 219.9}));
    EXPECT_FALSE(e.in_canvas({0, 220}));
    EXPECT_TRUE(e.in_strip({0, 220}));
    EXPECT_FALSE(e.in_strip({600, 230}));
    EXPECT_FALSE(e.in_strip({10, 260}));

    // The placed tile takes a press; the local tile and the empty canvas do not.
    EXPECT_EQ(e.tile_at(p_centre), "p");
    EXPECT_EQ(e.tile_at(e.local_tiles()[0].centre()), std::nullopt);
    EXPECT_EQ(e.tile_at({20, 20}), std::nullopt);
    // Overlapping tiles: the later one is on top.
    const auto stacked = EditorLayout::of(600, editor_height, main_only,
                                          {device("a", {d(0, 0, 1440, 900)}, Offset{1440, 0}),
                                           device("b", {d(0, 0, 1440, 900)}, Offset{1440, 0})});
    EXPECT_EQ(stacked.tile_at(stacked.placed_tile(stacked.devices[0], std::nullopt).frame.centre()), "b");

    // Chips from the leading edge, centred in the strip; the hint after them.
    const TrayRow row = e.tray_row({80}, 24);
    ASSERT_EQ(row.chips.size(), 1u);
    EXPECT_EQ(row.chips[0], (Rect{10, 228, 80, 24}));
    EXPECT_EQ(row.hint_x, 98);
    EXPECT_EQ(e.chip_at({50, 240}, row), "u");
    EXPECT_EQ(e.chip_at({95, 240}, row), std::nullopt);
    EXPECT_EQ(e.chip_at({50, 227}, row), std::nullopt);
    const TrayRow two = e.tray_row({80, 60}, 24);
    EXPECT_EQ(two.chips[1], (Rect{98, 228, 60, 24}));
    EXPECT_EQ(two.hint_x, 166);
    EXPECT_EQ(e.tray_row({}, 24).hint_x, 10);
}

// A press is no drag until the pointer is 10 points away; then it stays one.
TEST(EditorPress, ShortDragsDoNothing) {
    Press press{"u", {100, 100}};
    EXPECT_EQ(press.move({106, 107}), std::nullopt);  // 9.2 points
    EXPECT_EQ(press.release({109.9, 100}), std::nullopt);

    Press long_press{"u", {100, 100}};
    EXPECT_EQ(long_press.move({100, 90}), (Dragging{"u", {100, 90}, {0, -10}}));
    EXPECT_EQ(long_press.move({101, 100}), (Dragging{"u", {101, 100}, {1, 0}}));
    EXPECT_EQ(long_press.release({104, 103}), (Dragging{"u", {104, 103}, {4, 3}}));

    // Released far away without a move in between: the drag happened.
    Press jump{"p", {0, 0}};
    EXPECT_EQ(jump.release({30, 40}), (Dragging{"p", {30, 40}, {30, 40}}));
}

// An editor too small for its insets has no scale: drops inside it ask nothing rather
// than an offset that is not a number.
TEST(EditorFitting, NoRoomNoScale) {
    const auto tiny = EditorLayout::of(20, editor_height, main_only,
                                       {device("p", {d(0, 0, 1440, 900)}, Offset{1440, 0}), device("u", {})});
    EXPECT_EQ(tiny.mapping.scale, 0);
    EXPECT_EQ(tiny.drop(Dragging{"u", {10, 100}, {0, 20}}), std::nullopt);
    EXPECT_EQ(tiny.drop(Dragging{"p", {10, 100}, {0, 20}}), std::nullopt);
    EXPECT_EQ(tiny.drop(Dragging{"p", {10, 230}, {0, 20}}), (PlaceRequest{"p", std::nullopt}));
}

// Placing by keyboard: beside each side of the local displays, centred along it; a nudge
// is a drag of that many canvas points.
TEST(EditorKeyboard, BesideAndNudge) {
    const std::vector<Display> two = {d(0, 0, 1920, 1080), d(1920, 180, 1440, 900)};
    // A device whose box does not start at its own origin.
    const auto u = device("u", {d(-100, 0, 1000, 600), d(900, 100, 200, 200)});
    const auto e =
        EditorLayout::of(600, editor_height, two, {u, device("p", {d(0, 0, 1440, 900)}, Offset{3360, 0})});
    struct Case {
        Side side;
        Offset want;
    };
    // Local box (0, 0, 3360, 1080), centre (1680, 540); device box (-100, 0, 1200, 600).
    const Case cases[] = {
        {Side::right, {3460, 240}},
        {Side::left, {-1100, 240}},
        {Side::top, {1180, -600}},
        {Side::bottom, {1180, 1080}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(side_name(c.side));
        expect_offset(e.beside("u", c.side), "u", c.want);
    }
    // Without local displays the default display's rectangle stands in.
    const auto none = EditorLayout::of(600, editor_height, {}, {u});
    expect_offset(none.beside("u", Side::right), "u", {1540, 150});
    EXPECT_EQ(e.beside("gone", Side::left), std::nullopt);

    expect_offset(e.nudge("p", {10, -10}), "p", {3360 + 10 / e.mapping.scale, -10 / e.mapping.scale});
    EXPECT_EQ(e.nudge("u", {10, 0}), std::nullopt);  // not placed
    EXPECT_EQ(e.nudge("gone", {10, 0}), std::nullopt);
}

}  // namespace
}  // namespace arrangement
