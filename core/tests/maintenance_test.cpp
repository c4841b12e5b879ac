// The upkeep's link measurements: what it reports to the host each second ("input_latency",
// "link_quality") from a session's round trips, input timings and QUIC statistics, and how
// it turns the pacing of pointer motion on and off. The statistics are the test's own.
#include "runtime_fixture.h"

namespace {

using namespace std::chrono_literals;
using runtime_test::RuntimeFixture;

class Maintenance : public RuntimeFixture {
protected:
    void SetUp() override {
        link_stats = [this](const runtime::Session &) { return stats; };
        RuntimeFixture::SetUp();
        session = admitted("p-peer").id;
        clear_events();
    }

public:  // for the cases' tables
    const runtime::Session &s() { return *rt->sessions().find(session); }
    // One tick, a second after the previous one; the peer keeps answering.
    void tick() {
        advance(1000ms);
        heard_from(session);
        rt->maintenance();
    }
    bool paced() { return s().connection.pace_motion->load(); }
    // A new session with the peer, before its first tick: no pacing window, no totals.
    void fresh() {
        rt->close_session(session, "peer closed the connection", false);
        session = admitted("p-peer").id;
        sequence = 0;
        stats = {5ms, 5ms, 0, 0};
    }
    // The peer echoes input records this device sent, each after its round trip (µs).
    void echoes(std::initializer_list<std::uint64_t> round_trips) {
        for (auto trip : round_trips) rt->message(session, protocol::InputEcho{input_micros - trip}, {});
    }
    // The peer drives this device with five batches: two held up on the way (30 and 70 ms
    // later than the quickest), and one key repeat held up 100 ms, which is dropped.
    void late_input() {
        const std::uint64_t sent = 9'000'000;
        auto key = [](std::uint64_t at, std::uint32_t flags = 0) {
            QxInputEvent k{};
            k.kind = 5;
            k.code = 0x04;
            k.flags = flags;
            k.timestamp_micros = at;
            return k;
        };
        const std::vector<std::vector<QxInputEvent>> batches{{key(sent)},
                                                             {key(sent - 70'000)},
                                                             {key(sent - 30'000)},
                                                             {key(sent)},
                                                             {key(sent - 100'000, 0x1), key(sent)}};
        for (const auto &records : batches)
            rt->message(session, protocol::InputBatch{++sequence, records}, {});
    }

    quic::Stats stats{5ms, 5ms, 0, 0};
    std::uint64_t session = 0;
    std::uint64_t sequence = 0;
};

TEST_F(Maintenance, RoundTripsOfOneSecondAreReportedAndA50msOneMakesTheLinkPoor) {
    // Round trips of 10, 30 and 80 ms, as the driving side measured them.
    echoes({10'000, 30'000, 80'000});
    stats.packets_sent = 40;
    tick();
    auto latency = events_named("input_latency");
    ASSERT_EQ(latency.size(), 1u);
    EXPECT_EQ(latency[0], (Json{{"event", "input_latency"},
                                {"peer_id", "p-peer"},
                                {"ms", 40.0},
                                {"worst_ms", 80.0},
                                {"samples", 3}}));
    auto quality = events_named("link_quality");
    ASSERT_EQ(quality.size(), 1u);
    EXPECT_EQ(quality[0], (Json{{"event", "link_quality"},
                                {"peer_id", "p-peer"},
                                {"rtt_ms", 5.0},
                                {"sent_packets", 40},
                                {"lost_packets", 0},
                                {"input_batches", 0},
                                {"input_late", 0},
                                {"input_worst_ms", 0.0},
                                {"stale_repeats", 0},
                                {"round_trip_worst_ms", 80.0},
                                {"paced", true}}));
    EXPECT_TRUE(paced());

    // The average is whole microseconds: 100,001 µs over 3 is 33,333 µs. Measurements were
    // taken and start again from nothing.
    echoes({25'001, 25'001, 49'999});  // the worst just under the poor mark
    clear_events();
    tick();
    latency = events_named("input_latency");
    ASSERT_EQ(latency.size(), 1u);
    EXPECT_DOUBLE_EQ(latency[0]["ms"].get<double>(), 33.333);
    EXPECT_TRUE(events_named("link_quality").empty());
    EXPECT_EQ(s().echo_count, 0u);
    clear_events();
    tick();
    EXPECT_TRUE(events_named("input_latency").empty()) << "no round trip, no report";
}

TEST_F(Maintenance, EachSignOfAPoorLinkPacesAndOnlyARisingRoundTripGoesUnreported) {
    struct Case {
        const char *sign;
        std::function<void(Maintenance &)> set;
        bool poor, reported;
    };
    const std::vector<Case> cases{
        {"nothing", [](Maintenance &) {}, false, false},
        {"rtt 30 ms, 3 times the smallest",
         [](Maintenance &m) {
             m.stats = {30ms, 10ms, 0, 0};
         },
         true, false},
        {"rtt 29 ms, under 3 times",
         [](Maintenance &m) {
             m.stats = {29ms, 10ms, 0, 0};
         },
         false, false},
        {"rtt 19 ms, under 20",
         [](Maintenance &m) {
             m.stats = {19ms, 1ms, 0, 0};
         },
         false, false},
        {"rtt 20 ms",
         [](Maintenance &m) {
             m.stats = {20ms, 5ms, 0, 0};
         },
         true, false},
        {"a packet lost",
         [](Maintenance &m) {
             m.stats = {5ms, 5ms, 10, 1};
         },
         true, true},
        {"late input", [](Maintenance &m) { m.late_input(); }, true, true},
        {"a 50 ms round trip", [](Maintenance &m) { m.echoes({50'000}); }, true, true},
    };
    for (const Case &c : cases) {
        fresh();  // no window left open by the previous case
        c.set(*this);
        clear_events();
        tick();
        EXPECT_EQ(paced(), c.poor) << c.sign;
        EXPECT_EQ(events_named("link_quality").size(), c.reported ? 1u : 0u) << c.sign;
    }

    // What late input reports, as taken; the counters start again from nothing.
    fresh();
    stats = {12ms, 5ms, 100, 0};
    late_input();
    clear_events();
    tick();
    stats = {12ms, 5ms, 130, 3};
    tick();
    auto quality = events_named("link_quality");
    ASSERT_EQ(quality.size(), 2u);
    EXPECT_EQ(quality[0]["input_batches"], 5);
    EXPECT_EQ(quality[0]["input_late"], 2);
    EXPECT_EQ(quality[0]["input_worst_ms"], 70.0);
    EXPECT_EQ(quality[0]["stale_repeats"], 1);
    EXPECT_EQ(quality[0]["rtt_ms"], 12.0);
    EXPECT_EQ(quality[0]["sent_packets"], 100);
    // The next tick counts packets since this one; its input counters were reset.
    EXPECT_EQ(quality[1]["sent_packets"], 30);
    EXPECT_EQ(quality[1]["lost_packets"], 3);
    EXPECT_EQ(quality[1]["input_batches"], 0);
    EXPECT_EQ(quality[1]["input_late"], 0);
}

TEST_F(Maintenance, LossesOnEveryTickKeepOneWindowOpenUntil30sAfterTheLastPoorTick) {
    std::uint64_t lost = 0;
    stats.packets_sent = 1000;
    for (int second = 0; second < 45; ++second) {
        stats.packets_lost = ++lost;
        clear_events();
        tick();
        ASSERT_TRUE(paced()) << second;
        ASSERT_EQ(events_named("link_quality").size(), 1u) << second;
    }
    EXPECT_EQ(s().pace_interval, 30s) << "every poor tick moved the one window's end";
    // The losses stop: paced for 29 more ticks, off on the 30th.
    clear_events();
    for (int second = 1; second < 30; ++second) {
        tick();
        ASSERT_TRUE(paced()) << second;
    }
    tick();
    EXPECT_FALSE(paced());
    EXPECT_TRUE(events_named("link_quality").empty());
}

TEST_F(Maintenance, ATotalThatWentDownCountsAsNothingLost) {
    stats = {5ms, 5ms, 500, 20};
    tick();
    clear_events();
    stats = {5ms, 5ms, 10, 0};  // the transport's totals started again
    tick();
    EXPECT_TRUE(events_named("link_quality").empty());
    stats = {5ms, 5ms, 20, 2};
    clear_events();
    tick();
    auto quality = events_named("link_quality");
    ASSERT_EQ(quality.size(), 1u);
    EXPECT_EQ(quality[0]["sent_packets"], 10);
    EXPECT_EQ(quality[0]["lost_packets"], 2);
}

}  // namespace
