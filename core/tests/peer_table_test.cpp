// The peer table under a flood of announced devices: strangers are bounded, familiar
// devices always enter, and a new device costs no walk over the others.
#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace {

using namespace std::chrono_literals;
using asio::ip::make_address;
using asio::ip::udp;

class PeerTable : public runtime_test::RuntimeFixture {
protected:
    static constexpr std::size_t max = runtime::PeerTable::max_strangers;

    // `device_id` announces itself from `from`, handled as the main loop does.
    void announce(const std::string &device_id, const std::string &from = "10.77.0.2") {
        model::CoreConfig other = config;
        other.device_id = device_id;
        other.device_name = device_id;
        auto bytes = announce::datagrams(announce::own(other, 0x2F1B, {}, std::string(64, 'b')));
        ASSERT_TRUE(bytes);
        rt->announcement(bytes->announce, udp::endpoint(make_address(from), 42420));
    }
    bool listed(const std::string &peer_id) { return rt->peer_table().heard(peer_id); }
    static std::string stranger(std::size_t i) { return "s-" + std::to_string(1000 + i); }
};

TEST_F(PeerTable, StrangersAreBoundedAndFamiliarDevicesAlwaysEnter) {
    config.placements = {{"z-placed", arrangement::Offset{100, 0}, 1}};
    config.trusted_peers = {{"z-paired", std::string(64, 'b')}};
    make_runtime();
    rt->set_manual_addresses({"10.77.0.50"});

    for (std::size_t i = 0; i < max + 40; ++i) announce(stranger(i));
    EXPECT_EQ(rt->peer_table().peers().size(), max);
    for (std::size_t i = max; i < max + 40; ++i) EXPECT_FALSE(listed(stranger(i))) << i;
    EXPECT_EQ(events_named("peer_up").size(), max);  // a refused stranger leaves no trace
    EXPECT_TRUE(listed(stranger(max - 1)));
    EXPECT_FALSE(listed(stranger(max)));

    // Known strangers are still refreshed; a refused one stays refused.
    announce(stranger(0), "10.77.0.3");
    EXPECT_EQ(rt->peer_table().peer(stranger(0))->peer.address, "10.77.0.3");
    announce(stranger(max));
    EXPECT_FALSE(listed(stranger(max)));

    struct Case {
        const char *id;
        const char *from;
    };
    for (const Case &c :
         {Case{"z-paired", "10.77.0.2"}, Case{"z-placed", "10.77.0.2"}, Case{"z-typed-in", "10.77.0.50"}}) {
        announce(c.id, c.from);
        EXPECT_TRUE(listed(c.id)) << c.id;
    }
    EXPECT_EQ(rt->peer_table().strangers(), max);

    // A stranger paired since gives its place up at its next announcement.
    pair_with(stranger(1), std::string(64, 'b'));
    announce(stranger(1));
    EXPECT_EQ(rt->peer_table().strangers(), max - 1);
    announce("s-late");
    EXPECT_TRUE(listed("s-late"));
    announce("s-later");
    EXPECT_FALSE(listed("s-later"));

    // Strangers not heard for 7 s are forgotten and their places free again.
    advance(8s);
    rt->maintenance();
    EXPECT_EQ(rt->peer_table().peers().size(), 0u);
    EXPECT_EQ(rt->peer_table().strangers(), 0u);
    announce("s-later");
    EXPECT_TRUE(listed("s-later"));
}

// A new device is offered to the automatic connection alone: a paired peer waiting out
// its back-off is not dialled early, a new paired one is dialled at once.
TEST_F(PeerTable, NewDeviceIsDialledWithoutTouchingOthers) {
    config.trusted_peers = {{"z-waiting", std::string(64, 'b')}, {"z-new", std::string(64, 'b')}};
    make_runtime();
    announce("z-waiting");
    // Its automatic dial fails: the peer waits out a back-off.
    rt->connection_event(ConnectionEvent{ConnectionEvent::Connected{"z-waiting", fail("timed out")}});
    ASSERT_TRUE(rt->reconnection().retry("z-waiting"));
    const runtime::reconnect::Retry waiting = *rt->reconnection().retry("z-waiting");
    advance(1s);
    for (std::size_t i = 0; i < 50; ++i) announce(stranger(i));
    announce("z-new");
    EXPECT_TRUE(rt->reconnection().dialing("z-new"));
    EXPECT_FALSE(rt->reconnection().dialing("z-waiting"));
    ASSERT_TRUE(rt->reconnection().retry("z-waiting"));
    EXPECT_EQ(rt->reconnection().retry("z-waiting")->attempts, waiting.attempts);
    EXPECT_EQ(rt->reconnection().retry("z-waiting")->next, waiting.next);
}

}  // namespace
