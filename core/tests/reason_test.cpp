#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(events::render(Json{{"event", "disconnected"}, {"reason", "heartbeat timeout"}, {"peer_id", "p"}}),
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

TEST(Reason, SinkWithoutCallbackIsSilent) {
    EventSink sink = EventSink::from_host(nullptr, nullptr, nullptr);
    sink.emit_value(Json{{"event", "x"}});
    sink.on_input(QxInputEvent{});
}
