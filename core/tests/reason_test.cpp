#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "events.h"
#include "reason.h"
#include "reason_texts.h"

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

// Every text the core codes, and its code: the table the producers share must keep these
// bytes (hosts and peers see them) and map each to the code hosts know it by.
TEST(Reason, TextTable) {
    struct Case {
        std::string_view text;
        const char *code;
    };
    // Exact reason texts, as hosts and peers see them.
    const Case reasons[] = {
        {"local request", "local_request"},
        {"peer closed the connection", "peer_closed"},
        {"disconnected on the other device", "peer_disconnected"},
        {"going to sleep", "going_to_sleep"},
        {"core stopped", "core_stopped"},
        {"heartbeat timeout", "heartbeat_timeout"},
        {"handshake timeout", "handshake_timeout"},
        {"connection lost", "connection_lost"},
        {"refused by the other device", "peer_refused"},
        {"the device's identity changed", "identity_changed"},
        {"another device under this ID", "identity_conflict"},
        {"duplicate connection", "replaced_connection"},
        {"replaced by a newer connection", "replaced_connection"},
        {"incompatible peer", "incompatible"},
        {"another device answered", "wrong_device"},
        {"message before hello", "protocol_error"},
        {"unknown data link", "protocol_error"},
        {"data link from another device", "protocol_error"},
        {"unexpected message on the data link", "protocol_error"},
        {"pairing declined", "pairing_declined"},
        {"pairing declined on the other device", "pairing_declined_by_peer"},
        {"pairing timed out", "pairing_timed_out"},
        {"pairing required", "pairing_required"},
        {"another pairing is in progress", "pairing_busy"},
        {"the other device needs a newer Mavrole to pair", "pairing_outdated"},
        {"pairing failed", "pairing_failed"},
        {"unpaired", "unpaired"},
        {"remote reset", "remote_reset"},
        {"taken over by another device", "taken_over_by_another_device"},
        {"taken back locally", "taken_back_locally"},
        {"remote control turned off", "remote_control_off"},
        {"taken_over", "taken_over"},
        {"revoked", "revoked"},
        {"done", "done"},
        {"delivered", "done"},
        {"cancelled", "cancelled"},
        {"replaced by a newer copy", "replaced_by_newer_copy"},
        {"files are no longer on the clipboard", "files_gone"},
        {"too_many_files", "too_many_files"},
        {"too many files", "too_many_files"},
        {"too_deep", "too_deep"},
        {"folders nested too deep", "too_deep"},
        {"file operation timed out", "file_timed_out"},
        {"remote file read timed out", "file_timed_out"},
        {"file larger than announced", "file_corrupted"},
        {"file chunk out of order", "file_corrupted"},
        {"file operation ended", "file_operation_ended"},
        {"too many file reads", "too_many_file_reads"},
    };
    ASSERT_EQ(std::size(reason::reason_rows), std::size(reasons));
    for (std::size_t i = 0; i < std::size(reasons); ++i) {
        EXPECT_EQ(reason::reason_rows[i].text, reasons[i].text);
        EXPECT_STREQ(reason::reason_rows[i].code, reasons[i].code);
        EXPECT_STREQ(reason::reason_code(reasons[i].text), reasons[i].code) << reasons[i].text;
    }

    // Reason texts that go on with a detail, and error messages by their start or a phrase
    // they contain: each with a sample detail.
    const Case reason_prefixes[] = {
        {"read failed: ", "connection_lost"},
        {"write failed: ", "connection_lost"},
        {"connect failed: ", "connect_failed"},
    };
    const Case error_prefixes[] = {
        {"failed to create async runtime: ", "core_start_failed"},
        {"discovery socket failed: ", "discovery_unavailable"},
        {"identity failed: ", "identity_unavailable"},
        {"control port failed: ", "control_port_unavailable"},
        {"peer is no longer available: ", "peer_unavailable"},
        {"connection setup failed: ", "connect_failed"},
        {"invalid displays: ", "placement_failed"},
        {"cannot place a peer before the local displays are known", "placement_failed"},
        {"placement offset must be finite", "placement_failed"},
        {"no room to place ", "placement_failed"},
        {"data link failed: ", "data_link_failed"},
        {"data link answered by another device", "data_link_failed"},
        {"no randomness for a pairing code", "pairing_failed"},
        {"files not shared: ", "files_not_shared"},
        {"clipboard not shared: ", "clipboard_not_shared"},
        {"clipboard not received: ", "clipboard_not_received"},
        {"files not received: ", "files_not_received"},
        {"a connection claiming to be ", "identity_conflict"},
    };
    const Case error_phrases[] = {
        {" presented a different certificate than when it was paired", "identity_changed"},
        {" has to be updated before it can pair", "pairing_outdated"},
        {"; pairing refused", "pairing_failed"},
    };
    const auto check = [](const auto &table, const auto &expected, auto code_of, const char *before) {
        ASSERT_EQ(std::size(table), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const std::string text(expected[i].text);
            // The table matches a prefix without the space before its detail.
            EXPECT_EQ(table[i].text, reason::lead(text));
            EXPECT_STREQ(table[i].code, expected[i].code);
            const std::string sample = before + text + "sample detail";
            EXPECT_STREQ(code_of(sample), expected[i].code) << sample;
        }
    };
    check(reason::reason_prefixes, reason_prefixes, reason::reason_code, "");
    check(reason::error_prefixes, error_prefixes, reason::error_code, "");
    check(reason::error_phrases, error_phrases, reason::error_code, "peer x");

    // The names the producers write hold the same bytes.
    EXPECT_EQ(std::string_view(reason::text::identity_changed), "the device's identity changed");
    EXPECT_EQ(std::string_view(reason::text_prefix::read_failed), "read failed: ");
    EXPECT_EQ(std::string_view(reason::error::no_room), "no room to place ");
    EXPECT_EQ(std::string_view(reason::error_phrase::pairing_refused), "; pairing refused");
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

// An event handed off goes through the lane; the events after it follow it there until
// the lane has delivered them all, and input never waits for it.
TEST(Reason, HandedOffEventsKeepTheirOrder) {
    struct Seen {
        std::vector<std::string> events;
        int inputs = 0;
    } seen;
    const auto on_event = [](const char *json, void *context) {
        static_cast<Seen *>(context)->events.push_back(json);
    };
    const auto on_input = [](const QxInputEvent *, void *context) { ++static_cast<Seen *>(context)->inputs; };
    std::vector<std::function<void()>> queued;  // the lane's runner, run by hand
    const EventSink sink =
        EventSink::from_host(on_event, on_input, &seen).with_lane([&](std::function<void()> job) {
            queued.push_back(std::move(job));
        });

    sink.emit_value(Json{{"event", "a"}});  // nothing on the lane: delivered now
    EXPECT_EQ(seen.events, std::vector<std::string>{R"({"event":"a"})"});
    sink.hand_off(R"({"event":"big"})");
    sink.emit_value(Json{{"event", "b"}});
    sink.on_input(QxInputEvent{});
    EXPECT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.inputs, 1);
    ASSERT_EQ(queued.size(), 2u);
    for (std::size_t i = 0; i < queued.size(); ++i) queued[i]();  // may queue more meanwhile
    queued.clear();
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{R"({"event":"a"})", R"({"event":"big"})", R"({"event":"b"})"}));
    sink.emit_value(Json{{"event", "c"}});  // the lane is empty again
    EXPECT_EQ(seen.events.back(), R"({"event":"c"})");
    EXPECT_TRUE(queued.empty());

    // Without a lane a hand-off is delivered at once.
    Seen plain;
    EventSink::from_host(on_event, nullptr, &plain).hand_off(R"({"event":"big"})");
    EXPECT_EQ(plain.events, std::vector<std::string>{R"({"event":"big"})"});
}
