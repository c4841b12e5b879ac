// A Runtime without a network, on a clock the test moves, with its events and the
// messages its sessions queue collected for inspection.
#pragma once

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

class RuntimeFixture : public ::testing::Test {
protected:
    // A peer's default capabilities with clipboard sharing added.
    static constexpr std::uint64_t with_clipboard = 0x2F1B | runtime::caps::clipboard;

    void SetUp() override { make_runtime(); }

    // Rebuilds the runtime from `config` (tests change it before calling).
    void make_runtime() {
        recorded = std::make_shared<Recorded>();
        auto rec = recorded;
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
        auto [tx, rx] = chan::unbounded<ConnectionEvent>();
        connection_events = std::make_unique<chan::Receiver<ConnectionEvent>>(std::move(rx));
        runtime::Clock clock;
        clock.now = [this] { return now; };
        clock.unix_ms = [this] { return unix_ms; };
        runtime::Workers workers;
        // Blocking work goes to the fixture's runner, which tests may change at any point.
        workers.blocking = [this](std::function<void()> job) {
            runtime::run_on(run_blocking, std::move(job));
        };
        workers.clipboard = run_clipboard;
        workers.link_stats = link_stats;
        rt = std::make_unique<runtime::Runtime>(std::make_shared<const model::CoreConfig>(config), sink, tx,
                                                io, own_endpoints, own_fingerprint, clock, workers);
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
                            bool data_endpoint = false) {
        auto [tx, rx] = chan::bounded<protocol::WireMessage>(64);
        runtime::Session s;
        s.connection.fingerprint = std::move(fingerprint);
        s.connection.peer_id = std::move(peer);
        s.connection.control = tx;
        s.connection.input = std::make_shared<input::OutboundInputQueue>();
        s.connection.bulk = std::make_shared<transport::BulkQueue>();
        s.connection.pace_motion = std::make_shared<transport::MotionPacing>();
        s.outgoing = outgoing;
        s.data_endpoint = data_endpoint;
        s.started = now;
        s.last_heard = now;
        std::uint64_t id = rt->sessions.add(std::move(s));
        return FakeSession{id, std::make_shared<chan::Receiver<protocol::WireMessage>>(std::move(rx))};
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
        link.connection.peer_id = rt->find_session(session_id)->peer_id();
        link.connection.shortcut = std::make_shared<transport::RequestShortcut>();
        auto shortcut = link.connection.shortcut;
        std::uint64_t id = rt->sessions.take_id();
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
        EXPECT_TRUE(rt->find_session(s.id) && rt->find_session(s.id)->is_admitted());
        auto messages = sent(s);
        if (greeting) *greeting = std::move(messages);
        return s;
    }

    // Discovery hears `peer_id` announce itself `at` that instant from 10.77.0.2, with the
    // default capabilities and control port 42421 (where a dial goes).
    static void heard(runtime::Runtime &runtime, const std::string &peer_id, runtime::Instant at,
                      const std::string &platform = model::unknown_platform()) {
        announce::Announcement a;
        a.product = announce::product_name();
        a.min_protocol_version = a.max_protocol_version = runtime::protocol_version;
        a.capabilities = 0x2F1B;
        a.device_id = peer_id;
        a.device_name = peer_id;
        a.platform = platform;
        a.control_port = 42421;
        auto bytes = announce::encode(a);
        ASSERT_TRUE(bytes);
        const asio::ip::udp::endpoint sender(asio::ip::make_address("10.77.0.2"), 42420);
        ASSERT_EQ(at, runtime.now());  // heard as the main loop hears it: now
        runtime.announcement(*bytes, sender);
        ASSERT_TRUE(runtime.peer_table().heard(peer_id));
    }

    // A Hello from `device_id` with the default capabilities.
    static protocol::Hello hello_from(const std::string &device_id, std::uint64_t capabilities = 0x2F1B) {
        return protocol::hello(42421, capabilities, device_id, "peer " + device_id);
    }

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
    std::shared_ptr<Recorded> recorded;
    std::unique_ptr<chan::Receiver<ConnectionEvent>> connection_events;
    std::unique_ptr<runtime::Runtime> rt;
};

}  // namespace runtime_test
