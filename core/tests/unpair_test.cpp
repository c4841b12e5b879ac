#include <gtest/gtest.h>

#include "runtime_fixture.h"
#include "secure/pairing.h"

namespace {

using runtime_test::of_type;
using runtime_test::RuntimeFixture;
using namespace std::chrono_literals;

// An unpair holds on both devices: the device the user unpaired here is neither dialled nor
// asked to pair until the user asks to connect to it; the other device learns that it is no
// longer paired from a refusal or a request to pair, proven by the certificate it was paired
// with, and then leaves the first alone too.
class Unpair : public RuntimeFixture {
protected:
    void SetUp() override {
        config.require_pairing = true;
        config.trusted_peers = {{"p-device", p_fp}};
        make_runtime();
    }

    // p-device (or whoever shows `fp`) connects to this device and says Hello.
    FakeSession came(const std::string &fp) {
        auto s = add_session(std::nullopt, fp, false);
        rt->hello(s.id, hello_from("p-device"));
        return s;
    }
    const runtime::Session *session(const FakeSession &s) { return rt->sessions().find(s.id); }
    bool dialled(const std::string &peer_id) { return rt->reconnection().dialing(peer_id); }

    const std::string p_fp = std::string(64, 'b');
    const std::string stranger_fp = std::string(64, 'c');
};

// The user unpairs a connected device: it is told so, and when it comes back (it still
// trusts this one, or its user asks to pair) nothing is asked here unless it asks.
TEST_F(Unpair, TheUsersUnpairHoldsWhenTheDeviceComesBack) {
    auto live = came(p_fp);
    ASSERT_TRUE(session(live) && session(live)->is_admitted());
    rt->unpair("p-device");
    EXPECT_FALSE(session(live));  // refused with "unpaired": code 3 tells the other side
    ASSERT_EQ(events_named("unpaired").size(), 1u);
    EXPECT_EQ(events_named("unpaired")[0]["by_peer"], false);
    EXPECT_TRUE(rt->trust().unpaired("p-device"));

    // The same after a restart, with what the host kept.
    config.trusted_peers.clear();
    config.unpaired_peers = {"p-device"};
    make_runtime();
    ASSERT_TRUE(rt->trust().unpaired("p-device"));

    // It comes back still trusting this device: it waits here, unasked, and once it shows
    // that it let this device in (its displays), it is turned away without a word here.
    auto back = came(p_fp);
    ASSERT_TRUE(session(back));
    EXPECT_TRUE(session(back)->waits_to_pair());
    EXPECT_TRUE(of_type<protocol::PairRequest>(sent(back)).empty());
    rt->message(back.id, protocol::Displays{}, transport::Permit{});
    EXPECT_FALSE(session(back));
    // One that says nothing is turned away after a while.
    auto silent = came(p_fp);
    for (int s = 0; s < 9; ++s) {
        advance(1s);
        heard_from(silent.id);
        rt->maintenance();
    }
    ASSERT_TRUE(session(silent));
    advance(1s);
    rt->maintenance();
    EXPECT_FALSE(session(silent));
    advance(1s);
    rt->flush_disconnects(true);
    EXPECT_TRUE(events_named("pairing_requested").empty());
    EXPECT_TRUE(events_named("disconnected").empty());

    // Its own user asks to pair: its request is asked like any other.
    auto asking = came(p_fp);
    rt->message(asking.id, protocol::PairRequest{}, transport::Permit{});
    ASSERT_TRUE(session(asking) && session(asking)->pairing);
    rt->close_session(asking.id, reason::text::core_stopped, true);

    // The user here presses Connect while it waits: it is asked to pair at once.
    auto waiting = came(p_fp);
    sent(waiting);
    rt->connect("p-device");
    ASSERT_TRUE(session(waiting) && session(waiting)->pairing);
    EXPECT_EQ(of_type<protocol::PairRequest>(sent(waiting)).size(), 1u);
    EXPECT_FALSE(rt->trust().unpaired("p-device"));
}

// A device the user unpaired is not dialled by itself, placed or not, until the user
// connects to it.
TEST_F(Unpair, AnUnpairedDeviceIsNotDialled) {
    config.require_pairing = false;
    config.trusted_peers.clear();
    config.unpaired_peers = {"z-device"};
    config.placements = {{"z-device", arrangement::Offset{100, 0}, 1},
                         {"z-other", arrangement::Offset{-100, 0}, 1}};
    make_runtime();
    heard(*rt, "z-device", now);
    heard(*rt, "z-other", now);
    rt->auto_connect();
    EXPECT_FALSE(dialled("z-device"));
    EXPECT_TRUE(dialled("z-other"));
    rt->connect("z-device");
    EXPECT_TRUE(dialled("z-device"));
}

// What a refusal or a request teaches this device about a device it trusts: only the
// device proven by the certificate it was paired with can end the pairing.
TEST_F(Unpair, OnlyTheDeviceProvenByItsCertificateEndsThePairing) {
    struct Case {
        const char *what;
        bool proven;      // the connection shows the certificate p-device was paired with
        bool outgoing;    // this device dialled it, by itself
        bool admitted;    // its Hello was accepted and it was let in
        const char *end;  // "refused", "closed", "declined" (the close code's reason), "request"
        bool unpaired;    // this device no longer trusts p-device afterwards
        bool pairing;     // a pairing runs afterwards
    };
    const Case cases[] = {
        {"its refusal of a session let in", true, true, true, "refused", true, false},
        {"its refusal of a session it dialled", true, false, true, "refused", true, false},
        {"a stranger at its address refuses", false, true, false, "refused", false, false},
        {"it closes as usual", true, true, true, "closed", false, false},
        {"its user disconnects", true, true, true, "disconnected", false, false},
        {"it asks to pair on a connection it made", true, false, true, "request", true, true},
        {"it asks to pair when dialled by itself", true, true, true, "request", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_runtime();
        heard(*rt, "p-device", now);
        pump();  // its first automatic dial fails: no endpoint here
        const std::string fp = c.proven ? p_fp : stranger_fp;
        auto s =
            add_session(c.outgoing ? std::optional<std::string>("p-device") : std::nullopt, fp, c.outgoing,
                        c.outgoing ? runtime_test::dialled_automatically() : runtime_test::SessionOptions{});
        if (c.admitted) {
            rt->hello(s.id, hello_from("p-device"));
            ASSERT_TRUE(session(s) && session(s)->is_admitted());
        }
        const std::string end = c.end;
        if (end == "request")
            rt->message(s.id, protocol::PairRequest{}, transport::Permit{});
        else
            rt->close_session(s.id,
                              end == "refused"        ? reason::text::peer_refused
                              : end == "disconnected" ? reason::text::peer_disconnected
                                                      : reason::text::peer_closed,
                              true);
        EXPECT_EQ(rt->trust().paired("p-device"), !c.unpaired);
        EXPECT_EQ(rt->trust().unpaired("p-device"), c.unpaired);
        const auto told = events_named("unpaired");
        ASSERT_EQ(told.size(), c.unpaired ? 1u : 0u);
        if (c.unpaired) {
            EXPECT_EQ(told[0]["by_peer"], true);
        }
        EXPECT_EQ(session(s) && session(s)->pairing, c.pairing);
        EXPECT_TRUE(events_named("pairing_requested").empty());
        if (c.unpaired && !c.pairing) {
            advance(1s);
            rt->flush_disconnects(true);
            const auto gone = events_named("disconnected");
            ASSERT_EQ(gone.size(), 1u);
            EXPECT_EQ(gone[0]["reason"], "unpaired");
        }
        // Once it is no longer paired, it is no longer dialled by itself.
        if (c.unpaired) {
            advance(60s);
            heard(*rt, "p-device", now);
            rt->auto_connect();
            EXPECT_FALSE(dialled("p-device"));
        }
    }
}

}  // namespace
