// A newer connection of a device that already has a session here: the rule between the two
// keeps the older session only while its peer still answers.
#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace {

using namespace std::chrono_literals;
using runtime_test::of_type;

const std::string fp_peer(64, 'b');

// Our id "m-device" sorts before "p-peer": between our dial and theirs, the rule keeps ours.
class NewerConnection : public runtime_test::RuntimeFixture {
protected:
    // The session this device dialled to the peer, admitted; what it queued is dropped. It
    // has run for as long as a device that restarts takes at least to dial again.
    FakeSession dialled() {
        auto s = add_session(std::string("p-peer"), fp_peer, true);
        rt->message(s.id, hello_from("p-peer"), {});
        EXPECT_TRUE(rt->sessions().find(s.id)->is_admitted());
        (void)sent(s);
        advance(runtime::crossed_dials);
        return s;
    }
    // A connection the peer dialled, with its Hello.
    FakeSession dialled_back() {
        auto s = add_session(std::nullopt, fp_peer, false);
        rt->message(s.id, hello_from("p-peer"), {});
        return s;
    }
    bool admitted(const FakeSession &s) {
        const auto *session = rt->sessions().find(s.id);
        return session && session->is_admitted();
    }
    bool waiting(const FakeSession &s) {
        const auto *session = rt->sessions().find(s.id);
        return session && session->held && !session->hello_accepted();
    }
    // The Pings that asked whether the peer is still there (nonces above every tick's).
    static std::vector<protocol::Ping> questions(const std::vector<protocol::WireMessage> &sent) {
        std::vector<protocol::Ping> out;
        for (const auto &ping : of_type<protocol::Ping>(sent))
            if (ping.nonce >> 63) out.push_back(ping);
        return out;
    }
    std::size_t disconnected() {
        rt->flush_disconnects(true);
        return events_named("disconnected").size();
    }
};

TEST_F(NewerConnection, ASilentSessionGivesWayAtOnce) {
    auto old = dialled();
    rt->maintenance();  // a Ping the peer, killed meanwhile, never answers
    advance(runtime::gone_after);
    auto back = dialled_back();
    EXPECT_FALSE(rt->sessions().contains(old.id));
    EXPECT_TRUE(admitted(back));
    EXPECT_TRUE(questions(sent(old)).empty());
    EXPECT_EQ(events_named("connected").size(), 2u);
    EXPECT_EQ(disconnected(), 0u);
}

TEST_F(NewerConnection, AnUnansweredQuestionLetsTheNewerConnectionGoOn) {
    auto old = dialled();
    auto back = dialled_back();
    EXPECT_TRUE(waiting(back));
    ASSERT_EQ(questions(sent(old)).size(), 1u);

    // What the peer sends after its Hello waits with it, in order: no "message before hello".
    rt->message(back.id, protocol::Displays{{{0, 0, 640, 480, 1}}}, {});
    rt->message(back.id, protocol::Ping{5}, {});
    EXPECT_TRUE(waiting(back));
    EXPECT_TRUE(sent(back).empty());

    advance(runtime::answer_within - 1ms);
    rt->settle_probes();
    EXPECT_TRUE(rt->sessions().contains(old.id));
    advance(1ms);
    rt->settle_probes();
    EXPECT_FALSE(rt->sessions().contains(old.id));
    pump();
    EXPECT_TRUE(admitted(back));
    EXPECT_EQ(rt->layout().announced_displays("p-peer").value()[0].width, 640);
    auto pongs = of_type<protocol::Pong>(sent(back));
    ASSERT_EQ(pongs.size(), 1u);
    EXPECT_EQ(pongs[0].nonce, 5u);
    EXPECT_EQ(disconnected(), 0u);
}

TEST_F(NewerConnection, AnAnsweredQuestionLeavesItToTheRule) {
    auto old = dialled();
    auto back = dialled_back();
    auto again = dialled_back();
    EXPECT_TRUE(waiting(back) && waiting(again));
    auto asked = questions(sent(old));
    ASSERT_EQ(asked.size(), 1u);  // one question at a time, whoever waits on it

    // A connection that floods while it waits gives way.
    for (std::size_t i = 0; i < runtime::max_held_messages; ++i) rt->message(again.id, protocol::Ping{i}, {});
    EXPECT_TRUE(waiting(again));
    rt->message(again.id, protocol::Ping{99}, {});
    EXPECT_FALSE(rt->sessions().contains(again.id));

    // An answer to an ordinary Ping is not the answer.
    rt->message(old.id, protocol::Pong{1}, {});
    pump();
    EXPECT_TRUE(waiting(back));
    rt->message(old.id, protocol::Pong{asked[0].nonce}, {});
    pump();
    EXPECT_FALSE(rt->sessions().contains(back.id));
    EXPECT_TRUE(admitted(old));
    // Settled: a late time-out changes nothing.
    advance(10s);
    rt->settle_probes();
    EXPECT_TRUE(admitted(old));
    EXPECT_EQ(disconnected(), 0u);
}

TEST_F(NewerConnection, AQuestionIsSettledByItsOwnTimer) {
    // The main loop's clock, which the timer keeps.
    now = std::chrono::steady_clock::now() - runtime::crossed_dials;
    auto old = dialled();
    auto back = dialled_back();
    ASSERT_TRUE(waiting(back));
    // Nothing else runs: no upkeep tick, no message.
    ASSERT_EQ(io.run_one_for(std::chrono::seconds(30)), 1u);
    now = std::chrono::steady_clock::now();
    pump();
    EXPECT_FALSE(rt->sessions().contains(old.id));
    EXPECT_TRUE(admitted(back));
}

// Two devices that dialled each other: this fixture's runtime ("m-device") and a second one
// ("p-peer"), each with its end of both connections.
class CrossedDials : public NewerConnection {
protected:
    struct Ends {
        FakeSession here, there;
    };

    void SetUp() override {
        NewerConnection::SetUp();
        model::CoreConfig theirs = config;
        theirs.device_id = "p-peer";
        theirs.device_name = "p-peer";
        auto [tx, rx] = chan::unbounded<ConnectionEvent>();
        peer_events = std::make_unique<chan::Receiver<ConnectionEvent>>(std::move(rx));
        peer = new_runtime(theirs, fp_peer, std::make_shared<runtime_test::Recorded>(), tx);
        by_us = {add_session_to(*rt, std::string("p-peer"), fp_peer),
                 add_session_to(*peer, std::nullopt, own_fingerprint)};
        by_them = {add_session_to(*rt, std::nullopt, fp_peer),
                   add_session_to(*peer, std::string("m-device"), own_fingerprint)};
    }

    // Carries messages both ways, closes each end whose other end closed, and runs what each
    // side left for its next turn, until nothing moves.
    void settle() {
        for (bool moved = true; moved;) {
            moved = false;
            for (Ends *c : {&by_us, &by_them}) {
                for (auto &m : drain(*c->here.control)) {
                    peer->message(c->there.id, std::move(m), {});
                    moved = true;
                }
                for (auto &m : drain(*c->there.control)) {
                    rt->message(c->here.id, std::move(m), {});
                    moved = true;
                }
                bool here_open = rt->sessions().contains(c->here.id);
                bool there_open = peer->sessions().contains(c->there.id);
                if (here_open != there_open) {
                    if (here_open) rt->close_session(c->here.id, reason::text::peer_closed, true);
                    if (there_open) peer->close_session(c->there.id, reason::text::peer_closed, true);
                    moved = true;
                }
            }
            ConnectionEvent e;
            while (connection_events->try_recv(e) == chan::RecvStatus::Item) {
                rt->connection_event(std::move(e));
                moved = true;
            }
            while (peer_events->try_recv(e) == chan::RecvStatus::Item) {
                peer->connection_event(std::move(e));
                moved = true;
            }
        }
    }

    std::unique_ptr<runtime::Runtime> peer;
    std::unique_ptr<chan::Receiver<ConnectionEvent>> peer_events;
    Ends by_us;    // dialled by m-device, whose id sorts first
    Ends by_them;  // dialled by p-peer
};

// Each device takes the two Hellos in either order, at once or (a loaded machine) seconds
// apart: both end with the one connection that the device whose id sorts first dialled.
TEST_F(CrossedDials, EndInOneSessionOnBothSides) {
    for (auto apart : {0s, 3s})
        for (bool ours_first_here : {true, false})
            for (bool ours_first_there : {true, false}) {
                SCOPED_TRACE(testing::Message() << apart.count() << ours_first_here << ours_first_there);
                SetUp();
                Ends *here_order[] = {ours_first_here ? &by_us : &by_them,
                                      ours_first_here ? &by_them : &by_us};
                Ends *there_order[] = {ours_first_there ? &by_us : &by_them,
                                       ours_first_there ? &by_them : &by_us};
                for (int i = 0; i < 2; ++i) {
                    if (i) advance(apart);  // both runtimes read the fixture's clock
                    rt->message(here_order[i]->here.id, hello_from("p-peer"), {});
                    peer->message(there_order[i]->there.id, hello_from("m-device"), {});
                }
                settle();
                EXPECT_EQ(rt->sessions().size(), 1u);
                EXPECT_EQ(peer->sessions().size(), 1u);
                EXPECT_TRUE(admitted(by_us.here));
                const auto *there = peer->sessions().find(by_us.there.id);
                EXPECT_TRUE(there && there->is_admitted());
            }
}

}  // namespace
