#include <gtest/gtest.h>

#include "runtime/manual/manual.h"
#include "runtime_fixture.h"
#include "text.h"

namespace {

using asio::ip::make_address;
using asio::ip::udp;
using namespace std::chrono_literals;

TEST(ManualParse, Table) {
    struct Case {
        const char *text;
        std::optional<manual::HostPort> want;
    };
    const Case cases[] = {
        {"192.168.1.20", manual::HostPort{"192.168.1.20", 42420}},
        {"  studio.local:4000\t", manual::HostPort{"studio.local", 4000}},
        {"[fe80::1%en0]:42420", manual::HostPort{"fe80::1%en0", 42420}},
        {"[::1]", manual::HostPort{"::1", 42420}},
        {"fe80::1", manual::HostPort{"fe80::1", 42420}},
        {"host:+007", manual::HostPort{"host", 7}},
        {"host:65535", manual::HostPort{"host", 65535}},
        {"my_host-2.example", manual::HostPort{"my_host-2.example", 42420}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"a b", std::nullopt},
        {"a\xc2\xa0"
         "b",
         std::nullopt},  // no-break space inside
        {"host:0", std::nullopt},
        {"host:", std::nullopt},
        {"host:+", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:99999999999999999999", std::nullopt},
        {"host:-1", std::nullopt},
        {"host:12a", std::nullopt},
        {"[::1]x", std::nullopt},
        {"[::1]:", std::nullopt},
        {"[::1", std::nullopt},
        {"[]:42", std::nullopt},
        {":42", std::nullopt},
        {"host/path", std::nullopt},
        {"h\xc3\xa9llo", std::nullopt},
    };
    for (const auto &c : cases) {
        auto got = manual::parse_address(c.text, 42420);
        if (c.want) {
            ASSERT_TRUE(got) << c.text << ": " << got.error();
            EXPECT_EQ(*got, *c.want) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error(), "not an address: " + std::string(text::trim(c.text))) << c.text;
        }
    }
    EXPECT_FALSE(manual::parse_address(std::string(260, 'a'), 1));
    EXPECT_TRUE(manual::parse_address(" " + std::string(259, 'a') + " ", 1));
}

TEST(ManualParse, LiteralsAndIpv4Only) {
    EXPECT_TRUE(manual::is_literal("10.0.0.1"));
    EXPECT_TRUE(manual::is_literal("fe80::1"));
    EXPECT_FALSE(manual::is_literal("fe80::1%eth0"));
    EXPECT_FALSE(manual::is_literal("10.0.1"));
    EXPECT_FALSE(manual::is_literal("studio.local"));

    udp::endpoint a(make_address("10.0.0.1"), 1), b(make_address("10.0.0.2"), 1), v6(make_address("::1"), 1);
    auto kept = manual::ipv4_only({a, a, v6, a, b, b});
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (manual::Addresses{a, b}));
    auto none = manual::ipv4_only({v6});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no IPv4 address");
}

// Runs the io context until `done` holds or a few seconds pass.
template <class Pred>
void run_until(asio::io_context &io, Pred done) {
    auto deadline = std::chrono::steady_clock::now() + 8s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_for(20ms);
    }
}

TEST(ManualLookup, FirstResultWinsOverTheLimit) {
    asio::io_context io;
    std::optional<Result<manual::Addresses>> timed_out, answered;
    std::shared_ptr<manual::LookedUp> kept;
    manual::first_within(
        io, 20ms, [&](manual::LookedUp report) { kept = std::make_shared<manual::LookedUp>(report); },
        [&](Result<manual::Addresses> r) { timed_out = std::move(r); });
    run_until(io, [&] { return timed_out.has_value(); });
    ASSERT_TRUE(timed_out && !*timed_out);
    EXPECT_EQ(timed_out->error(), "lookup timed out");
    int calls = 0;
    (*kept)(manual::Addresses{});  // a late answer is dropped
    io.restart();
    io.run_for(20ms);
    EXPECT_FALSE(*timed_out);

    udp::endpoint a(make_address("10.77.0.9"), 5);
    manual::first_within(
        io, 10s, [&](manual::LookedUp report) { report(manual::Addresses{a}); },
        [&](Result<manual::Addresses> r) {
            ++calls;
            answered = std::move(r);
        });
    run_until(io, [&] { return answered.has_value(); });
    ASSERT_TRUE(answered && *answered);
    EXPECT_EQ(**answered, manual::Addresses{a});
    EXPECT_EQ(calls, 1);
}

class Manual : public runtime_test::RuntimeFixture {
protected:
    std::vector<Json> published() {
        std::vector<Json> out;
        for (auto &e : events_named("manual_addresses")) out.push_back(e["addresses"]);
        return out;
    }
    Json last() {
        auto all = published();
        return all.empty() ? Json() : all.back();
    }
    const manual::ManualAddress &entry(const std::string &text) {
        for (const auto &e : rt->manual().entries())
            if (e.text == text) return e;
        ADD_FAILURE() << "no entry " << text;
        return rt->manual().entries().front();
    }
    // A name look-up ended, as its result reaches the main loop.
    void resolved(const std::string &address, Result<manual::Addresses> result) {
        rt->connection_event(ConnectionEvent{ConnectionEvent::Resolved{address, std::move(result)}});
    }
    // A datagram from another device, announced from `sender`.
    void announce_from(const std::string &device_id, const std::string &name, udp::endpoint sender) {
        model::CoreConfig other = config;
        other.device_id = device_id;
        other.device_name = name;
        auto bytes = announce::datagrams(announce::own(other, 0x2F1B, {}, std::string(64, 'b')));
        ASSERT_TRUE(bytes);
        rt->announcement(bytes->probe, sender);
    }
    std::vector<udp::endpoint> probes_sent() {
        std::vector<udp::endpoint> out;
        for (auto &d : rt->take_outgoing_datagrams()) {
            // This device's announcement with the reply request.
            auto probe = announce::decode(announce::as_text(d.bytes));
            EXPECT_TRUE(probe && probe->reply && probe->device_id == config.device_id);
            out.push_back(d.to);
        }
        return out;
    }
    void SetUp() override {
        RuntimeFixture::SetUp();
        rt->rebuild_announcements();
        ASSERT_FALSE(rt->peer_table().announce_datagram().empty());  // encoded with the probe
    }
};

TEST_F(Manual, ListIsTrimmedDeduplicatedAndCapped) {
    rt->set_manual_addresses({});
    EXPECT_EQ(published(), std::vector<Json>{Json::array()});  // the first report, even when empty
    rt->set_manual_addresses({});
    EXPECT_EQ(published().size(), 1u);

    rt->set_manual_addresses({"  a.invalid \n", "A.INVALID", "", "b.invalid"});
    ASSERT_EQ(rt->manual().entries().size(), 2u);
    EXPECT_EQ(rt->manual().entries()[0].text, "a.invalid");
    EXPECT_EQ(rt->manual().entries()[1].text, "b.invalid");
    EXPECT_EQ(last(), Json::parse(R"([{"address":"a.invalid","status":"searching"},
                                      {"address":"b.invalid","status":"searching"}])"));

    std::vector<std::string> many;
    for (int i = 0; i < 35; ++i) many.push_back("10.77.1." + std::to_string(i + 1));
    rt->set_manual_addresses(many);
    ASSERT_EQ(rt->manual().entries().size(), 32u);
    EXPECT_EQ(rt->manual().entries().back().text, "10.77.1.32");
    EXPECT_EQ(last().size(), 32u);
}

TEST_F(Manual, ReplacingKeepsStateOrderAndOldCase) {
    rt->set_manual_addresses({"10.77.0.2", "Studio.invalid", "bad address"});
    resolved("Studio.invalid", manual::Addresses{udp::endpoint(make_address("10.77.0.3"), 42420)});
    auto before = last();

    rt->set_manual_addresses({"bad address", "STUDIO.INVALID", "10.77.0.2"});
    ASSERT_EQ(rt->manual().entries().size(), 3u);
    EXPECT_EQ(rt->manual().entries()[1].text, "Studio.invalid");
    EXPECT_EQ(rt->manual().entries()[1].resolved.size(), 1u);
    EXPECT_FALSE(rt->manual().entries()[1].looking_up);  // not looked up again
    auto after = last();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[2]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[0]);
    EXPECT_EQ(after[0]["status"], "unresolved");
    EXPECT_EQ(after[0]["error"], "not an address: bad address");
}

TEST_F(Manual, LiteralsResolveAtOnce) {
    rt->set_manual_addresses({"10.77.0.2:5000", "[::1]", "[fe80::1%eth9]"});
    // The IPv4 literal is probed in the same turn, no task involved.
    EXPECT_EQ(probes_sent(), std::vector<udp::endpoint>{udp::endpoint(make_address("10.77.0.2"), 5000)});
    EXPECT_FALSE(entry("10.77.0.2:5000").looking_up);
    EXPECT_EQ(last()[1],
              Json::parse(R"({"address":"[::1]","status":"unresolved","error":"no IPv4 address"})"));
    // The zone index goes to the resolver and stays "searching" until it answers.
    EXPECT_TRUE(entry("[fe80::1%eth9]").looking_up);
    EXPECT_EQ(last()[2]["status"], "searching");
    resolved("[fe80::1%eth9]", fail("no IPv4 address"));
    EXPECT_EQ(last()[2]["status"], "unresolved");
}

TEST_F(Manual, StatusesOverTime) {
    const udp::endpoint peer_address(make_address("10.77.0.2"), 42420);
    rt->set_manual_addresses({"10.77.0.2", "10.77.0.9"});
    EXPECT_EQ(probes_sent().size(), 2u);
    auto count = [&] { return published().size(); };
    const auto initial = count();

    for (int s = 1; s <= 5; ++s) {
        advance(1s);
        rt->publish_manual();
    }
    EXPECT_EQ(count(), initial);  // still searching: nothing new to say
    advance(1s);                  // 6 whole seconds
    rt->publish_manual();
    EXPECT_EQ(last()[0]["status"], "no_response");
    EXPECT_EQ(last()[1]["status"], "no_response");

    announce_from("p-peer", "Studio", peer_address);
    EXPECT_EQ(last()[0],
              Json::parse(R"({"address":"10.77.0.2","status":"found","peer_id":"p-peer","name":"Studio"})"));
    EXPECT_EQ(last()[1]["status"], "no_response");
    // The probe carried a reply request: it is answered, and the answer is rate-limited.
    auto answers = rt->take_outgoing_datagrams();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].to, peer_address);

    const auto found_at = count();
    advance(9s);
    rt->publish_manual();
    EXPECT_EQ(count(), found_at);
    advance(1s);
    rt->publish_manual();
    EXPECT_EQ(last()[0]["status"], "no_response");
    EXPECT_TRUE(rt->peer_table().replied().empty());  // forgotten 10 s after the answer

    // Found again, and the name turns null once the peer has left the table (not heard for
    // 8 s while the answer still counts for 10).
    announce_from("p-peer", "Studio", udp::endpoint(make_address("10.77.0.2"), 999));
    advance(8s);
    rt->maintenance();
    rt->publish_manual();
    EXPECT_EQ(last()[0]["name"], nullptr);
    EXPECT_EQ(last()[0]["status"], "found");
}

TEST_F(Manual, ResolutionResultsAndProbes) {
    rt->set_manual_addresses({"studio.invalid", "gone.invalid"});
    ASSERT_TRUE(entry("studio.invalid").looking_up);
    const udp::endpoint a(make_address("10.77.0.2"), 42420), b(make_address("10.77.0.3"), 42420);

    resolved("studio.invalid", manual::Addresses{a, b});
    EXPECT_EQ(probes_sent(), (std::vector<udp::endpoint>{a, b}));
    rt->probe_manual();
    EXPECT_EQ(probes_sent(), (std::vector<udp::endpoint>{a, b}));

    // A result for an address that was removed meanwhile changes nothing.
    rt->set_manual_addresses({"studio.invalid"});
    const auto events_before = events().size();
    resolved("gone.invalid", manual::Addresses{a});
    EXPECT_EQ(events().size(), events_before);
    EXPECT_TRUE(probes_sent().empty());

    // Re-resolution after 300 s; its failure keeps the old addresses and reports no error.
    advance(299s);
    rt->probe_manual();
    EXPECT_FALSE(entry("studio.invalid").looking_up);
    probes_sent();
    advance(1s);
    rt->probe_manual();
    EXPECT_TRUE(entry("studio.invalid").looking_up);
    EXPECT_EQ(probes_sent().size(), 2u);
    resolved("studio.invalid", fail("Host not found"));
    EXPECT_FALSE(entry("studio.invalid").error);
    EXPECT_EQ(entry("studio.invalid").resolved.size(), 2u);
    EXPECT_EQ(last()[0]["status"], "no_response");

    // A first look-up that fails is reported.
    rt->set_manual_addresses({"studio.invalid", "other.invalid"});
    resolved("other.invalid", fail("lookup timed out"));
    EXPECT_EQ(last()[1],
              Json::parse(R"({"address":"other.invalid","status":"unresolved","error":"lookup timed out"})"));
}

TEST_F(Manual, NetworkChangeLooksUpNamesAgain) {
    rt->set_manual_addresses({"10.77.0.2", "studio.invalid", "broken.invalid", "not valid"});
    resolved("studio.invalid", manual::Addresses{udp::endpoint(make_address("10.77.0.3"), 42420)});
    resolved("broken.invalid", fail("Host not found"));
    rt->network_changed();
    EXPECT_FALSE(entry("10.77.0.2").looking_up);
    EXPECT_TRUE(entry("studio.invalid").looking_up);
    EXPECT_FALSE(entry("broken.invalid").looking_up);  // waits for its periodic retry
    EXPECT_FALSE(entry("not valid").looking_up);
}

TEST_F(Manual, BackgroundLookupReportsItsError) {
    rt->set_manual_addresses({"nobody.invalid"});
    std::optional<ConnectionEvent> got;
    run_until(io, [&] {
        ConnectionEvent e;
        if (connection_events->try_recv(e) == chan::RecvStatus::Item) got = std::move(e);
        return got.has_value();
    });
    ASSERT_TRUE(got);
    auto *resolved = std::get_if<ConnectionEvent::Resolved>(&got->value);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved->address, "nobody.invalid");
    ASSERT_FALSE(resolved->result);
    rt->connection_event(std::move(*got));
    EXPECT_EQ(last()[0]["status"], "unresolved");
    EXPECT_FALSE(last()[0]["error"].get<std::string>().empty());
    EXPECT_FALSE(entry("nobody.invalid").looking_up);
}

}  // namespace
