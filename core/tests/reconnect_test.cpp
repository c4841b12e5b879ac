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
    hear(*rt, announcement_of("a-peer"), "10.77.0.5");
    // Its back-off ends, and it is dialled as it is heard, not at the upkeep's next tick: a
    // restarted peer waits for that dial.
    EXPECT_TRUE(dialing("a-peer"));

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

namespace {

using runtime_test::SessionOptions;
using namespace std::chrono_literals;

const std::string paired_fp(64, 'b');
const std::string stranger_fp(64, 'c');

asio::ip::udp::endpoint control_at(const std::string &ip, unsigned short port = 42421) {
    return {asio::ip::make_address(ip), port};
}
using Endpoints = std::vector<asio::ip::udp::endpoint>;

// Whoever answers a dial of a paired device without the certificate it was paired with is
// another device, whatever it claims: the paired device is dialled again with its back-off,
// its pairing stays, and where that device answered is not taken as the paired one's for a
// while. The stranger here announces z-peer from 10.77.0.9; z-peer itself is at 10.77.0.2.
class AnotherDeviceAnswers : public Reconnect {
protected:
    void SetUp() override { paired_from_start({"z-peer"}); }
    // A dial of z-peer that reached `ip` and became a session showing `fingerprint`.
    FakeSession dialled_at(const std::string &ip, const std::string &fingerprint, bool automatic) {
        SessionOptions options;
        options.automatic = automatic;
        options.remote = control_at(ip);
        return add_session(std::string("z-peer"), fingerprint, true, options);
    }
    // Hands the runtime the results of the dials started so far (none connects here); how many.
    int dials() {
        int count = 0;
        for (ConnectionEvent e; connection_events->try_recv(e) == chan::RecvStatus::Item; ++count)
            rt->connection_event(std::move(e));
        return count;
    }
    // The clock moves on to z-peer's next automatic dial.
    void until_due() {
        const auto *retry = rt->reconnection().retry("z-peer");
        ASSERT_TRUE(retry);
        now = std::max(now, retry->next);
    }
    std::string dial_address() { return rt->peer_table().peer("z-peer")->dial_address.address().to_string(); }
};

// Every way the stranger can end a dialled connection, before its own Hello or with one
// that is refused: none stops z-peer or touches its pairing. Only the paired certificate's
// own close, and the user's disconnect, stop it.
TEST_F(AnotherDeviceAnswers, NoCloseOfItsEndsTheReconnection) {
    struct Case {
        const char *what;
        std::function<void(std::uint64_t)> end;
        bool proven = false;  // the connection shows z-peer's paired certificate
        const char *told = reason::text::wrong_device;
        bool stops = false;
    };
    auto closed = [this](const char *reason) {
        return [this, reason](std::uint64_t id) { rt->close_session(id, reason, true); };
    };
    const Case cases[] = {
        {"code 1", closed(reason::text::pairing_declined_by_peer)},
        {"code 2", closed(reason::text::peer_disconnected)},
        {"code 3", closed(reason::text::peer_refused)},
        {"code 4", closed(reason::text::pairing_timed_out)},
        {"another code", closed(reason::text::peer_closed)},
        {"a broken frame", closed("read failed: early eof")},
        {"a Hello this device refuses",
         [this](std::uint64_t id) {
             auto hello = hello_from("z-peer");
             hello.min_protocol_version = 5;
             rt->hello(id, hello);
         }},
        {"a Hello with this device's own id",
         [this](std::uint64_t id) { rt->hello(id, hello_from("m-device")); }},
        {"a Hello under another id", [this](std::uint64_t id) { rt->hello(id, hello_from("x-peer")); }},
        {"no Hello at all",
         [this](std::uint64_t) {
             advance(9s);
             rt->maintenance();
         }},
        {"the paired device's own code 2", closed(reason::text::peer_disconnected), true,
         reason::text::peer_disconnected, true},
        {"the user's disconnect", [this](std::uint64_t) { rt->disconnect_peer("z-peer"); }, false,
         reason::text::local_request, true},
    };
    for (const Case &c : cases) {
        for (bool automatic : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (automatic ? ", automatic" : ", asked"));
            make_runtime();
            hear(*rt, announcement_of("z-peer"), "10.77.0.9");
            dials();  // the first automatic dial fails: no endpoint here
            auto s = dialled_at("10.77.0.9", c.proven ? paired_fp : stranger_fp, automatic);
            c.end(s.id);
            advance(1s);
            rt->flush_disconnects(true);

            ASSERT_FALSE(rt->sessions().contains(s.id));
            EXPECT_TRUE(rt->trust().trusts("z-peer", paired_fp));
            EXPECT_FALSE(rt->trust().unpaired("z-peer"));
            EXPECT_TRUE(events_named("unpaired").empty());
            EXPECT_EQ(stopped({"z-peer"}), c.stops ? 1u : 0u);
            // A dial of the user's says what ended it, and where another device answered.
            auto told = events_named("disconnected");
            const bool user = !automatic || std::string(c.told) == reason::text::local_request;
            ASSERT_EQ(told.size(), user ? 1u : 0u);
            if (user) {
                EXPECT_EQ(told[0]["reason"], c.told);
                EXPECT_EQ(told[0].contains("address"), std::string(c.told) == reason::text::wrong_device);
                if (told[0].contains("address")) {
                    EXPECT_EQ(told[0]["address"], "10.77.0.9");
                }
            }
            if (c.stops) continue;

            // The next dial goes to the device itself: the stranger's announcements reach the
            // table but do not send automatic dials there.
            hear(*rt, announcement_of("z-peer"), "10.77.0.2");
            hear(*rt, announcement_of("z-peer"), "10.77.0.9");
            EXPECT_EQ(dial_address(), "10.77.0.9");
            EXPECT_EQ(rt->dial_addresses("z-peer", true), Endpoints{control_at("10.77.0.2")});
            until_due();
            rt->auto_connect();
            EXPECT_TRUE(dialing("z-peer"));
            EXPECT_EQ(dials(), 1);
        }
    }
}

// Where another device answered is left out of automatic dials for a while; where z-peer
// proved itself is dialled beside whatever address it is announced at, and the user's own
// dial goes where z-peer was last announced all the same.
TEST_F(AnotherDeviceAnswers, WhereItAnsweredIsLeftForAWhile) {
    // z-peer proved itself at 10.77.0.5, then went quiet.
    auto s = add_session(std::nullopt, paired_fp, false,
                         runtime_test::coming_from({asio::ip::make_address("10.77.0.5"), 50000}));
    rt->hello(s.id, hello_from("z-peer"));
    rt->close_session(s.id, reason::text::heartbeat_timeout, true);
    hear(*rt, announcement_of("z-peer"), "10.77.0.9");
    until_due();
    rt->auto_connect();
    EXPECT_EQ(dials(), 2);  // the announced address and the proven one

    // The stranger answers there: its address is left out, the proven one is still dialled.
    rt->close_session(dialled_at("10.77.0.9", stranger_fp, true).id, reason::text::peer_disconnected, true);
    until_due();
    rt->auto_connect();
    EXPECT_EQ(dials(), 1);
    clear_events();
    rt->connect("z-peer");
    EXPECT_EQ(rt->dial_addresses("z-peer", false),
              (Endpoints{control_at("10.77.0.9"), control_at("10.77.0.5")}));
    EXPECT_EQ(dials(), 2);
    EXPECT_EQ(events_named("connecting").size(), 1u);

    // Without a proven address, nothing is dialled by itself; the user's dial still goes to
    // the one address known, and what answers there is told.
    make_runtime();
    hear(*rt, announcement_of("z-peer"), "10.77.0.9");
    dials();
    rt->close_session(dialled_at("10.77.0.9", stranger_fp, true).id, reason::text::peer_refused, true);
    until_due();
    rt->auto_connect();
    EXPECT_EQ(dials(), 0);
    rt->connect("z-peer");
    EXPECT_EQ(dials(), 1);

    // A minute later automatic dials go there again.
    advance(60s);
    rt->maintenance();
    hear(*rt, announcement_of("z-peer"), "10.77.0.9");
    EXPECT_EQ(rt->dial_addresses("z-peer", true), Endpoints{control_at("10.77.0.9")});
}

// z-peer left 10.77.0.2; the stranger announced it from 10.77.0.9 and answered the user's
// dial there; then z-peer took 10.77.0.9 (as with a new lease), or sits beside the stranger
// behind one address. Where another device answered never keeps z-peer out: announced there
// under its paired certificate it is dialled there at once, even while a dial elsewhere is
// in flight; at another port of that address it is dialled as ever; where it proved itself
// is trusted again.
TEST_F(AnotherDeviceAnswers, TheDeviceIsDialledWhereTheStrangerStood) {
    struct Case {
        const char *what;
        std::optional<std::string> fingerprint;
        unsigned short port = 42421;
        bool dialled_there = false;
    };
    const Case cases[] = {
        {"announced under its paired certificate", paired_fp, 42421, true},
        {"announced behind the address at another port", std::nullopt, 42500, true},
        {"announced without a certificate (the stranger)", std::nullopt},
        {"announced under another certificate", stranger_fp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_runtime();
        auto proven = add_session(std::nullopt, paired_fp, false,
                                  runtime_test::coming_from({asio::ip::make_address("10.77.0.2"), 50000}));
        rt->hello(proven.id, hello_from("z-peer"));
        rt->close_session(proven.id, reason::text::heartbeat_timeout, true);
        hear(*rt, announcement_of("z-peer"), "10.77.0.9");
        rt->connect("z-peer");
        dials();
        rt->close_session(dialled_at("10.77.0.9", stranger_fp, false).id, reason::text::peer_disconnected,
                          true);

        // An automatic dial to where z-peer proved itself is in flight when z-peer is heard.
        until_due();
        rt->auto_connect();
        ASSERT_TRUE(dialing("z-peer"));
        auto back = announcement_of("z-peer");
        back.fingerprint = c.fingerprint;
        back.control_port = c.port;
        hear(*rt, back, "10.77.0.9");
        EXPECT_TRUE(rt->peer_table().heard("z-peer"));
        const Endpoints expected = c.dialled_there
                                       ? Endpoints{control_at("10.77.0.9", c.port), control_at("10.77.0.2")}
                                       : Endpoints{control_at("10.77.0.2")};
        EXPECT_EQ(rt->dial_addresses("z-peer", true), expected);
        EXPECT_EQ(dials(), 1);  // the dial in flight failed

        // Under its paired certificate, the next dial comes at once.
        rt->auto_connect();
        EXPECT_EQ(dialing("z-peer"), c.fingerprint == paired_fp);
        if (!c.dialled_there) continue;
        until_due();
        rt->auto_connect();
        EXPECT_EQ(dials(), 2);

        // z-peer proves itself there: nothing of the stranger's answer is held against it.
        auto s = add_session(std::string("z-peer"), paired_fp, true, [&] {
            SessionOptions options;
            options.automatic = true;
            options.remote = control_at("10.77.0.9", c.port);
            return options;
        }());
        rt->hello(s.id, hello_from("z-peer"));
        ASSERT_TRUE(rt->sessions().of("z-peer", true));
        rt->close_session(s.id, reason::text::heartbeat_timeout, true);
        hear(*rt, announcement_of("z-peer"), "10.77.0.9");
        EXPECT_EQ(rt->dial_addresses("z-peer", true), Endpoints{control_at("10.77.0.9", c.port)});
    }
}

// A device that answers a dial under its paired id with another certificate (the device that
// lost its identity, or a stranger) is refused, yet its announcements keep it in the table:
// it is shown online, never brought down while it announces itself.
TEST_F(AnotherDeviceAnswers, ItsAnnouncementsStillReachTheTable) {
    hear(*rt, announcement_of("z-peer"), "10.77.0.9");
    dials();
    auto s = dialled_at("10.77.0.9", stranger_fp, true);
    rt->hello(s.id, hello_from("z-peer"));
    ASSERT_FALSE(rt->sessions().contains(s.id));
    for (int second = 0; second < 20; ++second) {
        advance(1s);
        auto other = announcement_of("z-peer");
        other.fingerprint = stranger_fp;
        hear(*rt, other, "10.77.0.9");
        rt->maintenance();
        dials();
    }
    EXPECT_TRUE(rt->peer_table().heard("z-peer"));
    EXPECT_EQ(rt->peer_table().peer("z-peer")->peer.address, "10.77.0.9");
    EXPECT_EQ(events_named("peer_up").size(), 1u);
    EXPECT_TRUE(events_named("peer_down").empty());
}

// Anyone can answer for any number of paired ids from any number of addresses: what is kept
// of them is bounded per device and in all.
TEST(Distrust, IsBoundedPerDeviceAndInAll) {
    runtime::Reconnection r;
    const runtime::Instant t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    auto address = [](int i) { return control_at("10.77.1." + std::to_string(i)); };
    for (int i = 1; i <= 5; ++i) r.distrust("p", address(i), t0 + std::chrono::seconds(i));
    EXPECT_FALSE(r.distrusted("p", address(1), t0 + 5s));  // the oldest gave way
    for (int i = 2; i <= 5; ++i) EXPECT_TRUE(r.distrusted("p", address(i), t0 + 5s)) << i;
    EXPECT_FALSE(r.distrusted("q", address(2), t0 + 5s));

    for (std::size_t i = 0; i < runtime::reconnect::max_distrusted_peers; ++i)
        r.distrust("peer-" + std::to_string(i), address(1), t0 + 10s + std::chrono::seconds(i));
    EXPECT_FALSE(r.distrusted("p", address(5), t0 + 10s));  // its distrust ended first
    EXPECT_TRUE(r.distrusted("peer-0", address(1), t0 + 10s));

    EXPECT_TRUE(r.distrusted("peer-0", address(1), t0 + 69s));
    EXPECT_FALSE(r.distrusted("peer-0", address(1), t0 + 70s));
    // An endpoint, not an address: another port of it is another device's.
    EXPECT_FALSE(r.distrusted("peer-0", control_at("10.77.1.1", 42500), t0 + 10s));
}

}  // namespace
