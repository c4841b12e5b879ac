// Placing peers beside the local displays and agreeing on placements with them.
#include <limits>

#include "runtime_fixture.h"

namespace {

using runtime_test::of_type;
using runtime_test::RuntimeFixture;

const arrangement::Display full_hd{0, 0, 1920, 1080, 1.0};

class Placement : public RuntimeFixture {
protected:
    std::optional<arrangement::Offset> stored(const std::string &peer) {
        auto it = rt->layout().placements().find(peer);
        return it == rt->layout().placements().end() ? std::nullopt : it->second.offset;
    }
    std::uint64_t updated_ms(const std::string &peer) {
        return rt->layout().placements().at(peer).updated_ms;
    }
};

TEST_F(Placement, PlacingBesideStoresTheCentredOffsetAndPublishesItsPortal) {
    rt->set_local_displays({full_hd});
    auto p = admitted("p-peer");
    clear_events();
    rt->place_beside("p-peer", arrangement::Side::right);

    EXPECT_EQ(stored("p-peer"), (arrangement::Offset{1920, 90}));
    EXPECT_EQ(event_names(), (std::vector<std::string>{"placement_changed", "portals_changed"}));
    auto changed = events_named("placement_changed")[0];
    EXPECT_EQ(changed["source"], "local");
    EXPECT_EQ(changed["offset"], (Json{{"x", 1920.0}, {"y", 90.0}}));
    EXPECT_EQ(changed["updated_ms"], unix_ms);
    auto portals = events_named("portals_changed")[0]["portals"];
    ASSERT_EQ(portals.size(), 1u);
    EXPECT_EQ(portals[0], (Json{{"peer_id", "p-peer"},
                                {"side", "right"},
                                {"line", 1920.0},
                                {"from", 90.0},
                                {"to", 990.0},
                                {"local_display", 0},
                                {"peer_display", 0}}));
    auto told = of_type<protocol::Placement>(sent(p));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].offset, (arrangement::Offset{1920, 90}));  // this device's record, not mirrored
    EXPECT_EQ(told[0].updated_ms, unix_ms);

    // The wanted offset is always snapped: (1920, 10) aligns the tops.
    rt->set_placement("p-peer", arrangement::Offset{1920, 10});
    EXPECT_EQ(stored("p-peer"), (arrangement::Offset{1920, 0}));
    // A local decision supersedes the record even when the clock has not moved.
    EXPECT_EQ(updated_ms("p-peer"), unix_ms + 1);

    // Removing the only placement empties the published portals.
    clear_events();
    rt->set_placement("p-peer", std::nullopt);
    auto emptied = events_named("portals_changed");
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_TRUE(emptied[0]["portals"].empty());
    EXPECT_TRUE(events_named("placement_changed")[0]["offset"].is_null());
    EXPECT_EQ(of_type<protocol::Placement>(sent(p)).size(), 2u);  // the snap and the removal
}

TEST_F(Placement, CommandErrors) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        bool displays_known;
        std::function<void(runtime::Runtime &)> call;
        std::string message;
    };
    const Case cases[] = {
        {"beside before displays", false, [](auto &r) { r.place_beside("p", arrangement::Side::left); },
         "cannot place a peer before the local displays are known"},
        {"offset before displays", false,
         [](auto &r) {
             r.set_placement("p", arrangement::Offset{1920, 0});
         },
         "cannot place a peer before the local displays are known"},
        {"NaN offset", true,
         [nan](auto &r) {
             r.set_placement("p", arrangement::Offset{nan, 0});
         },
         "placement offset must be finite"},
        {"huge offset", true,
         [](auto &r) {
             r.set_placement("p", arrangement::Offset{10'000'000, 0});
         },
         "placement offset must be finite"},
        {"invalid displays", true,
         [](auto &r) {
             r.set_local_displays({arrangement::Display{0, 0, -5, 10, 1}});
         },
         "invalid displays: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make_runtime();
        if (c.displays_known) rt->set_local_displays({full_hd});
        clear_events();
        c.call(*rt);
        auto errors = events_named("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]["message"].get<std::string>().rfind(c.message, 0), 0u) << errors[0]["message"];
        EXPECT_TRUE(rt->layout().placements().empty());
        EXPECT_TRUE(events_named("placement_changed").empty());
    }
    // Removing a placement needs no displays.
    make_runtime();
    rt->set_placement("p", std::nullopt);
    EXPECT_TRUE(rt->layout().has_placement("p"));
}

TEST_F(Placement, SameLocalDisplaysTwiceDoNothing) {
    auto p = admitted("p-peer");
    rt->set_local_displays({full_hd});
    EXPECT_EQ(of_type<protocol::Displays>(sent(p)).size(), 1u);
    rt->place_beside("p-peer", arrangement::Side::right);
    sent(p);
    clear_events();
    rt->set_local_displays({full_hd});
    EXPECT_TRUE(sent(p).empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(Placement, APeersRecordIsReconciledByTimeThenByDeviceOrder) {
    // This device is "m-device": "a-peer" sorts before it, "z-peer" after.
    struct Case {
        const char *name;
        std::string peer;
        std::int64_t ms_delta;  // incoming updated_ms minus the stored one
        arrangement::Offset incoming;
        bool taken;
    };
    const Case cases[] = {
        {"older", "a-peer", -1, {-1920, -100}, false},
        {"newer", "z-peer", +1, {-1920, -100}, true},
        {"same time, the mirror of ours", "a-peer", 0, {-1920, -90}, false},
        {"same time, differs, peer sorts first", "a-peer", 0, {-1920, -100}, true},
        {"same time, differs, this device sorts first", "z-peer", 0, {-1920, -100}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make_runtime();
        rt->set_local_displays({full_hd});
        auto s = admitted(c.peer);
        rt->place_beside(c.peer, arrangement::Side::right);
        const std::uint64_t ms = updated_ms(c.peer);
        sent(s);
        clear_events();
        rt->message(s.id, protocol::Placement{c.incoming, ms + c.ms_delta}, transport::Permit{});
        if (!c.taken) {
            EXPECT_EQ(stored(c.peer), (arrangement::Offset{1920, 90}));
            EXPECT_TRUE(events().empty());
            continue;
        }
        EXPECT_EQ(stored(c.peer), (arrangement::Offset{1920, 100}));
        EXPECT_EQ(updated_ms(c.peer), ms + c.ms_delta);
        auto changed = events_named("placement_changed");
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0]["source"], "peer");
        EXPECT_TRUE(sent(s).empty());  // a record taken from the peer is not echoed back
    }
}

TEST_F(Placement, TwoDevicesDecidingAtTheSameMillisecondAgreeOnTheFirstIdsRecord) {
    // The same decision seen from both sides: "a-peer" placed this device on its left at
    // (-1920, 0) while this device placed it on its right at (1920, 90), both at unix_ms.
    rt->set_local_displays({full_hd});
    auto a = admitted("a-peer");
    rt->place_beside("a-peer", arrangement::Side::right);
    rt->message(a.id, protocol::Placement{arrangement::Offset{-1920, 0}, unix_ms}, transport::Permit{});
    EXPECT_EQ(stored("a-peer"), (arrangement::Offset{1920, 0}));

    // The other way round this device's record stays, and the peer will take it.
    auto z = admitted("z-peer");
    rt->place_beside("z-peer", arrangement::Side::left);
    auto ours = stored("z-peer");
    std::uint64_t ms = updated_ms("z-peer");
    rt->message(z.id, protocol::Placement{arrangement::Offset{1440, 0}, ms}, transport::Permit{});
    EXPECT_EQ(stored("z-peer"), ours);
}

TEST_F(Placement, AMirrorThatDoesNotFitIsSnappedAndSentBack) {
    rt->set_local_displays({full_hd});
    auto p = admitted("p-peer");
    clear_events();
    // Mirrored, (-100, -50) would put the peer over the local display.
    rt->message(p.id, protocol::Placement{arrangement::Offset{100, 50}, 5}, transport::Permit{});
    auto changed = events_named("placement_changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0]["source"], "local");
    ASSERT_TRUE(stored("p-peer"));
    EXPECT_TRUE(arrangement::is_valid_in_arrangement({full_hd}, arrangement::peer_or_default({}), {},
                                                     *stored("p-peer")));
    EXPECT_EQ(updated_ms("p-peer"), unix_ms);
    EXPECT_EQ(of_type<protocol::Placement>(sent(p)).size(), 1u);

    // A removal from the peer is taken as it is.
    rt->message(p.id, protocol::Placement{std::nullopt, unix_ms + 10}, transport::Permit{});
    EXPECT_FALSE(stored("p-peer"));
    EXPECT_TRUE(rt->layout().has_placement("p-peer"));
    EXPECT_TRUE(sent(p).empty());
}

TEST_F(Placement, DisplaysThatNoLongerFitAreRefittedAndTheStoredRecordTravels) {
    rt->set_local_displays({full_hd});
    auto p = admitted("p-peer");
    rt->message(p.id, protocol::Displays{{arrangement::Display{0, 0, 1440, 900, 2.0}}}, transport::Permit{});
    rt->place_beside("p-peer", arrangement::Side::right);
    sent(p);
    clear_events();

    // The peer's display grows and now starts left of its old origin: at the old offset it
    // would overlap the local display.
    rt->message(p.id, protocol::Displays{{arrangement::Display{-200, 0, 2560, 1440, 1.0}}},
                transport::Permit{});
    EXPECT_EQ(event_names(),
              (std::vector<std::string>{"peer_displays", "placement_changed", "portals_changed"}));
    EXPECT_EQ(events_named("peer_displays")[0]["displays"].size(), 1u);
    EXPECT_EQ(events_named("placement_changed")[0]["source"], "local");
    auto offset = stored("p-peer");
    ASSERT_TRUE(offset);
    EXPECT_TRUE(
        arrangement::is_valid_in_arrangement({full_hd}, rt->layout().peer_layout("p-peer"), {}, *offset));
    auto told = of_type<protocol::Placement>(sent(p));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].offset, offset);

    // The same list again changes nothing.
    clear_events();
    rt->message(p.id, protocol::Displays{{arrangement::Display{-200, 0, 2560, 1440, 1.0}}},
                transport::Permit{});
    EXPECT_TRUE(events().empty());
}

TEST_F(Placement, MovingOnePeerRefitsAnotherThatOnlyTouchedIt) {
    rt->set_local_displays({full_hd});
    admitted("p-peer");
    admitted("q-peer");
    rt->update_peer_displays("q-peer", {arrangement::Display{0, 0, 1440, 900, 1.0}});
    rt->place_beside("p-peer", arrangement::Side::right);
    // q sits right of p and reaches the local displays only through p.
    rt->set_placement("q-peer", arrangement::Offset{3360, 90});
    ASSERT_EQ(stored("q-peer"), (arrangement::Offset{3360, 90}));
    clear_events();

    rt->set_placement("p-peer", arrangement::Offset{-1440, 90});
    ASSERT_EQ(stored("p-peer"), (arrangement::Offset{-1440, 90}));
    auto q_at = stored("q-peer");
    ASSERT_TRUE(q_at);
    EXPECT_NE(*q_at, (arrangement::Offset{3360, 90}));
    EXPECT_TRUE(arrangement::is_valid_in_arrangement({full_hd}, rt->layout().peer_layout("q-peer"),
                                                     rt->layout().others("q-peer"), *q_at));
    auto changed = events_named("placement_changed");
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0]["peer_id"], "p-peer");
    EXPECT_EQ(changed[1]["peer_id"], "q-peer");
    EXPECT_EQ(changed[1]["source"], "local");
    EXPECT_FALSE(rt->layout().refitting());
}

}  // namespace
