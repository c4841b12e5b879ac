#include <asio/executor_work_guard.hpp>

#include <future>
#include <thread>

#include "runtime_fixture.h"
#include "secure/secure.h"
#include "test_support.h"

using runtime_test::RuntimeFixture;
using namespace std::chrono_literals;

namespace {

const std::string fp_b(64, 'b');
const std::string fp_c(64, 'c');
const std::string fp_d(64, 'd');

}  // namespace

class Sessions : public RuntimeFixture {
protected:
    // Puts the peer into the discovery table as if it had just announced itself.
    void announced(const std::string &peer_id) { heard(*rt, peer_id, now); }
};

TEST_F(Sessions, HelloChecks) {
    struct Case {
        std::uint16_t min, max;
        std::uint64_t caps;
        std::string device;
        bool admitted;
    } cases[] = {
        {4, 4, 0x2F1B, "p-peer", true},  {3, 5, 0x2F1B, "p-peer", true},  {5, 6, 0x2F1B, "p-peer", false},
        {1, 3, 0x2F1B, "p-peer", false}, {4, 4, 0x2F1A, "p-peer", false}, {4, 4, 0x2F1B, "m-device", false},
    };
    for (const auto &c : cases) {
        make_runtime();
        auto s = add_session(std::nullopt, fp_b, false);
        auto h = hello_from(c.device, c.caps);
        h.min_protocol_version = c.min;
        h.max_protocol_version = c.max;
        rt->message(s.id, h, {});
        EXPECT_EQ(rt->sessions().contains(s.id), c.admitted) << c.min << "-" << c.max << " " << c.device;
        if (!c.admitted) {
            // Refused sessions of unknown peers report nothing.
            EXPECT_TRUE(events_named("disconnected").empty());
        }
    }
}

TEST_F(Sessions, AdmissionEmitsConnectedAndSendsDisplays) {
    config.displays = {{0, 0, 1920, 1080, 1}};
    make_runtime();
    auto s = add_session(std::nullopt, fp_b, false);
    rt->message(s.id, hello_from("p-peer"), {});
    auto connected = events_named("connected");
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0]["peer"]["address"], "incoming");
    EXPECT_EQ(connected[0]["peer"]["platform"], "unknown");
    EXPECT_EQ(connected[0]["peer"]["name"], "peer p-peer");
    EXPECT_EQ(connected[0]["peer"]["port"], 42421);
    EXPECT_EQ(connected[0]["protocol_version"], 4);
    EXPECT_EQ(connected[0]["paired"], false);
    EXPECT_EQ(connected[0]["fingerprint"], fp_b);
    EXPECT_EQ(rt->remote_control().input_target(), std::optional<std::string>("p-peer"));
    auto sent = this->sent(s);
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(std::holds_alternative<protocol::Displays>(sent[0]));
    EXPECT_EQ(std::get<protocol::Displays>(sent[0]).displays, config.displays);

    // A second peer does not take the input target.
    auto s2 = add_session(std::nullopt, fp_c, false);
    rt->message(s2.id, hello_from("q-peer"), {});
    EXPECT_EQ(rt->remote_control().input_target(), std::optional<std::string>("p-peer"));
    // A second Hello on an admitted session refuses it.
    announced("p-peer");
    rt->message(s.id, hello_from("p-peer"), {});
    EXPECT_FALSE(rt->sessions().contains(s.id));
    EXPECT_TRUE(rt->reconnection().stopped("p-peer"));  // "incompatible peer" is final
}

TEST_F(Sessions, TrustAndPairingRequirement) {
    config.trusted_peers = {{"p-peer", std::string(64, 'B')}};
    config.require_pairing = true;
    make_runtime();
    auto good = add_session(std::nullopt, fp_b, false);
    rt->message(good.id, hello_from("p-peer"), {});
    ASSERT_EQ(events_named("connected").size(), 1u);
    EXPECT_EQ(events_named("connected")[0]["paired"], true);

    // The device dialled at the address announced for it shows another certificate: refused
    // and reported, and dialled again after the back-off (the announcement may be forged).
    announced("p-peer");
    auto changed = add_session(std::string("p-peer"), fp_c, true, runtime_test::dialled_automatically());
    rt->close_session(good.id, "heartbeat timeout", true);
    clear_events();
    rt->message(changed.id, hello_from("p-peer"), {});
    EXPECT_FALSE(rt->sessions().contains(changed.id));
    auto errors = events_named("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["reason_code"], "identity_changed");
    EXPECT_FALSE(rt->reconnection().stopped("p-peer"));
    EXPECT_TRUE(rt->reconnection().retry("p-peer"));
    rt->flush_disconnects(true);
    ASSERT_EQ(events_named("disconnected").size(), 2u);  // the heartbeat time-out was held back
    EXPECT_EQ(events_named("disconnected")[1]["reason"], "the device's identity changed");
}

TEST_F(Sessions, AnImpostorOfAPairedDeviceLeavesTheDeviceAlone) {
    config.trusted_peers = {{"p-peer", std::string(64, 'B')}};
    config.require_pairing = true;
    make_runtime();
    announced("p-peer");
    auto real = add_session(std::string("p-peer"), fp_b, true);
    rt->message(real.id, hello_from("p-peer"), {});
    rt->close_session(real.id, "heartbeat timeout", true);
    rt->flush_disconnects(true);
    ASSERT_TRUE(rt->reconnection().retry("p-peer"));
    const auto retry = *rt->reconnection().retry("p-peer");
    clear_events();

    // A stranger connects claiming the paired id with its own certificate.
    auto impostor = add_session(std::nullopt, fp_c, false);
    auto claim = hello_from("p-peer");
    claim.device_name = "Not the real one";
    rt->message(impostor.id, claim, {});
    EXPECT_FALSE(rt->sessions().contains(impostor.id));
    ASSERT_EQ(events_named("error").size(), 1u);
    EXPECT_EQ(events_named("error")[0]["reason_code"], "identity_changed");
    rt->flush_disconnects(true);
    EXPECT_TRUE(events_named("disconnected").empty());
    EXPECT_FALSE(rt->reconnection().stopped("p-peer"));
    ASSERT_TRUE(rt->reconnection().retry("p-peer"));
    EXPECT_EQ(rt->reconnection().retry("p-peer")->next, retry.next);
    EXPECT_EQ(rt->reconnection().retry("p-peer")->attempts, retry.attempts);
    EXPECT_EQ(rt->sessions().name_of("p-peer")->name, "peer p-peer");

    // The real device still gets in.
    auto back = add_session(std::nullopt, fp_b, false);
    rt->message(back.id, hello_from("p-peer"), {});
    ASSERT_TRUE(rt->sessions().find(back.id));
    EXPECT_TRUE(rt->sessions().find(back.id)->is_admitted());
}

TEST_F(Sessions, StrangersLeaveNothingBehind) {
    config.require_pairing = true;
    config.trusted_peers = {{"t-peer", fp_b}};
    config.placements = {arrangement::PlacementRecord{"placed-peer", arrangement::Offset{1920, 0}, 1}};
    make_runtime();
    announced("a-peer");
    // Fresh ids and certificates, each closed with a final reason or dropped in its pairing.
    for (int i = 0; i < 200; ++i) {
        auto s = add_session(std::nullopt, std::string(60, 'd') + std::to_string(1000 + i), false);
        rt->message(s.id, hello_from("stranger-" + std::to_string(i)), {});
        ASSERT_TRUE(rt->sessions().find(s.id));
        if (i % 2)
            rt->close_session(s.id, "pairing declined on the other device", true);
        else
            rt->close_session(s.id, "read failed: reset", true);
    }
    // Devices that are announced, paired or placed keep theirs.
    for (const std::string peer : {"a-peer", "t-peer", "placed-peer"}) {
        auto s = add_session(std::nullopt,
                             peer == "t-peer"   ? fp_b
                             : peer == "a-peer" ? fp_c
                                                : std::string(64, 'e'),
                             false);
        rt->message(s.id, hello_from(peer), {});
        rt->close_session(s.id, "disconnected on the other device", true);
    }
    // The devices that keep a name and a stop: of the strangers, none.
    std::size_t named_peers = 0;
    std::set<std::string> stopped_peers;
    for (int i = 0; i < 200; ++i) {
        const std::string stranger = "stranger-" + std::to_string(i);
        named_peers += rt->sessions().name_of(stranger) != nullptr;
        if (rt->reconnection().stopped(stranger)) stopped_peers.insert(stranger);
    }
    for (const std::string peer : {"a-peer", "t-peer", "placed-peer"}) {
        named_peers += rt->sessions().name_of(peer) != nullptr;
        if (rt->reconnection().stopped(peer)) stopped_peers.insert(peer);
    }
    EXPECT_EQ(named_peers, 3u);
    EXPECT_EQ(stopped_peers, (std::set<std::string>{"a-peer", "placed-peer", "t-peer"}));

    // Once its announcements stop, the announced stranger goes as well.
    advance(std::chrono::seconds(8));
    rt->maintenance();
    EXPECT_FALSE(rt->sessions().name_of("a-peer"));
    EXPECT_FALSE(rt->reconnection().stopped("a-peer"));
    EXPECT_TRUE(rt->reconnection().stopped("t-peer"));
}

TEST_F(Sessions, CrossedDialsLeaveOneSession) {
    // Our id "m-device" sorts before "p-peer": the connection we dialled survives.
    auto ours = add_session(std::string("p-peer"), fp_b, true);
    auto theirs = add_session(std::nullopt, fp_b, false);
    rt->message(ours.id, hello_from("p-peer"), {});
    rt->message(theirs.id, hello_from("p-peer"), {});
    EXPECT_TRUE(rt->sessions().contains(ours.id));
    EXPECT_FALSE(rt->sessions().contains(theirs.id));

    // Seen from the other device (id sorts after): its own dial gives way.
    config.device_id = "z-device";
    make_runtime();
    auto mine = add_session(std::string("p-peer"), fp_b, true);
    auto incoming = add_session(std::nullopt, fp_b, false);
    rt->message(mine.id, hello_from("p-peer"), {});
    rt->message(incoming.id, hello_from("p-peer"), {});
    EXPECT_FALSE(rt->sessions().contains(mine.id));
    EXPECT_TRUE(rt->sessions().contains(incoming.id));
    rt->flush_disconnects(true);
    EXPECT_TRUE(events_named("disconnected").empty());

    // Another certificate under a connected id is refused; the existing session stays.
    auto impostor = add_session(std::nullopt, fp_c, false);
    rt->message(impostor.id, hello_from("p-peer"), {});
    EXPECT_FALSE(rt->sessions().contains(impostor.id));
    EXPECT_TRUE(rt->sessions().contains(incoming.id));
    EXPECT_EQ(events_named("error").back()["reason_code"], "identity_conflict");
}

TEST_F(Sessions, DispatchBeforeHelloAndWhilePairing) {
    auto s = add_session(std::nullopt, fp_b, false);
    rt->message(s.id, protocol::Ping{1}, {});
    EXPECT_FALSE(rt->sessions().contains(s.id));
    auto data = add_session(std::nullopt, fp_b, false);
    rt->message(data.id, protocol::DataHello{"p-peer", 1}, {});
    EXPECT_FALSE(rt->sessions().contains(data.id));

    // A session whose Hello is accepted but not admitted (a stranger, while pairing is
    // required) queues the latest of each kind.
    rt->set_require_pairing(true);
    auto waiting = add_session(std::nullopt, fp_b, false);
    rt->hello(waiting.id, hello_from("p-peer"));
    const auto &session = *rt->sessions().find(waiting.id);
    ASSERT_TRUE(session.hello_accepted() && !session.is_admitted());
    rt->message(waiting.id, protocol::Displays{{{0, 0, 100, 100, 1}}}, {});
    rt->message(waiting.id, protocol::Displays{{{0, 0, 200, 200, 1}}}, {});
    rt->message(waiting.id, protocol::Placement{arrangement::Offset{1, 2}, 5}, {});
    rt->message(waiting.id, protocol::UserActive{}, {});
    ASSERT_EQ(session.queued.size(), 2u);
    EXPECT_EQ(std::get<protocol::Displays>(session.queued[0]).displays[0].width, 200);
    EXPECT_TRUE(std::holds_alternative<protocol::Placement>(session.queued[1]));
    EXPECT_TRUE(events_named("peer_active").empty());
    rt->admit(waiting.id);
    EXPECT_TRUE(session.queued.empty());
    EXPECT_EQ(rt->layout().announced_displays("p-peer").value()[0].width, 200);
}

TEST_F(Sessions, PingPongLatencyAndEcho) {
    auto s = add_session(std::nullopt, fp_b, false);
    rt->message(s.id, hello_from("p-peer"), {});
    (void)sent(s);
    rt->maintenance();
    auto pings = sent(s);
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(std::get<protocol::Ping>(pings[0]).nonce, 1u);
    advance(std::chrono::milliseconds(12));
    rt->message(s.id, protocol::Pong{1}, {});
    rt->message(s.id, protocol::Pong{1}, {});
    auto latency = events_named("latency");
    ASSERT_EQ(latency.size(), 1u);
    EXPECT_DOUBLE_EQ(latency[0]["ms"].get<double>(), 12.0);

    rt->message(s.id, protocol::Ping{77}, {});
    auto pongs = sent(s);
    ASSERT_EQ(pongs.size(), 1u);
    EXPECT_EQ(std::get<protocol::Pong>(pongs[0]).nonce, 77u);

    // Echoes from the future or 10 s old change nothing.
    auto &session = *rt->sessions().find(s.id);
    rt->message(s.id, protocol::InputEcho{input_micros + 1'000'000}, {});
    EXPECT_EQ(session.echo_count, 0u);
    rt->message(s.id, protocol::InputEcho{input_micros}, {});
    EXPECT_EQ(session.echo_count, 1u);
}

TEST_F(Sessions, TimeoutsAndPeerExpiry) {
    auto quiet = add_session(std::nullopt, fp_b, false);
    auto admitted = add_session(std::nullopt, fp_c, false);
    rt->message(admitted.id, hello_from("p-peer"), {});
    heard(*rt, "gone", now);
    // Its Hello named it over a session that has since ended.
    auto named = add_session(std::nullopt, fp_d, false);
    rt->hello(named.id, hello_from("gone"));
    rt->close_session(named.id, "peer closed the connection", false);
    ASSERT_TRUE(rt->sessions().name_of("gone"));

    advance(std::chrono::milliseconds(7000));
    rt->maintenance();
    EXPECT_TRUE(rt->peer_table().heard("gone"));  // exactly 7 s is kept
    advance(std::chrono::milliseconds(1));
    rt->maintenance();
    EXPECT_FALSE(rt->peer_table().heard("gone"));
    EXPECT_FALSE(rt->sessions().name_of("gone"));
    EXPECT_EQ(events_named("peer_down").size(), 1u);

    advance(std::chrono::milliseconds(1000));
    rt->maintenance();  // 8.001 s since the start
    EXPECT_FALSE(rt->sessions().contains(quiet.id));
    EXPECT_FALSE(rt->sessions().contains(admitted.id));
    rt->flush_disconnects(true);
    auto gone = events_named("disconnected");
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0]["reason"], "heartbeat timeout");
}

TEST_F(Sessions, BackoffAndFinalReasons) {
    auto first = [&](const std::string &own, const std::string &peer) {
        config.device_id = own;
        make_runtime();
        auto s = add_session(std::nullopt, fp_b, false);
        rt->message(s.id, hello_from(peer), {});
        rt->close_session(s.id, "heartbeat timeout", true);
        return rt->reconnection().retry(peer)->next - now;
    };
    EXPECT_EQ(first("a-device", "p-peer"), std::chrono::seconds(1));
    EXPECT_EQ(first("z-device", "p-peer"), std::chrono::seconds(3));
    for (int expected : {2, 4, 8, 16, 30, 30}) {
        rt->advance_backoff("p-peer");
        EXPECT_EQ(rt->reconnection().retry("p-peer")->next - now, std::chrono::seconds(expected));
    }

    auto s = add_session(std::nullopt, fp_b, false);
    rt->message(s.id, hello_from("p-peer"), {});  // admission clears the back-off
    EXPECT_FALSE(rt->reconnection().retry("p-peer"));
    announced("p-peer");
    rt->close_session(s.id, "pairing timed out", true);
    EXPECT_TRUE(rt->reconnection().stopped("p-peer"));
    EXPECT_FALSE(rt->reconnection().retry("p-peer"));
}

TEST_F(Sessions, HeldBackDisconnectDroppedWhenPeerReturns) {
    auto s = add_session(std::nullopt, fp_b, false);
    rt->message(s.id, hello_from("p-peer"), {});
    auto again = add_session(std::nullopt, fp_b, false);
    rt->close_session(s.id, "read failed: reset", true);
    EXPECT_TRUE(events_named("disconnected").empty());  // another session may be the same peer
    rt->message(again.id, hello_from("p-peer"), {});
    advance(std::chrono::milliseconds(2000));
    rt->flush_disconnects(false);
    EXPECT_TRUE(events_named("disconnected").empty());

    // close_all reports every session at once.
    auto other = add_session(std::nullopt, fp_c, false);
    rt->message(other.id, hello_from("q-peer"), {});
    rt->close_all("core stopped");
    EXPECT_EQ(events_named("disconnected").size(), 2u);
    EXPECT_TRUE(rt->sessions().empty());
}

TEST_F(Sessions, DisconnectPeerWithoutSession) {
    rt->disconnect_peer("p-peer");
    auto d = events_named("disconnected");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["reason"], "local request");
    EXPECT_TRUE(rt->reconnection().stopped("p-peer"));
    rt->connect("p-peer");  // unknown peer
    EXPECT_EQ(events_named("error").back()["reason_code"], "peer_unavailable");
    EXPECT_FALSE(rt->reconnection().stopped("p-peer"));
}

TEST_F(Sessions, DialResults) {
    announced("p-peer");
    // A session with the peer ended: its back-off starts at 1 s, which has passed.
    rt->close_session(admitted("p-peer").id, "connection lost", false);
    advance(std::chrono::seconds(1));
    ASSERT_EQ(rt->reconnection().retry("p-peer")->next, now);
    clear_events();
    for (int expected : {2, 4, 8}) {
        // The user's dial, whose result comes back as a time-out.
        rt->dial("p-peer", false);
        ConnectionEvent queued;
        ASSERT_EQ(connection_events->try_recv(queued), chan::RecvStatus::Item);  // no endpoint here
        rt->connection_event(ConnectionEvent{ConnectionEvent::Connected{"p-peer", fail("timed out")}});
        EXPECT_EQ(rt->reconnection().retry("p-peer")->next - now, std::chrono::seconds(expected));
    }
    auto d = events_named("disconnected");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0]["reason"], "connect failed: timed out");
    EXPECT_EQ(d[0]["reason_code"], "connect_failed");
    // A result of a dial given up meanwhile is dropped.
    rt->connection_event(ConnectionEvent{ConnectionEvent::Connected{"p-peer", fail("late")}});
    EXPECT_EQ(events_named("disconnected").size(), 3u);
}

// A real QUIC connection, dialled from one endpoint to another on loopback, as a dial
// hands it to the runtime.
class DialledLinks : public RuntimeFixture {
protected:
    void SetUp() override {
        config.clipboard = true;
        RuntimeFixture::SetUp();
        worker = std::thread([this] { quic_io.run(); });
    }
    void TearDown() override {
        for (auto &ep : endpoints) {
            std::promise<void> closed;
            ep.close(0, "", [&closed] { closed.set_value(); });
            EXPECT_EQ(closed.get_future().wait_for(5s), std::future_status::ready);
        }
        // Dial results still queued hold connections of this context: drop them while it lives.
        ConnectionEvent e;
        while (connection_events->try_recv(e) == chan::RecvStatus::Item) e = ConnectionEvent{};
        rt.reset();  // it holds endpoints and connections of this context
        own_endpoints = {};
        guard.reset();
        quic_io.stop();
        worker.join();
    }

    // The dialling side's connection; the listening side's comes through `incoming`.
    transport::Link dialled() {
        quic::EndpointOptions patient;
        patient.accept_timeout = 30s;  // the listener would wait this long for a Hello
        auto listener =
            quic::endpoint(&quic_io, 0, secure::Identity::generate("listener")->identity, false, patient);
        auto dialler = quic::endpoint(&quic_io, 0, secure::Identity::generate("dialler")->identity, false);
        endpoints = {*listener, *dialler};
        listener->on_incoming([this](quic::Connection c) {
            c.accept([](Status) {});
            incoming.set_value(c);
        });
        std::promise<Result<quic::Connection>> done;
        dialler->dial(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), listener->local_port()),
                      [&](Result<quic::Connection> c) { done.set_value(std::move(c)); });
        auto c = done.get_future().get();
        EXPECT_TRUE(c.ok());
        return transport::Link{c.ok() ? *c : quic::Connection{}};
    }

    asio::io_context quic_io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{quic_io.get_executor()};
    std::thread worker;
    std::vector<quic::Endpoint> endpoints;
    std::promise<quic::Connection> incoming;
};

TEST_F(DialledLinks, DialGivenUpMeanwhileClosesItsConnection) {
    auto link = dialled();
    ASSERT_TRUE(link.connection);
    auto answered = incoming.get_future();
    ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
    const quic::Connection listener_side = answered.get();
    rt->connection_event(ConnectionEvent{ConnectionEvent::Connected{"p-peer", link}});
    EXPECT_TRUE(rt->sessions().empty());
    EXPECT_TRUE(test_support::eventually([&] { return listener_side.close_info().has_value(); }, 3s));
}

TEST_F(DialledLinks, OneDataLinkDialPerPeerAtATime) {
    quic::EndpointOptions patient;
    patient.accept_timeout = 30s;
    auto peer_data = quic::endpoint(&quic_io, 0, secure::Identity::generate("peer")->identity, true, patient);
    auto own_data = quic::endpoint(&quic_io, 0, secure::Identity::generate("own")->identity, true);
    endpoints = {*peer_data, *own_data};
    auto dials = std::make_shared<std::atomic<int>>(0);
    peer_data->on_incoming([dials](quic::Connection c) {
        ++*dials;
        c.accept([](Status) {});
    });
    own_endpoints.data = *own_data;
    make_runtime();
    auto s = add_session(
        std::string("p-peer"), "fp-p-peer", true,
        runtime_test::coming_from(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 1)));
    rt->hello(s.id, hello_from("p-peer", with_clipboard));
    ASSERT_TRUE(rt->sessions().find(s.id)->is_admitted());
    (void)sent(s);

    // Invitations repeated while the dial runs start no other dial.
    for (std::uint64_t token = 1; token <= 5; ++token) rt->data_invited(s.id, token, peer_data->local_port());
    std::vector<ConnectionEvent> results;
    test_support::eventually(
        [&] {
            ConnectionEvent e;
            while (connection_events->try_recv(e) == chan::RecvStatus::Item) results.push_back(std::move(e));
            return false;
        },
        1500ms);
    EXPECT_EQ(dials->load(), 1);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ConnectionEvent::DataConnected>(results[0].value));
    // The peer's certificate is not the session's: refused, and the next invitation dials again.
    rt->connection_event(std::move(results[0]));
    EXPECT_FALSE(rt->sessions().find(s.id)->data_link);
    rt->data_invited(s.id, 6, peer_data->local_port());
    EXPECT_TRUE(test_support::eventually([&] { return dials->load() == 2; }));
}

TEST_F(Sessions, PacingWindows) {
    runtime::Session s;
    using std::chrono::seconds;
    auto t0 = now;
    EXPECT_TRUE(rt->pace_window(s, true, t0));  // opens 30 s
    EXPECT_TRUE(rt->pace_window(s, false, t0 + seconds(29)));
    EXPECT_FALSE(rt->pace_window(s, false, t0 + seconds(30)));
    EXPECT_TRUE(rt->pace_window(s, true, t0 + seconds(40)));  // 10 s after: 60 s window
    EXPECT_EQ(s.pace_interval, seconds(60));
    EXPECT_FALSE(rt->pace_window(s, false, t0 + seconds(100)));
    EXPECT_TRUE(rt->pace_window(s, true, t0 + seconds(230)));  // 130 s after: 30 s again
    EXPECT_EQ(s.pace_interval, seconds(30));
}

TEST_F(Sessions, RoomForIncomingConnections) {
    config.trusted_peers = {{"p-peer", fp_b}};
    config.require_pairing = true;
    make_runtime();
    auto from = [](const char *address) { return asio::ip::make_address(address); };
    auto stranger_from = [&](const char *address) {
        auto s = add_session(std::nullopt, fp_c, false,
                             runtime_test::coming_from(asio::ip::udp::endpoint(from(address), 5000)));
        return s.id;
    };
    using Room = std::optional<std::vector<std::uint64_t>>;
    const std::uint64_t first = stranger_from("10.0.0.1");
    advance(std::chrono::milliseconds(100));
    const std::uint64_t second = stranger_from("10.0.0.2");
    stranger_from("10.0.0.3");

    // Three strangers in their handshake: the next stranger waits, the paired device does not.
    EXPECT_EQ(rt->room_for_incoming(fp_c, from("10.0.0.4")), Room());
    EXPECT_EQ(rt->room_for_incoming(fp_b, from("10.0.0.4")), Room(std::vector<std::uint64_t>{}));
    // A second connection from one address waits for the first to speak or go silent.
    rt->close_session(second, "peer closed the connection", false);
    EXPECT_EQ(rt->room_for_incoming(fp_c, from("10.0.0.1")), Room());

    // Silent for a second, the oldest stranger gives its place away.
    advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(rt->room_for_incoming(fp_c, from("10.0.0.1")), Room(std::vector<std::uint64_t>{first}));
    EXPECT_EQ(rt->room_for_incoming(fp_c, from("10.0.0.4")), Room(std::vector<std::uint64_t>{}));

    // Every place taken, by strangers not yet admitted: only the paired device gets in, in
    // the place of the oldest of them.
    while (rt->sessions().size() < runtime::max_sessions) add_session(std::nullopt, fp_c, false);
    EXPECT_EQ(rt->room_for_incoming(fp_c, from("10.0.0.9")), Room());
    EXPECT_EQ(rt->room_for_incoming(fp_b, from("10.0.0.9")), Room(std::vector<std::uint64_t>{first}));
}
