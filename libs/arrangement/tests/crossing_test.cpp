#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include "arrangement/edges.h"
#include "arrangement/remote_pointer.h"
#include "arrangement/world.h"

using namespace arrangement;

namespace {

Display screen(double x, double y, double w, double h) { return {x, y, w, h, 2}; }

const Display main_screen = screen(0, 0, 1440, 900);

}  // namespace

TEST(PortalBetween, TouchToleranceAndOverlapLimits) {
    struct Case {
        const char *name;
        Offset offset;
        Display peer;
        std::size_t portals;
    };
    const Case cases[] = {
        {"0.5 pt gap touches", {1440.5, 0}, screen(0, 0, 1000, 800), 1},
        {"0.6 pt gap does not", {1440.6, 0}, screen(0, 0, 1000, 800), 0},
        {"0.5 pt overlap touches", {1439.5, 0}, screen(0, 0, 1000, 800), 1},
        {"1 pt shared edge", {1440, 899}, screen(0, 0, 1000, 800), 1},
        {"0.9 pt shared edge", {1440, 899.1}, screen(0, 0, 1000, 800), 0},
        {"corner only", {1440, 900}, screen(0, 0, 1000, 800), 0},
        {"on top of the local display", {0, 0}, screen(0, 0, 1440, 900), 0},
    };
    for (const auto &c : cases) {
        const auto portals = PeerPortal::between({main_screen}, {c.peer}, c.offset, "p");
        EXPECT_EQ(portals.size(), c.portals) << c.name;
    }
    EXPECT_TRUE(PeerPortal::between({}, {screen(0, 0, 10, 10)}, {}, "p").empty());
}

TEST(PortalBetween, SidesLinesAndOrder) {
    // A tall peer display to the right of two stacked local displays touches both.
    const std::vector<Display> local{screen(0, 0, 1000, 500), screen(0, 500, 1000, 500)};
    const auto portals = PeerPortal::between(local, {screen(0, 0, 800, 2000)}, {1000, -100}, "peer");
    ASSERT_EQ(portals.size(), 2u);
    for (const auto &p : portals) {
        EXPECT_EQ(p.side, Side::right);
        EXPECT_EQ(p.line, 1000);
        EXPECT_EQ(p.peer_id, "peer");
        EXPECT_EQ(p.peer_display, screen(0, 0, 800, 2000));  // unmoved
        EXPECT_EQ(p.offset, (Offset{1000, -100}));
    }
    EXPECT_EQ(portals[0].from, 0);
    EXPECT_EQ(portals[0].to, 500);
    EXPECT_EQ(portals[1].from, 500);
    EXPECT_EQ(portals[1].to, 1000);

    struct Case {
        Offset offset;
        Side side;
        double line, from, to;
    };
    const Case cases[] = {
        {{-800, 100}, Side::left, 0, 100, 700},
        {{200, 900}, Side::bottom, 900, 200, 1000},
        {{-300, -600}, Side::top, 0, 0, 500},
    };
    for (const auto &c : cases) {
        const auto one = PeerPortal::between({main_screen}, {screen(0, 0, 800, 600)}, c.offset, "p");
        ASSERT_EQ(one.size(), 1u) << side_name(c.side);
        EXPECT_EQ(one[0].side, c.side);
        EXPECT_EQ(one[0].line, c.line);
        EXPECT_EQ(one[0].from, c.from);
        EXPECT_EQ(one[0].to, c.to);
    }
}

TEST(PortalEntry, PushedInsideAndClamped) {
    const auto right =
        PeerPortal::between({main_screen}, {screen(100, 50, 800, 600)}, {1340, -50}, "p").at(0);
    // One point left of the line: peer x = 1439 - 1340 = 99, clamped to 100, pushed to 102.
    EXPECT_EQ(right.peer_entry({1439, 300}), (Point{102, 350}));
    // Beyond the span: clamped into the peer display first, never leaving it.
    EXPECT_EQ(right.peer_entry({1439, 5000}), (Point{102, 649}));

    PeerPortal left{"p", Side::left, 0, 0, 900, {-800, 0}, screen(0, 0, 800, 600)};
    EXPECT_EQ(left.peer_entry({0, 10}), (Point{797, 10}));  // 800 clamped to 799, minus 2
    PeerPortal top{"p", Side::top, 0, 0, 800, {0, -600}, screen(0, 0, 800, 600)};
    EXPECT_EQ(top.peer_entry({10, 0}), (Point{10, 597}));
    PeerPortal bottom{"p", Side::bottom, 900, 0, 800, {0, 900}, screen(0, 0, 800, 1)};
    EXPECT_EQ(bottom.peer_entry({10, 900}), (Point{10, 0}));  // cannot leave a 1 pt display
}

TEST(WorldToward, QualifyingAndScores) {
    // Source box centre is (50, 50).
    auto world_with = [](std::vector<PlacedPeer> peers) {
        return World{{screen(0, 0, 100, 100)}, std::move(peers)};
    };
    auto peer_at = [](std::string id, double cx, double cy) {
        return PlacedPeer{std::move(id), {screen(0, 0, 100, 100)}, {cx - 50, cy - 50}};
    };
    const auto none = std::optional<std::set<std::string>>{};

    EXPECT_EQ(world_with({peer_at("a", 51, 50)}).toward(Device::local(), Side::right, none), std::nullopt)
        << "1 pt ahead does not qualify";
    EXPECT_EQ(world_with({peer_at("a", 150, 250)}).toward(Device::local(), Side::right, none),
              Device::of_peer("a"))
        << "forward 100, lateral 200";
    EXPECT_EQ(world_with({peer_at("a", 150, 250.5)}).toward(Device::local(), Side::right, none), std::nullopt)
        << "forward 100, lateral 200.5";

    // Equal scores: the earlier peer in world order wins.
    const World two = world_with({peer_at("a", 150, 60), peer_at("b", 150, 40)});
    EXPECT_EQ(two.toward(Device::local(), Side::right, none), Device::of_peer("a"));
    // Smaller score wins whatever the order.
    const World nearer = world_with({peer_at("a", 300, 50), peer_at("b", 150, 50)});
    EXPECT_EQ(nearer.toward(Device::local(), Side::right, none), Device::of_peer("b"));
    for (Side side : {Side::left, Side::top, Side::bottom}) {
        const double cx = side == Side::left ? -100 : 50, cy = side == Side::top      ? -100
                                                               : side == Side::bottom ? 200
                                                                                      : 50;
        EXPECT_EQ(world_with({peer_at("a", cx, cy)}).toward(Device::local(), side, none),
                  Device::of_peer("a"))
            << side_name(side);
    }

    // From a peer, the local device ties with another peer: local goes first.
    const World around{{screen(0, 0, 100, 100)}, {peer_at("a", -50, 50), peer_at("b", 50, 50)}};
    EXPECT_EQ(around.toward(Device::of_peer("a"), Side::right, none), Device::local());
    // With a connected set, peers outside it are skipped; the local device never is.
    EXPECT_EQ(nearer.toward(Device::local(), Side::right, std::set<std::string>{"a"}), Device::of_peer("a"));
    EXPECT_EQ(nearer.toward(Device::local(), Side::right, std::set<std::string>{}), std::nullopt);
    EXPECT_EQ(nearer.toward(Device::of_peer("zzz"), Side::left, none), std::nullopt);
    EXPECT_EQ(nearer.toward(Device::of_peer("b"), Side::left, std::set<std::string>{}), Device::local());
}

TEST(WorldLanding, NearestTargetCentre) {
    const World world{{screen(0, 0, 1000, 1000)},
                      {PlacedPeer{"a", {screen(0, 0, 500, 500), screen(0, 500, 500, 500)}, {1000, 300}}}};
    // Source centre (500, 500); target centres (1250, 550) and (1250, 1050).
    EXPECT_EQ(world.landing(Device::local(), Device::of_peer("a")), (Point{1250, 550}));
    EXPECT_EQ(world.landing(Device::of_peer("a"), Device::local()), (Point{500, 500}));
    EXPECT_EQ(world.landing(Device::local(), Device::of_peer("missing")), std::nullopt);
    EXPECT_EQ(world.neighbors("a").size(), 0u);
}

namespace {

// A peer of one 1000x800 display placed to the right of the main screen, 100 pt down.
RemotePointer driving_right_peer() {
    PlacedPeer peer{"p", {screen(0, 0, 1000, 800)}, {1440, 100}};
    RemotePointer pointer;
    pointer.peer = peer;
    pointer.portals = PeerPortal::between({main_screen}, peer.displays, peer.offset, peer.id);
    pointer.entry = pointer.portals.at(0);
    pointer.position = {10, 100};
    return pointer;
}

}  // namespace

TEST(RemotePointerStep, StaysHomesAndClamps) {
    auto pointer = driving_right_peer();
    // Portal: right, line 1440, from 100 to 900.
    EXPECT_EQ(pointer.step(5.5, -3, true), Motion::stay());
    EXPECT_EQ(pointer.position, (Point{15.5, 97}));

    pointer.position = {10, 100};
    EXPECT_EQ(pointer.step(-20, 0, true), Motion::home({1438, 200}));

    // At g.y == to (900): local y 900 is not within [100, 900): no home, clamped.
    pointer.position = {0, 799};
    EXPECT_EQ(pointer.step(-5, 1, true), Motion::stay());
    EXPECT_EQ(pointer.position, (Point{0, 799}));

    // Crossing not allowed: the pointer sticks to the edge.
    pointer.position = {10, 100};
    EXPECT_EQ(pointer.step(-50, 0, false), Motion::stay());
    EXPECT_EQ(pointer.position, (Point{0, 100}));
    pointer.position = {990, 100};
    EXPECT_EQ(pointer.step(50, 5000, false), Motion::stay());
    EXPECT_EQ(pointer.position, (Point{999, 799}));
}

TEST(RemotePointerStep, OtherSidesGoHome) {
    struct Case {
        Side side;
        Offset offset;
        Point start;
        double dx, dy;
        Point home;
    };
    const Case cases[] = {
        {Side::left, {-1000, 0}, {990, 50}, 20, 0, {2, 50}},
        {Side::top, {0, -800}, {50, 790}, 0, 20, {50, 2}},
        {Side::bottom, {0, 900}, {50, 5}, 0, -20, {50, 898}},
    };
    for (const auto &c : cases) {
        RemotePointer pointer;
        pointer.peer = {"p", {screen(0, 0, 1000, 800)}, c.offset};
        pointer.portals = PeerPortal::between({main_screen}, pointer.peer.displays, c.offset, "p");
        ASSERT_EQ(pointer.portals.size(), 1u);
        EXPECT_EQ(pointer.portals[0].side, c.side);
        pointer.position = c.start;
        EXPECT_EQ(pointer.step(c.dx, c.dy, true), Motion::home(c.home)) << side_name(c.side);
    }
}

TEST(RemotePointerStep, HandsOverToNeighbour) {
    auto pointer = driving_right_peer();
    // A second peer right of the driven one.
    pointer.neighbors = {PlacedPeer{"q", {screen(0, 0, 500, 500)}, {2440, 100}}};
    pointer.position = {995, 50};
    EXPECT_EQ(pointer.step(10, 0, true), Motion::neighbor("q", {2445, 150}));
    EXPECT_EQ(pointer.position, (Point{999, 50}));
    pointer.position = {995, 50};
    EXPECT_EQ(pointer.step(10, 0, false), Motion::stay());
}

TEST(RemotePointerRebase, KeepsSideAndClampsToNearestDisplay) {
    auto pointer = driving_right_peer();
    pointer.position = {900, 700};
    const PlacedPeer smaller{"p", {screen(0, 0, 400, 300), screen(0, 400, 400, 300)}, {1440, 0}};
    // Two right portals and, from a local display below the peer, a top one listed first.
    const std::vector<Display> local{main_screen, screen(1440, 700, 400, 100)};
    auto portals = PeerPortal::between(local, smaller.displays, smaller.offset, "p");
    ASSERT_EQ(portals.size(), 3u);
    std::rotate(portals.begin(), portals.begin() + 2, portals.end());
    ASSERT_EQ(portals[0].side, Side::top);
    const auto moved = pointer.rebased(smaller, portals, {});
    EXPECT_EQ(moved.entry, portals[1]);
    EXPECT_EQ(moved.position, (Point{399, 699}));

    RemotePointer unentered = pointer;
    unentered.entry.reset();
    EXPECT_FALSE(unentered.rebased(smaller, portals, {}).entry.has_value());
    // No portal of the old side: the first new portal.
    const auto fallback = pointer.rebased(smaller, {portals[0]}, {});
    EXPECT_EQ(fallback.entry, portals[0]);
}

TEST(RemotePointerReturn, EightPointsInsideAlongTheEntry) {
    auto pointer = driving_right_peer();
    EXPECT_EQ(pointer.return_point({5, 5000}), (Point{1432, 899}));
    EXPECT_EQ(pointer.return_point({5, 10}), (Point{1432, 100}));
    pointer.entry.reset();
    EXPECT_EQ(pointer.return_point({5, 10}), (Point{5, 10}));
    pointer.entry = PeerPortal{"p", Side::top, 0, 100, 300, {}, {}};
    EXPECT_EQ(pointer.return_point({50, 10}), (Point{100, 8}));
}

TEST(SideNames, ExactTextsOnly) {
    for (Side side : {Side::left, Side::right, Side::top, Side::bottom})
        EXPECT_EQ(side_from_name(side_name(side)), side);
    EXPECT_EQ(side_from_name("right"), Side::right);
    EXPECT_EQ(side_from_name("Right"), std::nullopt);
    EXPECT_EQ(side_from_name(""), std::nullopt);
}

namespace {

Display d(double x, double y, double w, double h) { return {x, y, w, h, 1.0}; }

const std::vector<Display> wide = {d(0, 0, 1920, 1080)};
const std::vector<Display> laptop = {d(0, 0, 1440, 900)};

}  // namespace

TEST(PortalEntry, PushedInwardFromEachCrossedEdge) {
    struct Case {
        Offset offset;
        Point at;  // local coordinates, on the local side of the edge
        Point want;
    };
    const Case cases[] = {
        {{1920, 90}, {1919, 500}, {2, 410}},    // right: clamped to x 0, then +2
        {{-1440, 90}, {0, 500}, {1437, 410}},   // left: clamped to x 1439, then -2
        {{240, -900}, {1000, 0}, {760, 897}},   // top: clamped to y 899, then -2
        {{240, 1080}, {1000, 1079}, {760, 2}},  // bottom: clamped to y 0, then +2
    };
    for (const auto &c : cases) {
        const auto ps = PeerPortal::between(wide, laptop, c.offset, "p");
        ASSERT_EQ(ps.size(), 1u);
        SCOPED_TRACE(side_name(ps[0].side));
        EXPECT_EQ(ps[0].peer_entry(c.at), c.want);
    }
}

TEST(NearestPoint, NearestDisplayEarlierOnATie) {
    const std::vector<Display> peer = {d(0, 0, 100, 100), d(300, 0, 100, 100)};
    // (250, 50) is 151 from the first display and 50 from the second.
    EXPECT_EQ(nearest_point_on(peer, Point{250, 50}), (Point{300, 50}));
    EXPECT_EQ(nearest_point_on(peer, Point{199.5, 50}), (Point{99, 50}));
    // Narrower than a point holds nothing; no display leaves the point as it is.
    EXPECT_EQ(nearest_point_on(std::vector<Display>{d(500, 0, 0.5, 100), d(0, 0, 100, 100)}, Point{600, 50}),
              (Point{99, 50}));
    EXPECT_EQ(nearest_point_on(std::vector<Display>{}, Point{600, 50}), (Point{600, 50}));
}

TEST(RemotePointerStep, WalksHomesAndMovesToNeighbour) {
    const Offset offset{1920, 90};
    RemotePointer pointer{
        PlacedPeer{"p", laptop, offset},
        PeerPortal::between(wide, laptop, offset, "p"),
        std::nullopt,
        {PlacedPeer{"far", {d(9000, 0, 100, 100)}, {}}, PlacedPeer{"next", {d(0, 0, 1000, 2000)}, {3360, 0}}},
        {}};
    pointer.entry = pointer.portals.at(0);
    pointer.position = pointer.entry->peer_entry({1920, 500});
    ASSERT_EQ(pointer.position, (Point{2, 410}));

    // Inside the peer's displays.
    EXPECT_EQ(pointer.step(100, 10, true), Motion::stay());
    EXPECT_EQ(pointer.position, (Point{102, 420}));

    // Back over the portal: home 2 points inside the local display, position kept.
    EXPECT_EQ(pointer.step(-110, 0, true), Motion::home({1918, 510}));
    EXPECT_EQ(pointer.position, (Point{102, 420}));

    // Off the top, beside the portal's segment: stays, clamped to its display.
    EXPECT_EQ(pointer.step(0, -1000, true), Motion::stay());
    EXPECT_EQ(pointer.position, (Point{102, 0}));
    // Left from the top edge at local y 80, above the portal (from 90): no way home.
    EXPECT_EQ(pointer.step(-110, -10, true), Motion::stay());
    EXPECT_EQ(pointer.position, (Point{0, 0}));

    // Off the far side into a neighbour.
    pointer.position = {1430, 410};
    EXPECT_EQ(pointer.step(20, 0, true), Motion::neighbor("next", {3370, 500}));
    EXPECT_EQ(pointer.position, (Point{1439, 410}));

    pointer.position = {5, 100};
    EXPECT_EQ(pointer.step(-10, 0, true), Motion::home({1918, 190}));
}

TEST(RemotePointerStep, StrayStepIsClampedToTheDisplayItLeft) {
    const std::vector<Display> row = {d(0, 0, 100, 100), d(100, 0, 100, 100), d(200, 0, 100, 100)};
    const PeerPortal entry{"p", Side::bottom, 0, 0, 100, {0, 0}, row[1]};
    RemotePointer pointer{PlacedPeer{"p", row, {0, 0}}, {entry}, entry, {}, entry.peer_entry({150, 0})};
    ASSERT_EQ(pointer.position, (Point{150, 2}));
    EXPECT_EQ(pointer.step(200, 500, true), Motion::stay());
    EXPECT_EQ(pointer.position, (Point{199, 99}));
    // Held by no display: the first one stands in.
    pointer.position = {-50, -50};
    EXPECT_EQ(pointer.step(0, -1, true), Motion::stay());
    EXPECT_EQ(pointer.position, (Point{0, 0}));
}
