// A Runtime without a network, on a clock the test moves, with its events and the
// messages its sessions queue collected for inspection.
#pragma once

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime_test {

struct Recorded {
    std::mutex mutex;
    std::vector<Json> events;
    std::vector<QxInputEvent> inputs;
};

// The messages of one type among those a session queued.
template <class T>
std::vector<T> of_type(const std::vector<protocol::WireMessage> &messages) {
    std::vector<T> out;
    for (const auto &m : messages)
        if (auto *v = std::get_if<T>(&m)) out.push_back(*v);
    return out;
}

// How a test's session came about.
struct SessionOptions {
    bool data_endpoint = false;
    // Dialled on its own (reconnection), not by the user.
    bool automatic = false;
    // Where the peer's side of the connection is.
    asio::ip::udp::endpoint remote;
};
inline SessionOptions on_data_endpoint() {
    SessionOptions o;
    o.data_endpoint = true;
    return o;
}
inline SessionOptions dialled_automatically() {
    SessionOptions o;
    o.automatic = true;
    return o;
}
inline SessionOptions coming_from(asio::ip::udp::endpoint remote) {
    SessionOptions o;
    o.remote = remote;
    return o;
}

class RuntimeFixture : public ::testing::Test {
protected:
    // A peer's default capabilities with clipboard sharing added.
    static constexpr std::uint64_t with_clipboard = 0x2F1B | runtime::caps::clipboard;

    void SetUp() override { make_runtime(); }

    // Rebuilds the runtime from `config` (tests change it before calling).
    void make_runtime() {
        recorded = std::make_shared<Recorded>();
        auto [tx, rx] = chan::unbounded<ConnectionEvent>();
        connection_events = std::make_unique<chan::Receiver<ConnectionEvent>>(std::move(rx));
        rt = new_runtime(config, own_fingerprint, recorded, tx);
    }

    // A runtime on the fixture's clock and runners, recording into `rec`.
    std::unique_ptr<runtime::Runtime> new_runtime(const model::CoreConfig &with,
                                                  const std::string &fingerprint,
                                                  const std::shared_ptr<Recorded> &rec,
                                                  ConnectionEventSender tx) {
        EventSink sink;
        sink.on_event_fn = std::make_shared<const std::function<void(const char *)>>([rec](const char *text) {
            std::lock_guard lock(rec->mutex);
            rec->events.push_back(Json::parse(text));
        });
        sink.on_input_fn = std::make_shared<const std::function<void(const QxInputEvent &)>>(
            [rec, as_events = inputs_as_events](const QxInputEvent &e) {
                std::lock_guard lock(rec->mutex);
                rec->inputs.push_back(e);
                if (as_events)
                    rec->events.push_back(Json{{"event", "input"}, {"kind", e.kind}, {"code", e.code}});
            });
        runtime::Clock clock;
        clock.now = [this] { return now; };
        clock.unix_ms = [this] { return unix_ms; };
        clock.input_micros = [this] { return input_micros; };
        runtime::Workers workers;
        // Blocking work goes to the fixture's runner, which tests may change at any point.
        workers.blocking = [this](std::function<void()> job) {
            runtime::run_on(run_blocking, std::move(job));
        };
        workers.clipboard = run_clipboard;
        workers.link_stats = link_stats;
        return std::make_unique<runtime::Runtime>(std::make_shared<const model::CoreConfig>(with), sink,
                                                  std::move(tx), io, own_endpoints, fingerprint, clock,
                                                  workers);
    }

    // The endpoints the runtime is given (none: nothing is dialled for real).
    runtime::Endpoints own_endpoints;
    // Replayed records also go into the event list, so that the order of releases and
    // events can be checked together.
    bool inputs_as_events = false;
    // Where the runtime's blocking work runs: at once while empty.
    runtime::Runner run_blocking;
    // Where its clipboard work runs, given at its construction: while empty, at once, with
    // the result taken in at once too.
    runtime::Runner run_clipboard;
    // The upkeep's connection statistics, given at the runtime's construction (the
    // connection's own when empty).
    std::function<quic::Stats(const runtime::Session &)> link_stats;

    struct FakeSession {
        std::uint64_t id;
        std::shared_ptr<chan::Receiver<protocol::WireMessage>> control;  // what the session sent
    };

    // Adds a session as if a connection had been wrapped; `peer` set means dialled by us.
    FakeSession add_session(std::optional<std::string> peer, std::string fingerprint, bool outgoing,
                            SessionOptions options = {}) {
        EXPECT_EQ(outgoing, peer.has_value());
        return add_session_to(*rt, std::move(peer), std::move(fingerprint), options);
    }
    static FakeSession add_session_to(runtime::Runtime &to, std::optional<std::string> peer,
                                      std::string fingerprint, SessionOptions options = {}) {
        auto [tx, rx] = chan::bounded<protocol::WireMessage>(64);
        transport::ActiveConnection c;
        c.fingerprint = std::move(fingerprint);
        c.remote = options.remote;
        c.control = tx;
        c.input = std::make_shared<input::OutboundInputQueue>();
        c.bulk = std::make_shared<transport::BulkQueue>();
        c.pace_motion = std::make_shared<transport::MotionPacing>();
        std::uint64_t id =
            to.session_started(std::move(c), std::move(peer), options.data_endpoint, options.automatic);
        return FakeSession{id, std::make_shared<chan::Receiver<protocol::WireMessage>>(std::move(rx))};
    }

    // Pairs with device `peer_id`, which holds the certificate `fingerprint`, the way two users
    // do: this device dials a second runtime standing in for that device, both users accept
    // the code, and the session then ends. Its events stay among the test's.
    void pair_with(const std::string &peer_id, const std::string &fingerprint) {
        model::CoreConfig theirs;
        theirs.device_id = peer_id;
        theirs.device_name = peer_id;
        auto [tx, rx] = chan::unbounded<ConnectionEvent>();
        auto peer = new_runtime(theirs, fingerprint, std::make_shared<Recorded>(), tx);
        auto ours = add_session_to(*rt, peer_id, fingerprint);
        auto their = add_session_to(*peer, std::nullopt, own_fingerprint);
        peer->hello(their.id, hello_from(config.device_id));
        rt->hello(ours.id, hello_from(peer_id));
        // Carries each side's messages to the other until both are quiet.
        auto exchange = [&] {
            for (bool moved = true; moved;) {
                moved = false;
                for (auto &m : drain(*ours.control)) {
                    peer->message(their.id, std::move(m), transport::Permit{});
                    moved = true;
                }
                for (auto &m : drain(*their.control)) {
                    rt->message(ours.id, std::move(m), transport::Permit{});
                    moved = true;
                }
            }
        };
        exchange();
        rt->accept_pairing(peer_id);
        peer->accept_pairing(config.device_id);
        exchange();
        ASSERT_TRUE(rt->trust().trusts(peer_id, fingerprint));
        rt->close_session(ours.id, reason::text::peer_closed, false);
    }

    struct FakeLink {
        std::uint64_t id;
        std::shared_ptr<transport::BulkQueue> bulk;  // what the link would write in bulk
        std::shared_ptr<chan::Receiver<protocol::WireMessage>> control;
        std::shared_ptr<chan::Receiver<protocol::WireMessage>> data;
        // What the link's read loop asks before it hands a file request to the main loop.
        std::shared_ptr<transport::RequestShortcut> shortcut;
    };

    // Registers a data link for an existing session, as its registration would.
    FakeLink add_data_link(std::uint64_t session_id) {
        runtime::DataLink link;
        link.session_id = session_id;
        auto [control_tx, control_rx] = chan::bounded<protocol::WireMessage>(64);
        auto [data_tx, data_rx] = chan::bounded<protocol::WireMessage>(4);
        link.connection.control = control_tx;
        link.connection.data = data_tx;
        link.connection.bulk = std::make_shared<transport::BulkQueue>();
        link.connection.peer_id = rt->sessions().find(session_id)->peer_id();
        link.connection.shortcut = std::make_shared<transport::RequestShortcut>();
        auto shortcut = link.connection.shortcut;
        const std::uint64_t id = rt->sessions().next_id();
        auto bulk = link.connection.bulk;
        rt->data_link_established(session_id, id, std::move(link.connection));
        return FakeLink{
            id, bulk, std::make_shared<chan::Receiver<protocol::WireMessage>>(std::move(control_rx)),
            std::make_shared<chan::Receiver<protocol::WireMessage>>(std::move(data_rx)), shortcut};
    }

    // Every message queued on one of a link's channels so far.
    static std::vector<protocol::WireMessage> drain(chan::Receiver<protocol::WireMessage> &from) {
        std::vector<protocol::WireMessage> out;
        protocol::WireMessage m;
        while (from.try_recv(m) == chan::RecvStatus::Item) out.push_back(std::move(m));
        return out;
    }

    // Hands the runtime every result that work off the main loop reported so far.
    void pump() {
        ConnectionEvent e;
        while (connection_events->try_recv(e) == chan::RecvStatus::Item) rt->connection_event(std::move(e));
    }

    // A session whose peer said Hello and was admitted; `outgoing` means this device dialled
    // it. What it queued so far is discarded, or handed over in `greeting`.
    FakeSession admitted(const std::string &peer, std::uint64_t capabilities = 0x2F1B, bool outgoing = false,
                         std::vector<protocol::WireMessage> *greeting = nullptr) {
        auto s =
            add_session(outgoing ? std::optional<std::string>(peer) : std::nullopt, "fp-" + peer, outgoing);
        rt->hello(s.id, hello_from(peer, capabilities));
        EXPECT_TRUE(rt->sessions().find(s.id) && rt->sessions().find(s.id)->is_admitted());
        auto messages = sent(s);
        if (greeting) *greeting = std::move(messages);
        return s;
    }

    // The announcement `peer_id` makes of itself: the default capabilities and control port
    // 42421 (where a dial goes).
    static announce::Announcement announcement_of(const std::string &peer_id,
                                                  const std::string &platform = model::unknown_platform()) {
        announce::Announcement a;
        a.product = announce::product_name();
        a.min_protocol_version = a.max_protocol_version = runtime::protocol_version;
        a.capabilities = 0x2F1B;
        a.device_id = peer_id;
        a.device_name = peer_id;
        a.platform = platform;
        a.control_port = 42421;
        return a;
    }

    // Discovery receives `a` from `ip` (port 42420), as the main loop hands it over: now.
    static void hear(runtime::Runtime &runtime, const announce::Announcement &a,
                     const std::string &ip = "10.77.0.2") {
        auto bytes = announce::encode(a);
        ASSERT_TRUE(bytes);
        runtime.announcement(*bytes, {asio::ip::make_address(ip), 42420});
    }

    // Discovery hears `peer_id` announce itself `at` that instant from 10.77.0.2.
    static void heard(runtime::Runtime &runtime, const std::string &peer_id, runtime::Instant at,
                      const std::string &platform = model::unknown_platform()) {
        ASSERT_EQ(at, runtime.now());  // heard as the main loop hears it: now
        hear(runtime, announcement_of(peer_id, platform));
        ASSERT_TRUE(runtime.peer_table().heard(peer_id));
    }

    // A Hello from `device_id` with the default capabilities.
    static protocol::Hello hello_from(const std::string &device_id, std::uint64_t capabilities = 0x2F1B) {
        return protocol::hello(42421, capabilities, device_id, "peer " + device_id);
    }

    // The peer of session `id` is heard from: a Pong that answers no Ping.
    void heard_from(std::uint64_t id) { rt->message(id, protocol::Pong{0}, transport::Permit{}); }

    // Every message a session queued so far.
    static std::vector<protocol::WireMessage> sent(FakeSession &s) { return drain(*s.control); }

    std::vector<Json> events() {
        std::lock_guard lock(recorded->mutex);
        return recorded->events;
    }
    // The names of the events so far.
    std::vector<std::string> event_names() {
        std::vector<std::string> out;
        for (auto &e : events()) out.push_back(e["event"]);
        return out;
    }
    std::vector<Json> events_named(const std::string &name) {
        std::vector<Json> out;
        for (auto &e : events())
            if (e["event"] == name) out.push_back(e);
        return out;
    }
    std::vector<QxInputEvent> inputs() {
        std::lock_guard lock(recorded->mutex);
        return recorded->inputs;
    }
    void clear_events() {
        std::lock_guard lock(recorded->mutex);
        recorded->events.clear();
        recorded->inputs.clear();
    }

    void advance(std::chrono::milliseconds d) { now += d; }

    model::CoreConfig config = [] {
        model::CoreConfig c;
        c.device_id = "m-device";
        c.device_name = "Mine";
        c.platform = "macos";
        c.require_pairing = false;
        return c;
    }();
    std::string own_fingerprint = std::string(64, 'a');
    asio::io_context io;
    runtime::Instant now = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    std::uint64_t unix_ms = 1'700'000'000'000;
    // What the clock that stamps input records reads.
    std::uint64_t input_micros = 5'000'000;
    std::shared_ptr<Recorded> recorded;
    std::unique_ptr<chan::Receiver<ConnectionEvent>> connection_events;
    std::unique_ptr<runtime::Runtime> rt;
};

}  // namespace runtime_test
