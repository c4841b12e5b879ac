#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events.h"
#include "reason.h"

TEST(Reason, ReasonTexts) {
    struct Case {
        const char *text;
        const char *code;
    } cases[] = {
        {"local request", "local_request"},
        {"heartbeat timeout", "heartbeat_timeout"},
        {"duplicate connection", "replaced_connection"},
        {"replaced by a newer connection", "replaced_connection"},
        {"pairing declined on the other device", "pairing_declined_by_peer"},
        {"the other device needs a newer Mavrole to pair", "pairing_outdated"},
        {"taken_over", "taken_over"},
        {"too many files", "too_many_files"},
        {"too_deep", "too_deep"},
        {"too many file reads", "too_many_file_reads"},
        {"delivered", "done"},
        {"read failed: connection reset", "connection_lost"},
        {"write failed:", "connection_lost"},
        {"connect failed: timed out", "connect_failed"},
        {"Local request", "other"},
        {"local request ", "other"},
        {"", "other"},
    };
    for (const auto &c : cases) EXPECT_STREQ(reason::reason_code(c.text), c.code) << c.text;
}

TEST(Reason, ErrorMessages) {
    struct Case {
        const char *message;
        const char *code;
    } cases[] = {
        {"failed to create async runtime: no threads", "core_start_failed"},
        {"identity failed: unreadable", "identity_unavailable"},
        {"control port failed: UDP port 42421: Address already in use", "control_port_unavailable"},
        {"no room to place peer", "placement_failed"},
        {"no room to place", "other"},
        {"cannot place a peer before the local displays are known", "placement_failed"},
        {"peer x presented a different certificate than when it was paired", "identity_changed"},
        {"a connection claiming to be x presented a different certificate than when it was paired",
         "identity_conflict"},
        {"peer x has to be updated before it can pair", "pairing_outdated"},
        {"bad commitment; pairing refused", "pairing_failed"},
        {"clipboard not shared: too many clipboard formats", "clipboard_not_shared"},
        {"something else", "other"},
    };
    for (const auto &c : cases) EXPECT_STREQ(reason::error_code(c.message), c.code) << c.message;
}

TEST(Reason, EventEnvelope) {
    EXPECT_EQ(
        events::render(Json{{"event", "disconnected"}, {"reason", "heartbeat timeout"}, {"peer_id", "p"}}),
        R"({"event":"disconnected","peer_id":"p","reason":"heartbeat timeout","reason_code":"heartbeat_timeout"})");
    // Error events are coded by their message, never by a reason.
    EXPECT_EQ(events::render(Json{{"event", "error"}, {"reason", "local request"}}),
              R"({"event":"error","reason":"local request"})");
    EXPECT_EQ(events::render(Json{{"event", "error"}, {"message", "identity failed: x"}}),
              R"({"event":"error","message":"identity failed: x","reason_code":"identity_unavailable"})");
    EXPECT_EQ(events::render(Json{{"event", "x"}, {"reason", 5}}), R"({"event":"x","reason":5})");
    // A code given by the emitter is replaced.
    EXPECT_EQ(events::render(Json{{"event", "x"}, {"reason", "done"}, {"reason_code", "bogus"}}),
              R"({"event":"x","reason":"done","reason_code":"done"})");
    // Numbers: floats keep a fraction, non-finite become null, nested members are sorted too.
    EXPECT_EQ(events::render(Json{{"event", "d"},
                                  {"w", 1440.0},
                                  {"h", std::numeric_limits<double>::infinity()},
                                  {"n", Json{{"b", 0.1}, {"a", 7}}}}),
              R"({"event":"d","h":null,"n":{"a":7,"b":0.1},"w":1440.0})");
    EXPECT_EQ(events::render(Json{{"event", "s"}, {"t", "q\"\\\n\x01/é"}}),
              "{\"event\":\"s\",\"t\":\"q\\\"\\\\\\n\\u0001/é\"}");
}

// A missing callback drops what was meant for it, and only that: nothing is handed to
// the other callback instead.
TEST(Reason, SinkWithoutCallbackIsSilent) {
    struct Seen {
        std::vector<std::string> events;
        int inputs = 0;
    };
    const auto on_event = [](const char *json, void *context) {
        static_cast<Seen *>(context)->events.push_back(json);
    };
    const auto on_input = [](const QxInputEvent *, void *context) { ++static_cast<Seen *>(context)->inputs; };

    Seen events_only;
    EventSink a = EventSink::from_host(on_event, nullptr, &events_only);
    EXPECT_FALSE(a.on_input_fn);
    a.on_input(QxInputEvent{});
    a.emit_value(Json{{"event", "x"}});
    EXPECT_EQ(events_only.events, std::vector<std::string>{R"({"event":"x"})"});
    EXPECT_EQ(events_only.inputs, 0);

    Seen input_only;
    EventSink b = EventSink::from_host(nullptr, on_input, &input_only);
    EXPECT_FALSE(b.on_event_fn);
    b.emit_value(Json{{"event", "x"}});
    b.emit_error("connect failed: timed out");
    b.on_event(R"({"event":"y"})");
    b.on_input(QxInputEvent{});
    EXPECT_TRUE(input_only.events.empty());
    EXPECT_EQ(input_only.inputs, 1);

    EventSink none = EventSink::from_host(nullptr, nullptr, &input_only);
    EXPECT_FALSE(none.on_event_fn);
    EXPECT_FALSE(none.on_input_fn);
    none.emit_value(Json{{"event", "x"}});
    none.on_input(QxInputEvent{});
    EXPECT_TRUE(input_only.events.empty());
    EXPECT_EQ(input_only.inputs, 1);
}
