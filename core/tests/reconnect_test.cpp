#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace {

using namespace std::chrono_literals;

// Our id is "m-device": "a-peer" sorts before it (we wait 2 s), "z-peer" after (we dial at once).
class Reconnect : public runtime_test::RuntimeFixture {
protected:
    // The peer as if its announcement had just arrived.
    void announced(const std::string &peer_id) { heard(*rt, peer_id, now); }
    // Starts afresh with these peers paired, each with certificate "bb…".
    void paired_from_start(std::initializer_list<const char *> peers) {
        for (const char *p : peers) config.trusted_peers.push_back({p, std::string(64, 'b')});
        make_runtime();
    }
    bool dialing(const std::string &peer_id) {
        auto automatic = rt->reconnection().dial_automatic(peer_id);
        return automatic && *automatic;
    }
    // How many of `peers` wait out a back-off, and how many the user stopped.
    std::size_t backing_off(std::initializer_list<const char *> peers) {
        return std::count_if(peers.begin(), peers.end(), [&](auto p) { return rt->reconnection().retry(p); });
    }
    std::size_t stopped(std::initializer_list<const char *> peers) {
        return std::count_if(peers.begin(), peers.end(),
                             [&](auto p) { return rt->reconnection().stopped(p); });
    }
    // An admitted session with the peer.
    std::uint64_t admitted(const std::string &peer_id) {
        auto s = add_session(std::nullopt, std::string(64, 'b'), false);
        rt->hello(s.id, hello_from(peer_id));
        EXPECT_TRUE(rt->sessions().of(peer_id, true));
        return s.id;
    }
    // The seconds, from now, at which the peer is dialled over `seconds`, heard every
    // second and each dial failing (no endpoint here).
    std::vector<long> failing_dials_heard_every_second(const std::string &peer_id, int seconds) {
        std::vector<long> dialled_at;
        const auto start = now;
        for (int s = 0; s <= seconds; ++s) {
            announced(peer_id);
            rt->auto_connect();
            if (dialing(peer_id)) {
                dialled_at.push_back(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
                pump();
                EXPECT_FALSE(dialing(peer_id));
            }
            advance(1s);
        }
        return dialled_at;
    }
};

TEST_F(Reconnect, FirstDialDependsOnIdOrder) {
    paired_from_start({"z-peer", "a-peer"});
    announced("z-peer");
    announced("a-peer");
    rt->auto_connect();
    EXPECT_TRUE(dialing("z-peer"));
    EXPECT_FALSE(dialing("a-peer"));
    EXPECT_TRUE(events_named("connecting").empty());  // automatic dials stay quiet
    advance(1999ms);
    rt->auto_connect();
    EXPECT_FALSE(dialing("a-peer"));
    advance(1ms);
    rt->auto_connect();
    EXPECT_TRUE(dialing("a-peer"));
}

TEST_F(Reconnect, AWaitingFirstDialGoesWhenDueNotAtTheNextTick) {
    now = std::chrono::steady_clock::now();  // the main loop's clock, which the timer keeps
    paired_from_start({"a-peer"});
    announced("a-peer");
    EXPECT_FALSE(dialing("a-peer"));
    // Nothing else runs: no upkeep tick, no announcement. The dial's own timer fires when due.
    ASSERT_EQ(io.run_one_for(std::chrono::seconds(30)), 1u);
    now = std::chrono::steady_clock::now();
    ConnectionEvent due;
    ASSERT_EQ(connection_events->try_recv(due), chan::RecvStatus::Item);
    rt->connection_event(std::move(due));
    EXPECT_TRUE(dialing("a-peer"));
}

TEST_F(Reconnect, WhoIsACandidate) {
    config.placements = {{"z-placed", arrangement::Offset{100, 0}, 1}, {"z-unplaced", std::nullopt, 1}};
    make_runtime();
    announced("z-placed");
    announced("z-unplaced");
    announced("z-stranger");
    announced("z-stopped");
    pair_with("z-stopped", std::string(64, 'b'));
    rt->disconnect_peer("z-stopped");  // the user's disconnect leaves it alone
    rt->auto_connect();
    EXPECT_TRUE(dialing("z-placed"));
    EXPECT_FALSE(dialing("z-unplaced"));
    EXPECT_FALSE(dialing("z-stranger"));
    EXPECT_FALSE(dialing("z-stopped"));
    EXPECT_TRUE(rt->reconnection().retry("z-placed"));

    // Placed but untrusted peers stop being candidates once pairing is required.
    pump();  // the dials started fail: no endpoint here
    rt->set_require_pairing(true);
    rt->auto_connect();
    EXPECT_EQ(backing_off({"z-placed", "z-unplaced", "z-stranger", "z-stopped"}), 0u);

    // The user's connect lifts the stop.
    rt->resume_auto_connect("z-stopped");
    rt->auto_connect();
    EXPECT_TRUE(dialing("z-stopped"));
}

TEST_F(Reconnect, AutoConnectOffDialsNobody) {
    config.auto_connect = false;
    paired_from_start({"z-peer"});
    announced("z-peer");
    rt->close_session(admitted("z-peer"), "connection lost", false);  // a back-off to forget
    ASSERT_TRUE(rt->reconnection().retry("z-peer"));
    rt->auto_connect();
    EXPECT_EQ(rt->reconnection().dialled_peers().size(), 0u);
    EXPECT_EQ(backing_off({"z-peer"}), 0u);
}

TEST_F(Reconnect, NoSecondDialWhileOneRunsOrASessionExists) {
    paired_from_start({"z-peer"});
    announced("z-peer");
    rt->auto_connect();
    ASSERT_TRUE(dialing("z-peer"));
    advance(60s);
    rt->auto_connect();
    ConnectionEvent result, more;
    ASSERT_EQ(connection_events->try_recv(result), chan::RecvStatus::Item);
    EXPECT_NE(connection_events->try_recv(more), chan::RecvStatus::Item);  // one dial only

    rt->connection_event(std::move(result));                         // the dial fails: no endpoint here
    add_session(std::string("z-peer"), std::string(64, 'b'), true);  // still in its handshake
    advance(60s);
    rt->auto_connect();
    EXPECT_EQ(rt->reconnection().dialled_peers().size(), 0u);
}

TEST_F(Reconnect, FailingDialsBackOff) {
    paired_from_start({"z-peer"});
    // Each failure raises the back-off: 2, 4, 8, 16, then every 30 s.
    EXPECT_EQ(failing_dials_heard_every_second("z-peer", 130),
              (std::vector<long>{0, 2, 6, 14, 30, 60, 90, 120}));
}

TEST_F(Reconnect, SessionEndsBackOffAndAdmissionClearsIt) {
    announced("z-peer");  // before it is paired: no dial yet
    pair_with("z-peer", std::string(64, 'b'));
    auto id = admitted("z-peer");
    rt->close_session(id, "heartbeat timeout", true);
    ASSERT_TRUE(rt->reconnection().retry("z-peer"));
    EXPECT_EQ(rt->reconnection().retry("z-peer")->next, now + 1s);
    rt->auto_connect();
    EXPECT_FALSE(dialing("z-peer"));
    advance(1s);
    rt->auto_connect();
    EXPECT_TRUE(dialing("z-peer"));
    pump();  // the dial fails: no endpoint here
    admitted("z-peer");
    EXPECT_FALSE(rt->reconnection().retry("z-peer"));
}

TEST_F(Reconnect, SleepClosesSessionsAndWaitsOutTheWindow) {
    for (const char *p : {"z-one", "z-two", "a-three"}) {
        announced(p);  // before it is paired: no dial yet
        pair_with(p, std::string(64, 'b'));
        admitted(p);
    }
    clear_events();
    rt->will_sleep();
    EXPECT_TRUE(rt->sessions().empty());
    auto gone = events_named("disconnected");
    ASSERT_EQ(gone.size(), 3u);
    for (auto &e : gone) EXPECT_EQ(e["reason"], "going to sleep");
    EXPECT_EQ(backing_off({"z-one", "z-two", "a-three"}), 3u);
    EXPECT_EQ(stopped({"z-one", "z-two", "a-three"}), 0u);

    for (int s = 0; s < 15; ++s) {
        EXPECT_TRUE(rt->asleep());
        for (const char *p : {"z-one", "z-two", "a-three"}) announced(p);
        rt->auto_connect();
        EXPECT_EQ(rt->reconnection().dialled_peers().size(), 0u) << s;
        advance(1s);
    }
    EXPECT_FALSE(rt->asleep());
    rt->auto_connect();
    EXPECT_EQ(rt->reconnection().dialled_peers().size(), 3u);  // all Retry records came due during the window
}

TEST_F(Reconnect, NetworkChangeEndsSleepForgetsBackOffAndDials) {
    paired_from_start({"z-peer", "a-peer"});
    for (const char *p : {"z-peer", "a-peer"}) {
        announced(p);
        admitted(p);
    }
    rt->will_sleep();
    // Connections to z-peer that ended in their handshake: its back-off has grown.
    for (int i = 0; i < 5; ++i)
        rt->close_session(add_session(std::string("z-peer"), std::string(64, 'b'), true).id,
                          "connection lost", false);
    advance(3s);
    ASSERT_TRUE(rt->asleep());
    ASSERT_TRUE(rt->reconnection().retry("z-peer"));
    ASSERT_EQ(rt->reconnection().retry("z-peer")->next, now + 27s);  // 30 s from going to sleep
    rt->network_changed();
    EXPECT_FALSE(rt->asleep());
    EXPECT_FALSE(rt->reconnection().asleep(now + 1s));  // the window is gone, not just over
    EXPECT_TRUE(dialing("z-peer"));                     // back-off forgotten, dialled at once
    EXPECT_FALSE(dialing("a-peer"));                    // the later id still waits its 2 s
    ASSERT_TRUE(rt->reconnection().retry("a-peer"));
    EXPECT_EQ(rt->reconnection().retry("a-peer")->next, now + 2s);
}

TEST_F(Reconnect, NetworkChangeMakesQuietSessionsStale) {
    announced("z-fresh");
    announced("z-quiet");
    auto fresh = admitted("z-fresh");
    auto quiet = admitted("z-quiet");
    // Both were last heard when admitted; the fresh one again 5 s later.
    advance(5s);
    heard_from(fresh);
    advance(1s);
    auto handshaking = add_session(std::nullopt, std::string(64, 'c'), false).id;
    rt->network_changed();
    EXPECT_EQ(rt->sessions().find(fresh)->last_heard, now - 5s);
    EXPECT_EQ(rt->sessions().find(quiet)->last_heard, now - 6s);
    EXPECT_EQ(rt->sessions().find(handshaking)->last_heard, now);

    // The heartbeat time-out then ends the fresh one 3 s later unless it is heard from.
    advance(3001ms);
    rt->maintenance();
    EXPECT_FALSE(rt->sessions().contains(fresh));
    EXPECT_FALSE(rt->sessions().contains(quiet));
}

}  // namespace

namespace {

// Anyone can announce a paired device's id from elsewhere: where the device last showed its
// paired certificate stays, and an announcement from there ends its back-off.
TEST_F(Reconnect, APairedPeerIsKeptWhereItProvedItself) {
    paired_from_start({"a-peer"});
    auto s = add_session(
        std::nullopt, std::string(64, 'b'), false,
        runtime_test::coming_from(asio::ip::udp::endpoint{asio::ip::make_address("10.77.0.5"), 50000}));
    rt->hello(s.id, hello_from("a-peer"));  // its Hello gives control port 42421
    const asio::ip::udp::endpoint proven(asio::ip::make_address("10.77.0.5"), 42421);
    ASSERT_TRUE(rt->reconnection().proven("a-peer"));
    EXPECT_EQ(*rt->reconnection().proven("a-peer"), proven);
    // A stranger's certificate under the id proves nothing.
    auto claimed = add_session(
        std::nullopt, std::string(64, 'c'), false,
        runtime_test::coming_from(asio::ip::udp::endpoint{asio::ip::make_address("10.77.0.9"), 42421}));
    rt->hello(claimed.id, hello_from("a-peer"));
    EXPECT_EQ(*rt->reconnection().proven("a-peer"), proven);

    rt->close_session(s.id, "heartbeat timeout", true);
    announced("a-peer");  // from 10.77.0.2, where a dial would now go
    EXPECT_EQ(*rt->reconnection().proven("a-peer"), proven);
    const auto next = rt->reconnection().retry("a-peer")->next;
    ASSERT_GT(next, now);
    announce::Announcement a;
    a.product = announce::product_name();
    a.min_protocol_version = a.max_protocol_version = runtime::protocol_version;
    a.capabilities = 0x2F1B;
    a.device_id = "a-peer";
    a.control_port = 42421;
    auto bytes = announce::encode(a);
    ASSERT_TRUE(bytes);
    rt->announcement(*bytes, {asio::ip::make_address("10.77.0.5"), 42420});
    EXPECT_LE(rt->reconnection().retry("a-peer")->next, now);

    rt->unpair("a-peer");
    EXPECT_FALSE(rt->reconnection().proven("a-peer"));
}

// A paired peer heard where it proved itself is dialled early at most once per step of the
// back-off: one whose dials keep failing is not dialled again at each announcement.
TEST_F(Reconnect, AnnouncementsFromWhereItProvedItselfKeepTheBackOff) {
    paired_from_start({"z-peer"});
    auto s = add_session(
        std::nullopt, std::string(64, 'b'), false,
        runtime_test::coming_from(asio::ip::udp::endpoint{asio::ip::make_address("10.77.0.2"), 50000}));
    rt->hello(s.id, hello_from("z-peer"));
    ASSERT_TRUE(rt->reconnection().proven("z-peer"));
    rt->close_session(s.id, "heartbeat timeout", true);
    // Heard from 10.77.0.2, where it proved itself. The first announcement makes it due at
    // once; each hurried dial that fails begins the next step where the hurried one would
    // have ended: 2, 4, 8, 16, then every 30 s apart.
    EXPECT_EQ(failing_dials_heard_every_second("z-peer", 125),
              (std::vector<long>{0, 1, 3, 7, 15, 31, 61, 91, 121}));
}

}  // namespace
