// Remote control on both sides: who may drive this device, what it holds, and how control ends.
#include <limits>

#include "runtime_fixture.h"

namespace {

using runtime_test::of_type;
using runtime_test::RuntimeFixture;

QxInputEvent key(std::uint32_t kind, std::uint32_t code, std::uint32_t flags = 0,
                 std::uint32_t modifiers = 0) {
    QxInputEvent e{};
    e.kind = kind;
    e.code = code;
    e.flags = flags;
    e.modifiers = modifiers;
    e.x = 10;
    e.y = 20;
    return e;
}

QxInputEvent button(std::uint32_t kind, std::uint32_t code, std::uint32_t buttons) {
    QxInputEvent e{};
    e.kind = kind;
    e.code = code;
    e.buttons = buttons;
    return e;
}

QxInputEvent motion(double dx, double dy) {
    QxInputEvent e{};
    e.kind = 1;
    e.delta_x = dx;
    e.delta_y = dy;
    return e;
}

class RemoteControl : public RuntimeFixture {
protected:
    void SetUp() override {
        inputs_as_events = true;
        RuntimeFixture::SetUp();
    }

    void batch(FakeSession &s, std::uint64_t first, std::vector<QxInputEvent> records) {
        rt->message(s.id, protocol::InputBatch{first, std::move(records)}, transport::Permit{});
    }

    static std::vector<protocol::WireMessage> outbound(FakeSession &s, runtime::Runtime &rt) {
        std::vector<protocol::WireMessage> out;
        auto *session = rt.sessions().find(s.id);
        while (auto m = session->connection.input->pop_message()) {
            if (auto *b = std::get_if<input::OutboundBatch>(&*m))
                out.push_back(protocol::InputBatch{b->first_sequence, b->events});
            else
                out.push_back(protocol::InputReset{std::get<input::OutboundReset>(*m).sequence});
        }
        return out;
    }
};

TEST_F(RemoteControl, ReplaysInOrderAndReleasesKeysThenButtonsWhenTheSessionCloses) {
    auto p = admitted("p-peer");
    batch(p, 1, {key(5, 0x1E), key(5, 0x04, 0, 0x02), key(5, 0x2C)});
    batch(p, 4, {button(2, 1, 0x1), button(2, 3, 0x5), key(5, 0x04, 0x1, 0x02)});
    auto replayed = inputs();
    ASSERT_EQ(replayed.size(), 6u);
    EXPECT_EQ(replayed[0].code, 0x1Eu);
    EXPECT_EQ(replayed[5].flags, 0x1u);
    EXPECT_EQ(events_named("remote_control_started").size(), 1u);
    EXPECT_EQ(events_named("remote_control_started")[0]["peer_id"], "p-peer");
    clear_events();

    rt->close_session(p.id, "peer closed the connection", true);
    auto released = inputs();
    ASSERT_EQ(released.size(), 5u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> kind_code;
    for (auto &r : released) kind_code.emplace_back(r.kind, r.code);
    EXPECT_EQ(kind_code, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                             {6, 0x04}, {6, 0x1E}, {6, 0x2C}, {3, 1}, {3, 3}}));
    // The key-up of a held repeat has the repeat flag cleared and no modifiers; the held
    // record's position is kept.
    EXPECT_EQ(released[0].flags, 0u);
    EXPECT_EQ(released[0].modifiers, 0u);
    EXPECT_EQ(released[0].x, 10);
    EXPECT_EQ(released[3].buttons, 0x4u);
    EXPECT_EQ(released[4].buttons, 0u);
    EXPECT_EQ(event_names(),
              (std::vector<std::string>{"input", "input", "input", "input", "input", "input_reset",
                                        "remote_control_ended", "disconnected"}));
    auto reset = events_named("input_reset")[0];
    EXPECT_EQ(reset["released_event_count"], 5);
    EXPECT_EQ(reset["reason"], "peer closed the connection");
    EXPECT_EQ(events_named("remote_control_ended")[0]["reason"], "peer closed the connection");
}

TEST_F(RemoteControl, SequenceNumbersGapsAndReplays) {
    struct Case {
        const char *name;
        std::uint64_t first_prior;  // 0: no earlier batch
        std::uint64_t first;
        std::size_t count;
        bool replayed;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> gap;  // expected, received
    };
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {"first batch from 1", 0, 1, 3, true, std::nullopt},
        {"first batch from 2", 0, 2, 1, true, std::pair<std::uint64_t, std::uint64_t>{1, 2}},
        {"next in line", 1, 4, 2, true, std::nullopt},
        {"the same batch again", 1, 1, 3, false, std::nullopt},
        {"an older batch", 1, 2, 1, false, std::nullopt},
        {"partly new", 1, 3, 2, true, std::pair<std::uint64_t, std::uint64_t>{4, 3}},
        {"a gap", 1, 5, 2, true, std::pair<std::uint64_t, std::uint64_t>{4, 5}},
        {"past the end of the numbers", 1, max, 2, true, std::pair<std::uint64_t, std::uint64_t>{4, max}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make_runtime();
        auto p = admitted("p-peer");
        if (c.first_prior) batch(p, c.first_prior, {motion(1, 1), motion(1, 1), key(5, 0x04)});
        clear_events();
        batch(p, c.first, std::vector<QxInputEvent>(c.count, motion(1, 0)));
        auto replayed = inputs();
        auto gaps = events_named("input_sequence_gap");
        if (!c.replayed) {
            EXPECT_TRUE(events().empty());
            continue;
        }
        std::size_t released = c.gap && c.first_prior ? 1 : 0;  // the held key 0x04
        ASSERT_EQ(replayed.size(), released + c.count);
        if (released) {
            EXPECT_EQ(replayed[0].kind, 6u);
            EXPECT_EQ(events_named("input_reset")[0]["reason"], "input sequence gap");
        }
        ASSERT_EQ(gaps.size(), c.gap ? 1u : 0u);
        if (c.gap) {
            EXPECT_EQ(gaps[0]["expected"], c.gap->first);
            EXPECT_EQ(gaps[0]["received"], c.gap->second);
        }
    }
    // An overflowing batch leaves the last sequence where it was.
    make_runtime();
    auto p = admitted("p-peer");
    batch(p, 1, {motion(1, 1)});
    batch(p, max, {motion(1, 1), motion(1, 1)});
    EXPECT_EQ(rt->sessions().find(p.id)->remote_input.last_sequence, 1u);
}

TEST_F(RemoteControl, OnlyAnAdmittedSessionWhileAllowedReachesTheInputCallback) {
    // No Hello yet.
    auto raw = add_session(std::nullopt, "fp-raw", false);
    batch(raw, 1, {key(5, 0x04)});
    rt->remote_input_batch(raw.id, 1, {key(5, 0x04)});

    // Hello accepted but the peer not admitted (pairing under way).
    rt->set_require_pairing(true);
    auto pending = add_session(std::nullopt, "fp-pending", false);
    rt->hello(pending.id, hello_from("pending-peer"));
    ASSERT_TRUE(rt->sessions().find(pending.id)->pairing);
    rt->set_require_pairing(false);  // the pairing goes on; the peers below come in at once
    batch(pending, 1, {key(5, 0x04)});
    rt->remote_input_batch(pending.id, 1, {key(5, 0x04)});
    EXPECT_TRUE(inputs().empty());
    EXPECT_TRUE(events_named("remote_control_started").empty());
    EXPECT_FALSE(rt->sessions().find(pending.id)->remote_input.active);

    // Remote control switched off: refused without any event, and it stays refused until the
    // peer resets its input, even after control is allowed again.
    auto p = admitted("p-peer");
    auto q = admitted("q-peer", 0x2F1B & ~runtime::caps::control_revoke);
    clear_events();
    rt->set_remote_control_allowed(false);
    batch(p, 1, {key(5, 0x04)});
    batch(q, 1, {key(5, 0x04)});
    EXPECT_TRUE(inputs().empty());
    EXPECT_TRUE(events().empty());
    auto to_p = of_type<protocol::ControlRevoked>(sent(p));
    ASSERT_EQ(to_p.size(), 1u);
    EXPECT_EQ(to_p[0].cause, protocol::cause_revoked);
    EXPECT_TRUE(sent(q).empty());  // q does not understand revocation

    rt->set_remote_control_allowed(true);
    batch(p, 2, {key(6, 0x04)});
    EXPECT_TRUE(inputs().empty());
    rt->message(p.id, protocol::InputReset{3}, transport::Permit{});
    batch(p, 4, {key(5, 0x05)});
    ASSERT_EQ(inputs().size(), 1u);
    EXPECT_EQ(inputs()[0].code, 0x05u);
}

TEST_F(RemoteControl, SwitchingRemoteControlOffEndsTheControllersControl) {
    auto p = admitted("p-peer");
    batch(p, 1, {button(2, 1, 0x1)});
    clear_events();
    rt->set_remote_control_allowed(false);
    EXPECT_EQ(event_names(), (std::vector<std::string>{"input", "input_reset", "remote_control_ended"}));
    EXPECT_EQ(events_named("remote_control_ended")[0]["reason"], "remote control turned off");
    EXPECT_EQ(of_type<protocol::ControlRevoked>(sent(p)).size(), 1u);
    batch(p, 2, {button(3, 1, 0)});
    EXPECT_EQ(inputs().size(), 1u);  // only the release
}

TEST_F(RemoteControl, AnotherPeerTakesOver) {
    auto a = admitted("a-peer");
    auto b = admitted("b-peer");
    batch(a, 1, {key(5, 0x04)});
    clear_events();
    batch(b, 1, {key(5, 0x05)});
    EXPECT_EQ(event_names(), (std::vector<std::string>{"input", "input_reset", "remote_control_ended",
                                                       "remote_control_started", "input"}));
    EXPECT_EQ(events_named("remote_control_ended")[0]["peer_id"], "a-peer");
    EXPECT_EQ(events_named("remote_control_ended")[0]["reason"], "taken over by another device");
    EXPECT_EQ(events_named("remote_control_started")[0]["peer_id"], "b-peer");
    auto revoked = of_type<protocol::ControlRevoked>(sent(a));
    ASSERT_EQ(revoked.size(), 1u);
    EXPECT_EQ(revoked[0].cause, protocol::cause_revoked);
    // a's later records are ignored until it resets its input.
    batch(a, 2, {key(5, 0x06)});
    EXPECT_EQ(inputs().back().code, 0x05u);
}

TEST_F(RemoteControl, DrivingAPeerForwardsRecordsAndLosesControlWhenThePeerDrivesBack) {
    auto p = admitted("p-peer");  // the first admitted peer becomes the input target
    auto q = admitted("q-peer");
    ASSERT_EQ(rt->remote_control().input_target(), "p-peer");
    batch(q, 1, {key(5, 0x04)});  // q controls this device
    clear_events();

    rt->platform_input({key(5, 0x04), key(6, 0x04)});
    EXPECT_EQ(rt->remote_control().driven_peer(), "p-peer");
    EXPECT_EQ(events_named("remote_control_ended")[0]["reason"], "taken back locally");
    EXPECT_EQ(of_type<protocol::ControlRevoked>(sent(q))[0].cause, protocol::cause_revoked);
    auto out = outbound(p, *rt);
    ASSERT_EQ(out.size(), 1u);
    auto sent_batch = std::get<protocol::InputBatch>(out[0]);
    EXPECT_EQ(sent_batch.first_sequence, 1u);
    ASSERT_EQ(sent_batch.events.size(), 2u);
    EXPECT_EQ(sent_batch.events[1].kind, 6u);
    clear_events();

    // p starts driving this device: local input stops until the host chooses again.
    batch(p, 1, {motion(1, 1)});
    auto lost = events_named("control_revoked");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0]["peer_id"], "p-peer");
    EXPECT_EQ(lost[0]["reason"], "taken_over");
    EXPECT_EQ(lost[0]["by"], "p-peer");
    EXPECT_TRUE(rt->remote_control().input_suspended());
    EXPECT_FALSE(rt->remote_control().driven_peer());
    rt->platform_input({key(5, 0x07)});
    out = outbound(p, *rt);
    ASSERT_EQ(out.size(), 1u);  // only the reset
    EXPECT_EQ(std::get<protocol::InputReset>(out[0]).sequence, 3u);

    // Setting the target again resumes; the first record takes control back from p (cause 1).
    rt->platform_input({input::SetTarget{"p-peer"}, key(5, 0x08)});
    EXPECT_FALSE(rt->remote_control().input_suspended());
    auto revoked = of_type<protocol::ControlRevoked>(sent(p));
    ASSERT_EQ(revoked.size(), 1u);
    EXPECT_EQ(revoked[0].cause, protocol::cause_taken_over);
    out = outbound(p, *rt);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<protocol::InputBatch>(out[0]).first_sequence, 4u);
}

TEST_F(RemoteControl, AfterTheDrivenSessionEndsTheNextRecordStartsDrivingAgain) {
    auto p = admitted("p-peer");
    auto q = admitted("q-peer");
    rt->platform_input({key(5, 0x04)});
    ASSERT_EQ(rt->remote_control().driven_peer(), "p-peer");

    rt->close_session(p.id, "heartbeat timeout", true);
    EXPECT_FALSE(rt->remote_control().driven_peer());

    // p comes back while q controls this device: the first record for p takes control back.
    auto back = admitted("p-peer");
    batch(q, 1, {key(5, 0x04)});
    sent(q);
    clear_events();
    rt->platform_input({key(5, 0x05)});
    EXPECT_EQ(rt->remote_control().driven_peer(), "p-peer");
    EXPECT_EQ(events_named("remote_control_ended").size(), 1u);
    EXPECT_EQ(of_type<protocol::ControlRevoked>(sent(q)).size(), 1u);
    EXPECT_EQ(outbound(back, *rt).size(), 1u);
}

TEST_F(RemoteControl, TargetChangesResetsAndRevocations) {
    auto p = admitted("p-peer");
    auto q = admitted("q-peer");
    rt->platform_input({key(5, 0x04)});
    outbound(p, *rt);

    // A new target: the old one gets an input reset, the new one the next records.
    rt->platform_input({input::SetTarget{"q-peer"}, key(5, 0x05)});
    auto to_p = outbound(p, *rt);
    ASSERT_EQ(to_p.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<protocol::InputReset>(to_p[0]));
    EXPECT_EQ(outbound(q, *rt).size(), 1u);
    EXPECT_EQ(rt->remote_control().driven_peer(), "q-peer");

    // The same target again changes nothing.
    rt->platform_input({input::SetTarget{"q-peer"}});
    EXPECT_TRUE(outbound(q, *rt).empty());

    // The host resets its input.
    rt->platform_input({input::Reset{}});
    EXPECT_FALSE(rt->remote_control().driven_peer());
    EXPECT_TRUE(std::holds_alternative<protocol::InputReset>(outbound(q, *rt).at(0)));

    // Revocations: only from the peer being driven, cause 0 means "revoked" with no taker.
    rt->platform_input({key(5, 0x06)});
    clear_events();
    rt->message(p.id, protocol::ControlRevoked{protocol::cause_revoked}, transport::Permit{});
    EXPECT_TRUE(events_named("control_revoked").empty());
    rt->message(q.id, protocol::ControlRevoked{protocol::cause_revoked}, transport::Permit{});
    auto lost = events_named("control_revoked");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0]["reason"], "revoked");
    EXPECT_TRUE(lost[0]["by"].is_null());

    // No target session: records are dropped without a report.
    rt->platform_input({input::SetTarget{"gone-peer"}, key(5, 0x04)});
    EXPECT_FALSE(rt->remote_control().driven_peer());
    EXPECT_TRUE(events_named("error").empty());
}

TEST_F(RemoteControl, ARecordTheQueueRefusesIsReportedAndTheRestStillApplies) {
    auto p = admitted("p-peer");
    std::vector<input::PlatformEntry> entries(4097, key(5, 0x04));
    entries.emplace_back(std::in_place_type<input::Reset>);
    rt->platform_input(std::move(entries));
    auto errors = events_named("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["message"], "critical input queue is full");
    auto out = outbound(p, *rt);
    ASSERT_EQ(out.size(), 1u);  // the reset dropped everything queued
}

TEST_F(RemoteControl, RecordsAreRemappedAndAMapChangeReleasesHeldKeys) {
    heard(*rt, "p-peer", now, "linux");  // the peer announced Linux
    rt->set_modifier_map(
        remap::ModifierMap{remap::Modifier::Control, remap::Modifier::Super, remap::Modifier::None});
    auto p = admitted("p-peer");
    ASSERT_EQ(rt->sessions().find(p.id)->connection.modifier_map, rt->remote_control().modifier_map());
    batch(p, 1, {key(5, 0xE3, 0, 0x4008), key(5, 0xE6, 0, 0x2004), key(5, 0x06, 0, 0x0103)});
    auto replayed = inputs();
    ASSERT_EQ(replayed.size(), 2u);  // the alt key maps to none and is not replayed
    EXPECT_EQ(replayed[0].code, 0xE0u);
    EXPECT_EQ(replayed[0].modifiers, 0x0402u);
    EXPECT_EQ(replayed[1].modifiers, 0x0109u);
    EXPECT_EQ(rt->sessions().find(p.id)->remote_input.held_keys.count(0xE0), 1u);  // kept under its new code

    // The peer announced Linux and this device is a Mac: the configured map applies. Setting
    // the same map twice releases once.
    clear_events();
    rt->set_modifier_map(
        remap::ModifierMap{remap::Modifier::Alt, remap::Modifier::Control, remap::Modifier::Super});
    EXPECT_EQ(event_names(), (std::vector<std::string>{"input", "input", "input_reset"}));
    EXPECT_EQ(events_named("input_reset")[0]["reason"], "modifier keys changed");
    EXPECT_EQ(rt->sessions().find(p.id)->connection.modifier_map, rt->remote_control().modifier_map());
    clear_events();
    rt->refresh_modifier_map();
    EXPECT_TRUE(events().empty());
    batch(p, 4, {key(5, 0xE3, 0, 0x0008)});
    EXPECT_EQ(inputs().at(0).code, 0xE2u);
    EXPECT_EQ(inputs().at(0).modifiers, 0x04u);
}

TEST_F(RemoteControl, PointerLockGoesToControllersThatUnderstandIt) {
    auto p = admitted("p-peer");
    auto old = admitted("old-peer", 0x2F1B & ~runtime::caps::pointer_lock);
    auto idle = admitted("idle-peer");
    batch(old, 1, {motion(1, 1)});
    batch(p, 1, {motion(1, 1)});  // p takes over from old
    sent(old);
    rt->set_pointer_locked(true);
    rt->set_pointer_locked(true);
    auto locks = of_type<protocol::PointerLock>(sent(p));
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_TRUE(locks[0].locked);
    EXPECT_TRUE(sent(old).empty());
    EXPECT_TRUE(sent(idle).empty());

    // A controller admitted while the lock is held hears of it when it takes control.
    batch(idle, 1, {motion(1, 1)});
    locks = of_type<protocol::PointerLock>(sent(idle));
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_TRUE(locks[0].locked);
    rt->set_pointer_locked(false);
    locks = of_type<protocol::PointerLock>(sent(idle));
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_FALSE(locks[0].locked);
}

TEST_F(RemoteControl, PresenceNoticesAndEchoesAreLimited) {
    auto p = admitted("p-peer");
    auto mute = admitted("mute-peer", 0x2F1B & ~runtime::caps::presence & ~runtime::caps::input_timing);
    rt->report_user_activity();
    advance(std::chrono::seconds(19));
    rt->report_user_activity();
    EXPECT_EQ(of_type<protocol::UserActive>(sent(p)).size(), 1u);
    advance(std::chrono::seconds(1));
    rt->report_user_activity();
    rt->report_user_activity();
    EXPECT_EQ(of_type<protocol::UserActive>(sent(p)).size(), 1u);  // 20 s after the first
    rt->lock_peers();
    EXPECT_EQ(of_type<protocol::LockRequest>(sent(p)).size(), 1u);
    EXPECT_TRUE(sent(mute).empty());

    // One echo per 100 ms, carrying the last record's time stamp.
    auto stamped = [](std::uint64_t t) {
        auto m = motion(1, 1);
        m.timestamp_micros = t;
        return m;
    };
    batch(p, 1, {stamped(1000), stamped(2000)});
    advance(std::chrono::milliseconds(50));
    batch(p, 3, {stamped(52'000)});
    advance(std::chrono::milliseconds(50));
    batch(mute, 1, {stamped(3000)});
    batch(p, 4, {stamped(102'000)});
    auto echoes = of_type<protocol::InputEcho>(sent(p));
    ASSERT_EQ(echoes.size(), 2u);
    EXPECT_EQ(echoes[0].timestamp_micros, 2000u);
    EXPECT_EQ(echoes[1].timestamp_micros, 102'000u);
    EXPECT_TRUE(sent(mute).empty());
    EXPECT_EQ(rt->sessions().find(p.id)->input_batches, 3u);
}

TEST_F(RemoteControl, StaleKeyRepeatsAreDropped) {
    auto p = admitted("p-peer");
    auto stamped = [](QxInputEvent e, std::uint64_t t) {
        e.timestamp_micros = t;
        return e;
    };
    batch(p, 1, {stamped(key(5, 0x04), 1'000'000)});
    // 150 ms later by this device's clock, a repeat sent only 10 ms after the key-down was
    // held up 140 ms: dropped. A fresh repeat is kept.
    advance(std::chrono::milliseconds(150));
    batch(p, 2, {stamped(key(5, 0x04, 0x1), 1'010'000), stamped(key(5, 0x04, 0x1), 1'150'000)});
    auto replayed = inputs();
    ASSERT_EQ(replayed.size(), 2u);
    EXPECT_EQ(replayed[1].timestamp_micros, 1'150'000u);
    auto *s = rt->sessions().find(p.id);
    EXPECT_EQ(s->stale_repeats, 1u);
    EXPECT_EQ(s->input_late, 0u);
}

TEST_F(RemoteControl, DisconnectWithNothingToDisconnect) {
    rt->disconnect_target();
    auto d = events_named("disconnected");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FALSE(d[0].contains("peer_id"));
    EXPECT_EQ(d[0]["reason"], "local request");
}

TEST_F(RemoteControl, AQuickReconnectionHidesTheDisconnect) {
    auto p = admitted("p-peer");
    auto again =
        add_session(std::nullopt, "fp-p-peer", false);  // the peer's new connection, Hello not yet in
    rt->close_session(p.id, "peer closed the connection", true);
    EXPECT_TRUE(events_named("disconnected").empty());
    rt->hello(again.id, hello_from("p-peer"));
    advance(std::chrono::seconds(2));
    rt->flush_disconnects(false);
    EXPECT_TRUE(events_named("disconnected").empty());
}

}  // namespace
