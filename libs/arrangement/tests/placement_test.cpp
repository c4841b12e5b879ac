#include "arrangement/edges.h"
#include "arrangement/placement.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace arrangement {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

Display d(double x, double y, double w, double h, double scale = 1.0) { return {x, y, w, h, scale}; }

const std::vector<Display> wide = {d(0, 0, 1920, 1080)};
const std::vector<Display> laptop = {d(0, 0, 1440, 900)};

std::string show(const std::optional<Offset> &o) {
    if (!o) return "none";
    return "(" + std::to_string(o->x) + ", " + std::to_string(o->y) + ")";
}

// The worked examples of the arrangement geometry, one row each.
TEST(LayoutGeometry, WorkedExamples) {
    enum class Op { Portals, Overlaps, Beside, Snap };
    struct Example {
        const char *name;
        Op op;
        std::vector<Display> first;
        std::vector<Display> second;
        Offset offset{};  // moves `second` for Portals and Overlaps; the wanted offset for Snap
        Side side = Side::left;
        std::vector<Portal> portals{};
        std::optional<Offset> result{};
        bool overlap = false;
    };
    const Portal right_edge{0, 0, 1920, 0, 1080, Side::right};
    const Example examples[] = {
        {"side by side", Op::Portals, wide, wide, {1920, 0}, Side::left, {right_edge}},
        {"gap of 0.4 still touches", Op::Portals, wide, wide, {1920.4, 0}, Side::left, {right_edge}},
        {"gap of 0.6 does not", Op::Portals, wide, wide, {1920.6, 0}, Side::left, {}},
        {"corner only", Op::Portals, wide, wide, {1920, 1080}, Side::left, {}},
        {"0.9 point shared", Op::Portals, wide, wide, {1920, 1079.1}, Side::left, {}},
        {"placed beside on the right",
         Op::Portals,
         wide,
         laptop,
         {1920, 90},
         Side::left,
         {{0, 0, 1920, 90, 990, Side::right}}},
        {"overlap by 0.5", Op::Overlaps, wide, wide, {1919.5, 0}, Side::left, {}, {}, false},
        {"overlap by 0.6", Op::Overlaps, wide, wide, {1919.4, 0}, Side::left, {}, {}, true},
        {"beside right", Op::Beside, wide, laptop, {}, Side::right, {}, Offset{1920, 90}},
        {"beside top", Op::Beside, wide, laptop, {}, Side::top, {}, Offset{240, -900}},
        {"snap to start", Op::Snap, wide, laptop, {1920, 10}, Side::left, {}, Offset{1920, 0}},
        {"no aligned start near", Op::Snap, wide, laptop, {1920, 30}, Side::left, {}, Offset{1920, 30}},
        {"snap to centre", Op::Snap, wide, laptop, {1920, 95}, Side::left, {}, Offset{1920, 90}},
    };
    for (const auto &e : examples) {
        SCOPED_TRACE(e.name);
        switch (e.op) {
        case Op::Portals: EXPECT_EQ(portals(e.first, e.second, e.offset), e.portals); break;
        case Op::Overlaps:
            EXPECT_EQ(overlaps(e.first[0], placed(e.second, e.offset)[0]), e.overlap);
            EXPECT_EQ(overlaps(placed(e.second, e.offset)[0], e.first[0]), e.overlap);
            break;
        case Op::Beside: EXPECT_EQ(show(beside(e.first, e.second, e.side)), show(e.result)); break;
        case Op::Snap: EXPECT_EQ(show(snap(e.first, e.second, {}, e.offset)), show(e.result)); break;
        }
    }
}

TEST(LayoutValidate, DisplayErrorsInOrder) {
    const char *finite = "display geometry must be finite";
    const char *size = "display must have a positive size and scale";
    const char *range = "display geometry is out of range";
    struct Case {
        Display display;
        const char *error;  // nullptr: valid
    };
    const Case cases[] = {
        {d(0, 0, 16, 16), nullptr},
        {d(-1e7, 1e7, 1e7, 1e7, 1e7), nullptr},
        {d(nan, 0, 1920, 1080), finite},
        {d(0, 0, 0, 1080, nan), finite},  // NaN wins over the size check
        {d(0, 0, inf, 1080), finite},
        {d(0, -inf, 1920, 1080), finite},
        {d(0, 0, 15.9, 1080), size},
        {d(0, 0, 1920, 15.9), size},
        {d(0, 0, 1920, 1080, 0), size},
        {d(0, 0, 1920, 1080, -1), size},
        {d(1e8, 0, 1920, 10), size},  // size before range
        {d(10'000'001, 0, 1920, 1080), range},
        {d(0, -10'000'001, 1920, 1080), range},
        {d(0, 0, 10'000'001, 1080), range},
        {d(0, 0, 1920, 1080, 10'000'001), range},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.display.x << "," << c.display.y << " " << c.display.width << "x"
                                        << c.display.height << " @" << c.display.scale);
        const Check status = validate_display(c.display);
        if (c.error) {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error(), c.error);
        } else {
            EXPECT_TRUE(status.ok()) << status.error();
        }
    }
}

TEST(LayoutValidate, DisplayLists) {
    EXPECT_TRUE(validate_displays({}).ok());
    EXPECT_TRUE(validate_displays(std::vector<Display>(16, d(0, 0, 1920, 1080))).ok());

    const Check too_many = validate_displays(std::vector<Display>(17, d(0, 0, 1920, 1080)));
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error(), "too many displays");
    // The count is refused before any display is looked at.
    EXPECT_EQ(validate_displays(std::vector<Display>(17, d(nan, 0, 0, 0))).error(), "too many displays");

    const Check first_bad = validate_displays({d(0, 0, 1920, 1080), d(0, 0, 10, 10), d(nan, 0, 10, 10)});
    ASSERT_FALSE(first_bad.ok());
    EXPECT_EQ(first_bad.error(), "display must have a positive size and scale");
}

TEST(LayoutSets, DefaultsBoundsAndPlacing) {
    EXPECT_EQ(peer_or_default({}), std::vector<Display>{d(0, 0, 1440, 900, 1.0)});
    EXPECT_EQ(peer_or_default(wide), wide);

    EXPECT_FALSE(bounds({}).has_value());
    EXPECT_EQ(bounds({d(100, -50, 200, 100), d(-300, 20, 100, 400)}), (Rect{-300, -50, 600, 470}));

    EXPECT_EQ(placed({d(1, 2, 100, 100, 2), d(-5, 0, 50, 60)}, {10, -20}),
              (std::vector<Display>{d(11, -18, 100, 100, 2), d(5, -20, 50, 60)}));
}

// One peer display on each side of the local one: order, lines and segments.
TEST(LayoutPortals, EverySideInOrder) {
    const std::vector<Display> local = {d(100, 100, 200, 100), d(300, 100, 100, 100)};
    const std::vector<Display> peer = {
        d(0, 0, 100, 50),   // left of local 0, sharing y 100..150 after the move
        d(0, 0, 50, 300),   // right of local 1, sharing y 100..200
        d(0, 0, 150, 100),  // above local 0 and 1
        d(0, 0, 500, 100),  // below both
    };
    // Move each peer display separately so one offset fits the whole set.
    std::vector<Portal> found;
    for (const auto &[display, offset] : std::vector<std::pair<Display, Offset>>{
             {peer[0], {0, 100}}, {peer[1], {400, 0}}, {peer[2], {250, 0}}, {peer[3], {50, 200}}}) {
        const auto some = portals(local, {display}, offset);
        found.insert(found.end(), some.begin(), some.end());
    }
    const std::vector<Portal> want = {
        {0, 0, 100, 100, 150, Side::left},   {1, 0, 400, 100, 200, Side::right},
        {0, 0, 100, 250, 300, Side::top},    {1, 0, 100, 300, 400, Side::top},
        {0, 0, 200, 100, 300, Side::bottom}, {1, 0, 200, 300, 400, Side::bottom},
    };
    EXPECT_EQ(found, want);

    // Within one call the pairs run local display by local display, then peer by peer.
    const auto both = portals(local, {d(400, 100, 50, 100), d(100, -100, 300, 200)}, {});
    const std::vector<Portal> ordered = {
        {0, 1, 100, 100, 300, Side::top},
        {1, 0, 400, 100, 200, Side::right},
        {1, 1, 100, 300, 400, Side::top},
    };
    EXPECT_EQ(both, ordered);
}

// Local display at the origin; placed peers to its right in a chain, listed out of order.
TEST(LayoutArrangement, ConnectivityReachesThroughPlacedPeers) {
    const std::vector<Display> a = {d(1920, 0, 1000, 800)};     // touches local
    const std::vector<Display> b = {d(2920, 0, 1000, 800)};     // touches only a
    const std::vector<Display> c = {d(3920, 0, 1000, 800)};     // touches only b
    const std::vector<Display> lone = {d(0, 5000, 1000, 800)};  // touches nothing
    const DisplaySets others = {c, lone, b, a};

    EXPECT_EQ(connected(wide, others), (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(anchors(wide, others), (std::vector<Display>{wide[0], c[0], b[0], a[0]}));
    EXPECT_EQ(connected({}, others), (std::vector<bool>(4, false)));
    EXPECT_EQ(anchors(wide, {}), wide);
}

TEST(LayoutArrangement, Validity) {
    // Plain placement: touch the local set, overlap neither it nor an obstacle.
    const std::vector<Display> obstacle = {d(1920, 800, 500, 500)};
    EXPECT_TRUE(is_valid_placement(wide, laptop, {}, {1920, 0}));
    EXPECT_FALSE(is_valid_placement(wide, laptop, obstacle, {1920, 0}));
    EXPECT_FALSE(is_valid_placement(wide, laptop, {}, {1900, 0}));  // overlaps local
    EXPECT_FALSE(is_valid_placement(wide, laptop, {}, {2000, 0}));  // touches nothing
    EXPECT_FALSE(is_valid_placement({}, laptop, {}, {0, 0}));
    EXPECT_FALSE(is_valid_placement(wide, {}, {}, {1920, 0}));
    // Touching only an obstacle is not enough.
    EXPECT_FALSE(is_valid_placement(wide, laptop, obstacle, {2420, 800}));

    // In the arrangement a peer may hang off a connected placed peer, not an unconnected one.
    const std::vector<Display> near_peer = {d(1920, 0, 1440, 900)};
    const std::vector<Display> far_peer = {d(6000, 0, 1440, 900)};
    const DisplaySets others = {near_peer, far_peer};
    EXPECT_TRUE(is_valid_in_arrangement(wide, laptop, others, {3360, 0}));
    EXPECT_FALSE(is_valid_in_arrangement(wide, laptop, others, {7440, 0}));
    // Touches the local display but overlaps the placed peer above it.
    EXPECT_FALSE(is_valid_in_arrangement(wide, laptop, others, {1920, 850}));
    // Unconnected placed peers block as well.
    const DisplaySets blocked = {near_peer, {d(4000, 500, 1000, 1000)}};
    EXPECT_FALSE(is_valid_in_arrangement(wide, laptop, blocked, {3360, 0}));
    EXPECT_FALSE(is_valid_in_arrangement({}, laptop, {laptop}, {1440, 0}));
    EXPECT_FALSE(is_valid_in_arrangement(wide, {}, others, {3360, 0}));
}

TEST(LayoutBeside, OutermostDisplayAndPeerBox) {
    // Two local displays equally far right: the later one is used.
    const std::vector<Display> local = {d(0, 0, 1000, 500), d(0, 600, 1000, 300), d(-800, 0, 800, 600)};
    // A peer set not starting at its own origin: its box is 200..1200 x 100..500.
    const std::vector<Display> peer = {d(200, 100, 500, 400), d(700, 300, 500, 200)};
    struct Case {
        Side side;
        Offset want;
    };
    const Case cases[] = {
        {Side::right, {1000 - 200, 600 + (300 - 400) / 2.0 - 100}},
        {Side::left, {-800 - 1000 - 200, (600 - 400) / 2.0 - 100}},
        {Side::top, {-800 + (800 - 1000) / 2.0 - 200, -400 - 100}},  // last with y 0
        {Side::bottom, {(1000 - 1000) / 2.0 - 200, 900 - 100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(side_name(c.side));
        EXPECT_EQ(show(beside(local, peer, c.side)), show(c.want));
    }
    EXPECT_FALSE(beside({}, peer, Side::right));
    EXPECT_FALSE(beside(local, {}, Side::right));
}

// An obstacle on the right of the local display: the snapped position slides past it.
TEST(LayoutSnap, SlidesPastObstacles) {
    struct Case {
        const char *name;
        Display obstacle;
        Offset want;
    };
    const Case cases[] = {
        // Just after (below) the obstacle; just before would leave less than 64 shared.
        {"after", d(1920, 0, 1000, 500), {1920, 500}},
        // Just before (above) the obstacle; just after is beyond the allowed range.
        {"before", d(1920, 600, 1000, 1000), {1920, -300}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = snap(wide, laptop, {c.obstacle}, {1920, 10});
        EXPECT_EQ(show(got), show(c.want));
        // The same obstacle as a placed peer blocks the arrangement alike.
        EXPECT_EQ(show(snap_in_arrangement(wide, laptop, {{c.obstacle}}, {1920, 10})), show(c.want));
    }
}

TEST(LayoutSnap, TiesAndSharedEdgeCredit) {
    struct Case {
        const char *name;
        std::vector<Display> local;
        std::vector<Display> peer;
        Offset wanted;
        Offset want;
    };
    // Aligned starts 0 (start), 40 (end) and 20 (centre) for a 1040-high peer.
    const std::vector<Display> tall = {d(0, 0, 1440, 1040)};
    // Two local displays meeting at a corner: the notch between them shares two edges.
    const std::vector<Display> notch = {d(0, 0, 1000, 1000), d(1000, 1000, 1000, 1000)};
    const Case cases[] = {
        {"start beats centre at equal distance", wide, tall, {1920, 10}, {1920, 0}},
        {"end beats centre at equal distance", wide, tall, {1920, 30}, {1920, 40}},
        // 30 points further away, but 1000 more points of shared edge.
        {"longer contact wins", notch, {d(0, 0, 1000, 1000)}, {1000, -30}, {1000, 0}},
        // Above and below score the same; the earlier side in the order wins.
        {"first candidate wins a tie", wide, laptop, {240, 90}, {240, -900}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(snap(c.local, c.peer, {}, c.wanted)), show(c.want));
    }
}

TEST(LayoutSnap, NoneWithoutRoomOrInput) {
    EXPECT_FALSE(snap({}, laptop, {}, {0, 0}));
    EXPECT_FALSE(snap(wide, {}, {}, {0, 0}));
    EXPECT_FALSE(snap(wide, laptop, {}, {nan, 0}));
    EXPECT_FALSE(snap(wide, laptop, {}, {0, inf}));
    // Every side of the local display is walled in.
    const std::vector<Display> walls = {d(-5000, -5000, 12000, 5000), d(-5000, 1080, 12000, 5000),
                                        d(-5000, 0, 5000, 1080), d(1920, 0, 5000, 1080)};
    EXPECT_FALSE(snap(wide, laptop, walls, {1920, 0}));
    EXPECT_FALSE(place_beside(wide, laptop, Side::right, walls));
    EXPECT_FALSE(place_beside(wide, {}, Side::right, {}));
}

TEST(LayoutSnap, InArrangementUsesConnectedPeersAsAnchors) {
    const std::vector<Display> near_peer = {d(1920, 0, 1440, 900)};
    const std::vector<Display> far_peer = {d(6000, 0, 1440, 900)};
    // Right of the connected peer is a valid spot and stays put.
    EXPECT_EQ(show(snap_in_arrangement(wide, laptop, {near_peer}, {3360, 0})), show(Offset{3360, 0}));
    // Against the unconnected peer it is not: the result must be valid elsewhere.
    const auto moved = snap_in_arrangement(wide, laptop, {far_peer}, {7440, 0});
    ASSERT_TRUE(moved);
    EXPECT_NE(*moved, (Offset{7440, 0}));
    EXPECT_TRUE(is_valid_in_arrangement(wide, laptop, {far_peer}, *moved));

    // Placing beside where a placed peer already sits finds a free valid spot.
    const auto spot = place_beside_in_arrangement(wide, laptop, Side::right, {near_peer});
    ASSERT_TRUE(spot);
    EXPECT_TRUE(is_valid_in_arrangement(wide, laptop, {near_peer}, *spot));
    EXPECT_EQ(show(place_beside_in_arrangement(wide, laptop, Side::right, {})), show(Offset{1920, 90}));
    EXPECT_EQ(show(place_beside(wide, laptop, Side::top, {})), show(Offset{240, -900}));
}

}  // namespace
}  // namespace arrangement
