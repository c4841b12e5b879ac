#include <gtest/gtest.h>

#include <functional>

#include "runtime_fixture.h"
#include "secure/pairing.h"

namespace {

using runtime_test::of_type;
using runtime_test::RuntimeFixture;
using Bytes32 = std::array<std::uint8_t, 32>;

std::string hex(const Bytes32 &d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes32 counting(std::uint8_t from) {
    Bytes32 n{};
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(from + i);
    return n;
}

TEST(PairingDigest, MatchesIndependentVectors) {
    std::string fa, fb;
    for (int i = 0; i < 32; ++i) {
        fa += "ab";
        fb += "cd";
    }
    EXPECT_EQ(secure::pairing_code_label.size(), 24u);
    EXPECT_EQ(secure::pairing_commitment_label.size(), 30u);
    EXPECT_EQ(hex(secure::pairing_commitment(counting(0), fa, fb)),
              "ea80bc7db7aacabbf7db3cff74122f1994137b2e25669a43410bf6936b4eeebb");
    EXPECT_EQ(hex(secure::pairing_digest(secure::pairing_code_label, fa, fb, {counting(0), counting(32)})),
              "41b2f53479de5cf33c220d587f96accbb6dbed13a4bc948ecfcc0abdff46bb90");
    EXPECT_EQ(secure::pairing_code(fa, fb, counting(0), counting(32)), 247220u);
    // Swapping the roles gives another code: both sides must agree on who committed.
    EXPECT_NE(secure::pairing_code(fb, fa, counting(0), counting(32)), 247220u);
}

TEST(PairingDigest, CodeTextHasSixDigits) {
    EXPECT_EQ(secure::pairing_code_text(4217), "004217");
    EXPECT_EQ(secure::pairing_code_text(0), "000000");
    EXPECT_EQ(secure::pairing_code_text(999999), "999999");
}

TEST(PairingDigest, NoncesDiffer) {
    auto first = secure::pairing_nonce();
    auto second = secure::pairing_nonce();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

class Pairing : public RuntimeFixture {
protected:
    // Each device makes its own runtime; the fixture's is not needed.
    void SetUp() override {}

    // One device of a two-device test: its Runtime, its events and its session with the other.
    struct Device {
        std::unique_ptr<runtime::Runtime> rt;
        std::shared_ptr<runtime_test::Recorded> recorded;
        FakeSession session{0, nullptr};
        std::string id;
        std::string fingerprint;

        std::vector<Json> named(const std::string &name) const {
            std::lock_guard lock(recorded->mutex);
            std::vector<Json> out;
            for (const auto &e : recorded->events)
                if (e["event"] == name) out.push_back(e);
            return out;
        }
        const runtime::Session *session_state() const { return rt->sessions().find(session.id); }
    };

    // Runs `fn` with the fixture's runtime slot holding `d`'s Runtime.
    void with(Device &d, const std::function<void()> &fn) {
        std::swap(rt, d.rt);
        std::swap(recorded, d.recorded);
        fn();
        std::swap(rt, d.rt);
        std::swap(recorded, d.recorded);
    }

    Device make_device(const std::string &id, char fp, bool require) {
        config.device_id = id;
        config.require_pairing = require;
        own_fingerprint = std::string(64, fp);
        make_runtime();
        Device d;
        d.id = id;
        d.fingerprint = own_fingerprint;
        std::swap(d.rt, rt);
        std::swap(d.recorded, recorded);
        return d;
    }

    // `dialler` dialled `acceptor`; both Hellos are handled.
    void connect(Device &dialler, Device &acceptor, std::uint64_t dialler_caps = 0x2F1B) {
        with(dialler, [&] { dialler.session = add_session(acceptor.id, acceptor.fingerprint, true); });
        with(acceptor, [&] { acceptor.session = add_session(std::nullopt, dialler.fingerprint, false); });
        acceptor.rt->hello(acceptor.session.id, hello_from(dialler.id, dialler_caps));
        dialler.rt->hello(dialler.session.id, hello_from(acceptor.id));
    }

    // Carries what each side queued to the other until both are quiet; returns everything carried.
    std::vector<protocol::WireMessage> pump(Device &a, Device &b) {
        std::vector<protocol::WireMessage> carried;
        for (bool moved = true; moved;) {
            moved = false;
            for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
                if (!from->session_state() || !to->session_state()) return carried;
                for (auto &m : sent(from->session)) {
                    carried.push_back(m);
                    to->rt->message(to->session.id, std::move(m), transport::Permit{});
                    moved = true;
                }
            }
        }
        return carried;
    }

    Device a = make_device("a-device", 'a', true);
    Device b = make_device("b-device", 'b', true);
};

TEST_F(Pairing, BothDevicesShowOneCodeAndTrustEachOtherAfterBothAccept) {
    connect(a, b);
    auto carried = pump(a, b);
    EXPECT_EQ(of_type<protocol::PairRequest>(carried).size(), 2u);
    EXPECT_EQ(of_type<protocol::PairCommit>(carried).size(), 1u);
    EXPECT_EQ(of_type<protocol::PairNonce>(carried).size(), 1u);
    EXPECT_EQ(of_type<protocol::PairReveal>(carried).size(), 1u);

    auto on_a = a.named("pairing_requested"), on_b = b.named("pairing_requested");
    ASSERT_EQ(on_a.size(), 1u);
    ASSERT_EQ(on_b.size(), 1u);
    EXPECT_EQ(on_a[0]["code"], on_b[0]["code"]);
    EXPECT_EQ(on_a[0]["code"].get<std::string>().size(), 6u);
    EXPECT_EQ(on_a[0]["peer_id"], "b-device");
    EXPECT_EQ(on_a[0]["fingerprint"], b.fingerprint);
    EXPECT_EQ(on_a[0]["name"], "peer b-device");
    EXPECT_EQ(on_a[0]["platform"], "unknown");
    EXPECT_EQ(on_b[0]["fingerprint"], a.fingerprint);
    EXPECT_TRUE(a.session_state()->pairing->committer);
    EXPECT_FALSE(b.session_state()->pairing->committer);

    // One user accepts (twice): one PairAccept, nothing trusted yet.
    a.rt->accept_pairing("b-device");
    a.rt->accept_pairing("b-device");
    carried = pump(a, b);
    EXPECT_EQ(of_type<protocol::PairAccept>(carried).size(), 1u);
    EXPECT_TRUE(a.named("paired").empty());
    EXPECT_TRUE(b.named("paired").empty());
    EXPECT_TRUE(a.rt->trust().empty());

    b.rt->accept_pairing("a-device");
    pump(a, b);
    for (auto [self, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        auto paired = self->named("paired");
        ASSERT_EQ(paired.size(), 1u);
        EXPECT_EQ(paired[0]["peer_id"], other->id);
        EXPECT_EQ(paired[0]["fingerprint"], other->fingerprint);
        EXPECT_EQ(self->rt->trust().certificate(other->id), other->fingerprint);
        EXPECT_TRUE(self->session_state()->is_admitted());
        EXPECT_FALSE(self->session_state()->pairing);
        auto connected = self->named("connected");
        ASSERT_EQ(connected.size(), 1u);
        EXPECT_EQ(connected[0]["paired"], true);
        EXPECT_TRUE(self->named("pairing_ended").empty());
    }

    // A late PairAccept after pairing is over is ignored.
    a.rt->message(a.session.id, protocol::PairAccept{}, transport::Permit{});
    EXPECT_TRUE(a.session_state());
    EXPECT_EQ(a.named("paired").size(), 1u);
}

TEST_F(Pairing, DiallerCommitsEvenWhenTheAcceptorAsked) {
    a.rt->set_require_pairing(false);
    connect(a, b);
    EXPECT_TRUE(a.session_state()->is_admitted());
    pump(a, b);
    ASSERT_TRUE(a.session_state()->pairing);
    EXPECT_TRUE(a.session_state()->pairing->committer);
    EXPECT_EQ(a.named("pairing_requested").at(0)["code"], b.named("pairing_requested").at(0)["code"]);
    a.rt->accept_pairing("b-device");
    b.rt->accept_pairing("a-device");
    pump(a, b);
    EXPECT_EQ(a.named("paired").size(), 1u);
    EXPECT_EQ(b.named("paired").size(), 1u);
    // Already admitted before pairing: not admitted (nor announced) a second time.
    EXPECT_EQ(a.named("connected").size(), 1u);
    EXPECT_EQ(b.named("connected").size(), 1u);
    EXPECT_TRUE(b.session_state()->is_admitted());
}

TEST_F(Pairing, DeclineEndsTheSessionAndTrustsNothing) {
    connect(a, b);
    pump(a, b);
    b.rt->accept_pairing("a-device");
    pump(a, b);
    // Discovery still hears b, so its stop is kept (a stranger's goes with its session).
    heard(*a.rt, "b-device", now);
    a.rt->reject_pairing("b-device");
    EXPECT_FALSE(a.session_state());
    auto ended = a.named("pairing_ended");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0]["reason"], "pairing declined");
    ASSERT_EQ(a.named("disconnected").size(), 1u);
    EXPECT_EQ(a.named("disconnected")[0]["reason"], "pairing declined");
    EXPECT_TRUE(a.rt->reconnection().stopped("b-device"));
    EXPECT_TRUE(a.rt->trust().empty());
    EXPECT_TRUE(b.rt->trust().empty());
    // Accept and reject for a device with no pairing do nothing.
    a.rt->reject_pairing("b-device");
    a.rt->accept_pairing("nobody");
    EXPECT_EQ(a.named("pairing_ended").size(), 1u);
}

TEST_F(Pairing, AcceptBeforeTheCodeIsKnownChangesNothing) {
    connect(a, b);
    a.rt->accept_pairing("b-device");  // the nonce has not arrived: no code yet
    EXPECT_EQ(of_type<protocol::PairAccept>(sent(a.session)).size(), 0u);
    EXPECT_FALSE(a.session_state()->pairing->accepted_here);
}

TEST_F(Pairing, PairingTimesOutAfter120Seconds) {
    connect(a, b);
    pump(a, b);
    for (int second = 1; second <= 120; ++second) {
        advance(std::chrono::seconds(1));
        a.rt->message(a.session.id, protocol::Pong{0}, transport::Permit{});
        a.rt->maintenance();
    }
    ASSERT_TRUE(a.session_state());
    advance(std::chrono::seconds(1));
    a.rt->maintenance();
    EXPECT_FALSE(a.session_state());
    ASSERT_EQ(a.named("pairing_ended").size(), 1u);
    EXPECT_EQ(a.named("pairing_ended")[0]["reason"], "pairing timed out");
    EXPECT_TRUE(a.rt->trust().empty());
}

// A single device facing a scripted peer: protocol faults end the pairing.
class PairingFaults : public RuntimeFixture {
protected:
    // A session on which a pairing runs; `committer` means this device dialled.
    FakeSession pairing_session(bool committer) {
        rt->set_require_pairing(true);
        // Each case starts with a device that was never turned away: the holds and the pause
        // of the cases before have run out.
        advance(std::chrono::hours(1));
        auto s = add_session(committer ? std::optional<std::string>("p-device") : std::nullopt, peer_fp,
                             committer);
        rt->hello(s.id, hello_from("p-device"));
        EXPECT_TRUE(rt->sessions().find(s.id)->pairing);
        sent(s);
        return s;
    }
    const std::string peer_fp = std::string(64, 'f');
};

TEST_F(PairingFaults, MessagesOutOfOrderOrNotMatchingRefuseThePairing) {
    Bytes32 committed = counting(7);
    auto commit = protocol::PairCommit{secure::pairing_commitment(committed, peer_fp, own_fingerprint)};
    struct Case {
        bool committer;
        std::vector<protocol::WireMessage> script;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {false,
         {commit, protocol::PairReveal{counting(8)}},
         "a pairing nonce that does not match its commitment"},
        {false, {protocol::PairReveal{committed}}, "a pairing reveal before its commitment"},
        {false, {commit, commit}, "an unexpected pairing commitment"},
        {false, {protocol::PairNonce{counting(1)}}, "an unexpected pairing nonce"},
        {false, {commit, protocol::PairAccept{}}, "a pairing acceptance before the code"},
        {true, {protocol::PairCommit{counting(1)}}, "an unexpected pairing commitment"},
        {true, {protocol::PairReveal{counting(1)}}, "an unexpected pairing reveal"},
        {true,
         {protocol::PairNonce{counting(1)}, protocol::PairNonce{counting(2)}},
         "an unexpected pairing nonce"},
        {true, {protocol::PairAccept{}}, "a pairing acceptance before the code"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.problem);
        clear_events();
        auto s = pairing_session(c.committer);
        for (const auto &m : c.script) rt->message(s.id, m, transport::Permit{});
        EXPECT_FALSE(rt->sessions().find(s.id));
        auto errors = events_named("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]["message"], "p-device sent " + c.problem + "; pairing refused");
        ASSERT_EQ(events_named("pairing_ended").size(), 1u);
        EXPECT_EQ(events_named("pairing_ended")[0]["reason"], "pairing failed");
        EXPECT_TRUE(rt->trust().empty());
    }
}

TEST_F(PairingFaults, MatchingRevealShowsTheCommitterFirstCode) {
    auto s = pairing_session(false);
    Bytes32 theirs = counting(7);
    rt->message(s.id, protocol::PairCommit{secure::pairing_commitment(theirs, peer_fp, own_fingerprint)},
                transport::Permit{});
    auto replies = sent(s);
    ASSERT_EQ(replies.size(), 1u);
    Bytes32 mine = std::get<protocol::PairNonce>(replies[0]).nonce;
    rt->message(s.id, protocol::PairReveal{theirs}, transport::Permit{});
    auto shown = events_named("pairing_requested");
    ASSERT_EQ(shown.size(), 1u);
    auto code = secure::pairing_code(peer_fp, own_fingerprint, theirs, mine);
    EXPECT_EQ(shown[0]["code"], secure::pairing_code_text(code));
    // Asking to connect again shows the same code again.
    rt->connect("p-device");
    EXPECT_EQ(events_named("pairing_requested").size(), 2u);
}

TEST_F(PairingFaults, SecondPairingIsRefusedAndTheFirstGoesOn) {
    auto first = pairing_session(false);
    auto second = add_session(std::nullopt, std::string(64, 'e'), false);
    rt->hello(second.id, hello_from("q-device"));
    EXPECT_FALSE(rt->sessions().find(second.id));
    ASSERT_TRUE(rt->sessions().find(first.id));
    EXPECT_TRUE(rt->sessions().find(first.id)->pairing);
    // Nobody here asked for it, and its id proves nothing: the user is not told.
    advance(std::chrono::seconds(1));
    rt->flush_disconnects(false);
    EXPECT_TRUE(events_named("disconnected").empty());
    // A request from an admitted peer while the pairing runs is refused the same way, and
    // that peer's disconnection is reported.
    rt->set_require_pairing(false);
    auto third = add_session(std::nullopt, std::string(64, 'd'), false);
    rt->hello(third.id, hello_from("r-device"));
    ASSERT_TRUE(rt->sessions().find(third.id)->is_admitted());
    rt->message(third.id, protocol::PairRequest{}, transport::Permit{});
    EXPECT_FALSE(rt->sessions().find(third.id));
    EXPECT_TRUE(rt->sessions().find(first.id)->pairing);
    advance(std::chrono::seconds(1));
    rt->flush_disconnects(false);
    ASSERT_EQ(events_named("disconnected").size(), 1u);
    EXPECT_EQ(events_named("disconnected")[0]["peer_id"], "r-device");
    EXPECT_EQ(events_named("disconnected")[0]["reason"], "another pairing is in progress");
}

// Pairing requests nobody here asked for, from scripted peers that each come in from an address
// with an id and a certificate of their own.
class Unsolicited : public PairingFaults {
protected:
    void SetUp() override {
        PairingFaults::SetUp();
        rt->set_require_pairing(true);
    }

    // An incoming connection says Hello and asks to pair; its session, or none when turned away.
    std::optional<FakeSession> ask(const std::string &id, const std::string &fp, const char *address) {
        auto s = add_session(
            std::nullopt, fp, false,
            runtime_test::coming_from(asio::ip::udp::endpoint{asio::ip::make_address(address), 42421}));
        rt->hello(s.id, hello_from(id));
        if (!rt->sessions().find(s.id)) return std::nullopt;
        EXPECT_TRUE(rt->sessions().find(s.id)->pairing);
        return s;
    }

    // As `ask`, and the peer carries the exchange on until the question is in front of the user.
    std::optional<FakeSession> shown(const std::string &id, const std::string &fp, const char *address) {
        auto s = ask(id, fp, address);
        if (!s) return s;
        const Bytes32 theirs = counting(3);
        rt->message(s->id, protocol::PairCommit{secure::pairing_commitment(theirs, fp, own_fingerprint)},
                    transport::Permit{});
        rt->message(s->id, protocol::PairReveal{theirs}, transport::Permit{});
        EXPECT_EQ(rt->sessions().find(s->id)->pairing->stage, runtime::PairingState::Stage::Confirming);
        return s;
    }

    // The user's own dial to `id` says Hello; its session, which is pairing.
    FakeSession dial(const std::string &id, const std::string &fp) {
        auto s = add_session(id, fp, true);
        rt->hello(s.id, hello_from(id));
        EXPECT_TRUE(rt->sessions().find(s.id) && rt->sessions().find(s.id)->pairing);
        return s;
    }

    const std::string p_fp = std::string(64, 'a'), q_fp = std::string(64, 'b'), r_fp = std::string(64, 'c');
};

// A certificate whose pairing went unfinished waits before it may ask again, from any id or
// address; what it claimed holds off no other certificate.
TEST_F(Unsolicited, AnUnfinishedRequesterWaitsByItsCertificateAlone) {
    auto p = shown("p-device", p_fp, "10.77.0.2");
    ASSERT_TRUE(p);
    rt->close_session(p->id, "peer closed the connection", true);  // it gave its question up itself
    const auto told = events().size();
    advance(std::chrono::seconds(29));
    EXPECT_FALSE(ask("p-device", p_fp, "10.77.0.2"));
    EXPECT_FALSE(ask("r-device", p_fp, "10.77.0.9"));
    EXPECT_EQ(events().size(), told);  // turned away without a word to the user
    // The device whose id p claimed, from p's address too, is let in at once.
    auto q = ask("p-device", q_fp, "10.77.0.2");
    ASSERT_TRUE(q);
    rt->message(q->id, protocol::PairRequest{}, transport::Permit{});  // asking twice changes nothing
    ASSERT_TRUE(rt->sessions().find(q->id));
    rt->close_session(q->id, "peer closed the connection", true);

    // p's wait is over; giving up again while that wait is remembered doubles the next one.
    advance(std::chrono::seconds(1));
    p = ask("p-device", p_fp, "10.77.0.2");
    ASSERT_TRUE(p);
    rt->close_session(p->id, "peer closed the connection", true);
    advance(std::chrono::seconds(59));
    EXPECT_FALSE(ask("p-device", p_fp, "10.77.0.2"));
    advance(std::chrono::seconds(1));
    p = ask("p-device", p_fp, "10.77.0.2");
    ASSERT_TRUE(p);
    rt->close_session(p->id, "peer closed the connection", true);

    // The user's own dial is never held off, and declining it holds nothing.
    auto mine = dial("p-device", p_fp);
    rt->reject_pairing("p-device");
    EXPECT_FALSE(rt->sessions().find(mine.id));
    EXPECT_TRUE(ask("q-device", q_fp, "10.77.0.3"));
}

// After the user declines a question, the next unsolicited one waits, from whatever id,
// certificate and address it comes. A question left to lapse holds nobody else back.
TEST_F(Unsolicited, QuestionsArePacedAsAClassAfterADecline) {
    struct Step {
        int at_s;           // seconds since the start
        const char *then;   // "shown": a fresh device asks; "declined"/"lapses": the user's answer
        bool expect_shown;  // for "shown": whether the question came up
    };
    const Step steps[] = {
        {0, "shown", true},        {5, "declined", false},  // first decline: a pause of 30 s
        {6, "shown", false},       {34, "shown", false},
        {35, "shown", true},       {40, "declined", false},  // going on: 60 s
        {99, "shown", false},      {100, "shown", true},
        {101, "lapses", false},                               // unanswered 120 s, until 221: no pause
        {222, "shown", true},      {223, "declined", false},  // still going on: 120 s
        {342, "shown", false},     {343, "shown", true},
        {344, "declined", false},  // 240 s
        {583, "shown", false},     {584, "shown", true},
        {585, "declined", false},  // 480 s, then at most 600 s
        {1064, "shown", false},    {1065, "shown", true},
        {1066, "declined", false}, {1666, "shown", true},
        {1667, "declined", false},                         // 600 s, until 2267
        {2266, "shown", false},    {3100, "shown", true},  // quiet long after that pause
        {3101, "declined", false},                         // so 30 s again
        {3130, "shown", false},    {3131, "shown", true},
    };
    const runtime::Instant start = now;
    std::optional<FakeSession> up;
    int n = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(std::to_string(step.at_s) + " s: " + step.then);
        now = std::max(now, start + std::chrono::seconds(step.at_s));
        const std::string what = step.then;
        if (what == "shown") {
            ++n;
            std::string fp(64, '0');
            fp.replace(0, std::to_string(n).size(), std::to_string(n));
            const std::string address = "10.77.1." + std::to_string(n);
            auto s = shown("d-" + std::to_string(n), fp, address.c_str());
            EXPECT_EQ(s.has_value(), step.expect_shown);
            if (s) up = s;
        } else if (what == "declined") {
            ASSERT_TRUE(up);
            rt->reject_pairing(*rt->sessions().find(up->id)->peer_id());
            up.reset();
        } else {
            ASSERT_TRUE(up);
            advance(std::chrono::seconds(120));
            heard_from(up->id);  // alive, only unanswered
            rt->maintenance();
            EXPECT_FALSE(rt->sessions().find(up->id));
            up.reset();
        }
    }
    // A device that gives its own question up spares the user nothing and starts no pause.
    ASSERT_TRUE(up);
    rt->close_session(up->id, "peer closed the connection", true);
    auto gone = shown("g-device", r_fp, "10.77.2.1");
    ASSERT_TRUE(gone);
    rt->close_session(gone->id, "peer closed the connection", true);
    EXPECT_TRUE(shown("h-device", q_fp, "10.77.2.2"));
}

// The host hears when unsolicited requests start or stop being refused for a pause, and
// while one of them holds the one place for a pairing; the user's own pairing holds nothing.
TEST_F(Unsolicited, PausedOrHeldRequestsAreReported) {
    using State = std::pair<bool, bool>;  // paused, busy
    auto reported = [&] {
        std::vector<State> out;
        for (const auto &e : events_named("pairing_requests")) out.emplace_back(e["paused"], e["busy"]);
        return out;
    };
    auto lapsed = shown("l-device", p_fp, "10.77.0.9");
    ASSERT_TRUE(lapsed);
    advance(std::chrono::seconds(121));
    heard_from(lapsed->id);
    rt->maintenance();
    ASSERT_FALSE(rt->sessions().find(lapsed->id));
    EXPECT_EQ(reported(), (std::vector<State>{{false, true}, {false, false}}));

    // Nobody answered that one: the next device is asked at once. The host hears when the
    // pause after a decline ends.
    auto declined = shown("d-device", q_fp, "10.77.0.3");
    ASSERT_TRUE(declined);
    rt->reject_pairing("d-device");
    EXPECT_EQ(reported(), (std::vector<State>{{false, true}, {false, false}, {false, true}, {true, false}}));
    EXPECT_EQ(events_named("pairing_requests").back()["resumes_in_ms"], 30'000);
    EXPECT_FALSE(events_named("pairing_requests").front().contains("resumes_in_ms"));
    advance(std::chrono::seconds(29));
    rt->maintenance();
    EXPECT_EQ(reported().size(), 4u);
    advance(std::chrono::seconds(1));
    rt->maintenance();
    EXPECT_EQ(reported().back(), State(false, false));

    dial("b-device", r_fp);
    rt->maintenance();
    EXPECT_EQ(reported().size(), 5u);
}

// A request turned away because a pairing is under way is named to the host, whoever's
// pairing that is, until none is: only the first one, however many ask, and never the device
// the open question is about.
TEST_F(Unsolicited, ARequestTurnedAwayDuringAPairingIsNamedUntilItEnds) {
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "the user's own pairing" : "a question nobody here asked for");
        clear_events();
        const std::string b = own ? "b-own" : "b-asked";
        std::optional<FakeSession> open = own ? dial(b, q_fp) : shown(b, q_fp, "10.77.0.2");
        ASSERT_TRUE(open);
        const auto told = [&] { return events_named("pairing_requests"); };
        const std::size_t before = told().size();
        EXPECT_FALSE(ask(b, r_fp, "10.77.0.7"));  // the same id under another certificate
        EXPECT_EQ(told().size(), before);
        EXPECT_FALSE(ask("c-device", r_fp, "10.77.0.8"));
        ASSERT_EQ(told().size(), before + 1);
        EXPECT_EQ(told().back()["turned_away"], (Json{{"peer_id", "c-device"}, {"name", "peer c-device"}}));
        for (int i = 0; i < 50; ++i) {
            std::string fp(64, 'd');
            fp.replace(0, std::to_string(i).size(), std::to_string(i));
            EXPECT_FALSE(ask("s-" + std::to_string(i), fp, "10.77.0.9"));
        }
        EXPECT_EQ(told().size(), before + 1);
        rt->maintenance();
        EXPECT_EQ(told().size(), before + 1);

        rt->close_session(open->id, "peer closed the connection", true);
        ASSERT_EQ(told().size(), before + 2);
        EXPECT_FALSE(told().back().contains("turned_away"));
        advance(std::chrono::seconds(600));  // every hold is over
        rt->maintenance();
    }
}

// The user asked here to connect to a device, which could not pair from here: its own request
// is no stranger's question and is not paced, for a while.
TEST_F(Unsolicited, ARequestUnderAnIdTheUserAskedForIsNotPaced) {
    auto s = shown("s-device", p_fp, "10.77.0.9");
    ASSERT_TRUE(s);
    rt->reject_pairing("s-device");
    rt->connect("b-device");  // not heard here: nothing to dial
    EXPECT_FALSE(ask("c-device", r_fp, "10.77.0.8"));
    auto b = shown("b-device", q_fp, "10.77.0.2");
    ASSERT_TRUE(b);
    rt->reject_pairing("b-device");  // declining it starts no longer pause
    advance(std::chrono::seconds(30));
    EXPECT_TRUE(ask("c-device", r_fp, "10.77.0.8"));
}

// An unsolicited exchange that stands still only keeps the place: after 10 s the next request
// takes it. A question in front of the user keeps it.
TEST_F(Unsolicited, AStalledExchangeGivesWayToTheNextRequest) {
    auto stalled = ask("s-device", p_fp, "10.77.0.9");  // never sends its commitment
    ASSERT_TRUE(stalled);
    advance(std::chrono::seconds(9));
    EXPECT_FALSE(ask("r-device", r_fp, "10.77.0.8"));
    advance(std::chrono::seconds(1));
    clear_events();
    auto q = shown("q-device", q_fp, "10.77.0.3");
    ASSERT_TRUE(q);
    EXPECT_FALSE(rt->sessions().find(stalled->id));
    ASSERT_EQ(events_named("pairing_ended").size(), 1u);
    EXPECT_EQ(events_named("pairing_ended")[0]["reason"], "pairing timed out");
    advance(std::chrono::seconds(60));
    EXPECT_FALSE(ask("r-device", r_fp, "10.77.0.8"));
    EXPECT_TRUE(rt->sessions().find(q->id));
    rt->flush_disconnects(false);
    EXPECT_TRUE(events_named("disconnected").empty());
}

// The user's own pairing is never refused for a question nobody here asked for: that one gives
// way, unheld, and the user hears only of what the user started.
TEST_F(Unsolicited, TheUsersOwnPairingGoesAheadOfAnUnsolicitedOne) {
    auto stranger = shown("s-device", p_fp, "10.77.0.9");
    ASSERT_TRUE(stranger);
    clear_events();
    auto mine = dial("b-device", q_fp);
    EXPECT_FALSE(rt->sessions().find(stranger->id));
    ASSERT_EQ(events_named("pairing_ended").size(), 1u);
    EXPECT_EQ(events_named("pairing_ended")[0]["peer_id"], "s-device");
    // A second pairing the user asks for meanwhile is refused, and the user told so.
    auto second = add_session(std::string("c-device"), r_fp, true);
    rt->hello(second.id, hello_from("c-device"));
    EXPECT_FALSE(rt->sessions().find(second.id));
    EXPECT_TRUE(rt->sessions().find(mine.id)->pairing);
    advance(std::chrono::seconds(1));
    rt->flush_disconnects(false);
    ASSERT_EQ(events_named("disconnected").size(), 1u);
    EXPECT_EQ(events_named("disconnected")[0]["peer_id"], "c-device");
    EXPECT_EQ(events_named("disconnected")[0]["reason"], "another pairing is in progress");
    // The one that gave way was not held against its certificate.
    rt->close_session(mine.id, "peer closed the connection", true);
    EXPECT_TRUE(ask("s-device", p_fp, "10.77.0.9"));
}

// A stranger claiming a real device's id: its question names it by what it said itself, and
// the user asking for the real device reaches the real device.
TEST_F(Unsolicited, AClaimedIdNamesNothingAndGivesWayToTheRealDevice) {
    announce::Announcement a = announcement_of("b-device", "macos");
    a.device_name = "Beta";
    a.fingerprint = q_fp;
    hear(*rt, a);
    ASSERT_TRUE(rt->peer_table().heard("b-device"));

    auto claimed = shown("b-device", p_fp, "10.77.0.9");
    ASSERT_TRUE(claimed);
    auto question = events_named("pairing_requested");
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(question[0]["name"], "peer b-device");  // its Hello's name, not the announced "Beta"
    EXPECT_EQ(question[0]["platform"], "unknown");
    EXPECT_EQ(question[0]["fingerprint"], p_fp);

    // Connect does not show the claimant's code again: it dials the announced device.
    rt->connect("b-device");
    EXPECT_EQ(events_named("pairing_requested").size(), 1u);
    EXPECT_TRUE(rt->reconnection().dialing("b-device"));
    // The real device answers; the claimant, never let in, gives way.
    auto real = dial("b-device", q_fp);
    EXPECT_FALSE(rt->sessions().find(claimed->id));
    EXPECT_TRUE(rt->sessions().find(real.id)->pairing);
}

// A stranger that comes back under a new certificate every time cannot make the list of holds
// grow without limit.
TEST(PairingHolds, StayBoundedAndAreForgotten) {
    runtime::PairingHolds holds;
    const runtime::Instant t = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    for (int i = 0; i < 2000; ++i) holds.hold("fp-" + std::to_string(i), t + std::chrono::milliseconds(i));
    EXPECT_EQ(holds.size(), runtime::PairingHolds::capacity);
    EXPECT_TRUE(holds.held("fp-1999", t + std::chrono::seconds(2)));
    EXPECT_FALSE(holds.held("fp-0", t + std::chrono::seconds(2)));  // made room for the newer
    EXPECT_FALSE(holds.held("fp-1999", t + std::chrono::seconds(2) + runtime::PairingHolds::first_hold));
    holds.forget_old(t + std::chrono::seconds(2) + 2 * runtime::PairingHolds::first_hold);
    EXPECT_EQ(holds.size(), 0u);
}

TEST_F(PairingFaults, PeerWithoutPairingV2IsRefused) {
    rt->set_require_pairing(true);
    auto s = add_session(std::nullopt, peer_fp, false);
    rt->hello(s.id, hello_from("old-device", 0x2F1B & ~runtime::caps::pairing_v2));
    EXPECT_FALSE(rt->sessions().find(s.id));
    ASSERT_EQ(events_named("error").size(), 1u);
    EXPECT_EQ(events_named("error")[0]["message"],
              "old-device runs an older Mavrole and has to be updated before it can pair");
    ASSERT_EQ(events_named("disconnected").size(), 1u);
    EXPECT_EQ(events_named("disconnected")[0]["reason"], "the other device needs a newer Mavrole to pair");
}

TEST_F(PairingFaults, UnpairRemovesTrustAndRefusesOnlyWhilePairingIsRequired) {
    config.trusted_peers = {{"p-device", peer_fp}};
    make_runtime();
    auto s = add_session(std::nullopt, peer_fp, false);
    rt->hello(s.id, hello_from("p-device"));
    ASSERT_TRUE(rt->sessions().find(s.id)->is_admitted());

    rt->unpair("someone-else");
    EXPECT_TRUE(events_named("unpaired").empty());

    rt->unpair("p-device");
    ASSERT_EQ(events_named("unpaired").size(), 1u);
    EXPECT_EQ(events_named("unpaired")[0]["peer_id"], "p-device");
    EXPECT_FALSE(rt->trust().paired("p-device"));
    EXPECT_TRUE(rt->sessions().find(s.id));  // pairing not required: the session stays

    // Paired again over the same session, at the other device's request, then required.
    rt->message(s.id, protocol::PairRequest{}, transport::Permit{});
    const Bytes32 theirs = counting(5);
    rt->message(s.id, protocol::PairCommit{secure::pairing_commitment(theirs, peer_fp, own_fingerprint)},
                transport::Permit{});
    rt->message(s.id, protocol::PairReveal{theirs}, transport::Permit{});
    rt->accept_pairing("p-device");
    rt->message(s.id, protocol::PairAccept{}, transport::Permit{});
    ASSERT_TRUE(rt->trust().trusts("p-device", peer_fp));
    rt->set_require_pairing(true);
    rt->unpair("p-device");
    EXPECT_FALSE(rt->sessions().find(s.id));
    ASSERT_EQ(events_named("disconnected").size(), 1u);
    EXPECT_EQ(events_named("disconnected")[0]["reason"], "unpaired");
}

TEST_F(PairingFaults, RequiringPairingRefusesUntrustedSessionsOnly) {
    config.trusted_peers = {{"t-device", std::string(64, '2')}, {"c-device", std::string(64, '3')}};
    make_runtime();
    auto pairing = pairing_session(false);
    rt->set_require_pairing(false);  // the others come in while pairing is not required
    auto untrusted = add_session(std::nullopt, std::string(64, '1'), false);
    rt->hello(untrusted.id, hello_from("u-device"));
    auto trusted = add_session(std::nullopt, std::string(64, '2'), false);
    rt->hello(trusted.id, hello_from("t-device"));
    auto changed = add_session(std::nullopt, std::string(64, '3'), false);
    rt->hello(changed.id, hello_from("c-device"));
    rt->unpair("c-device");  // no longer paired, and let in while pairing is not required
    auto handshaking = add_session(std::nullopt, std::string(64, '4'), false);

    rt->set_require_pairing(false);
    EXPECT_EQ(rt->sessions().size(), 5u);

    rt->set_require_pairing(true);
    EXPECT_TRUE(rt->trust().require_pairing());
    EXPECT_FALSE(rt->sessions().find(untrusted.id));
    EXPECT_FALSE(rt->sessions().find(changed.id));
    EXPECT_TRUE(rt->sessions().find(trusted.id));
    EXPECT_TRUE(rt->sessions().find(pairing.id));
    EXPECT_TRUE(rt->sessions().find(handshaking.id));
    // The handshaking session may still turn out to be one of them: the reports wait a second.
    advance(std::chrono::seconds(1));
    rt->flush_disconnects(false);
    for (const auto &e : events_named("disconnected")) EXPECT_EQ(e["reason"], "pairing required");
    EXPECT_EQ(events_named("disconnected").size(), 2u);
}

}  // namespace
