// The network-path backend, asked in a network namespace of the test's own: whether
// loopback is all there is; which of the kernel's changes count as a change of the network
// (a table of steps, each against the snapshot before it); and the report of a change on
// the main thread.
#include <sched.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "mavrole_test/skip_or_fail.h"
#include "platform/network_path/netlink_network_path.h"
#include "platform/network_path/network_snapshot.h"

namespace {

// This thread alone moves into the new namespace; the commands it runs are its children,
// the threads it starts are in it too. mr0 is up with an address, its peer mr1 up too, so
// mr0 has its carrier.
bool in_own_network() {
    return unshare(CLONE_NEWNET) == 0 &&
           std::system("ip link set lo up && ip link add mr0 type veth peer name mr1 && "
                       "ip addr add 10.77.250.1/24 dev mr0 && ip link set mr0 up && ip link set mr1 up") == 0;
}

}  // namespace

TEST(NetlinkNetworkPath, SaysWhenLoopbackIsAllThereIs) {
    if (unshare(CLONE_NEWNET) != 0) SKIP_OR_FAIL() << "a network namespace of its own needs root";
    ASSERT_EQ(std::system("ip link set lo up"), 0);
    platform::NetlinkNetworkPath path;
    EXPECT_TRUE(path.only_loopback());
    ASSERT_EQ(std::system("ip link add mr0 type veth peer name mr1 && ip addr add 10.77.250.1/24 dev mr0 && "
                          "ip link set mr0 up"),
              0);
    EXPECT_FALSE(path.only_loopback());
    ASSERT_EQ(std::system("ip link set mr0 down"), 0);
    EXPECT_TRUE(path.only_loopback());
}

TEST(NetworkSnapshot, ChangesOnlyWithWhatTheCoreUses) {
    if (!in_own_network()) SKIP_OR_FAIL() << "a network namespace of its own needs root";
    struct Step {
        const char *what;
        const char *command;
        bool changed;
    };
    const Step steps[] = {
        // What a router, a Wi-Fi driver or a VPN sends all the time.
        {"a link's alias (a link event changing nothing used)", "ip link set mr0 alias desk", false},
        {"a temporary IPv6 address",
         "ip -6 addr add fd00:77::2/64 dev mr0 nodad valid_lft 60 preferred_lft 30", false},
        {"its lifetimes refreshed",
         "ip -6 addr change fd00:77::2/64 dev mr0 nodad valid_lft 90 preferred_lft 60", false},
        {"an IPv6 default route", "ip -6 route add default dev mr0", false},
        {"the IPv6 address gone", "ip -6 addr del fd00:77::2/64 dev mr0", false},
        {"a route to another network", "ip route add 10.78.0.0/16 via 10.77.250.2", false},
        {"that route gone", "ip route del 10.78.0.0/16", false},
        {"an IPv4 address's lifetimes refreshed (a renewed lease)",
         "ip addr change 10.77.250.1/24 dev mr0 valid_lft 300 preferred_lft 300 && "
         "ip addr change 10.77.250.1/24 dev mr0 valid_lft 600 preferred_lft 600",
         false},
        {"an address on an interface that is down",
         "ip link add mr2 type veth peer name mr3 && ip addr add 10.77.251.1/24 dev mr2", false},
        // Containers and virtual machines coming and going: a runtime's bridge with its address
        // (a new address in use), then address-less veth pairs and the bridge's ports.
        {"a bridge with an address, no port yet",
         "ip link add mrb type bridge && ip addr add 10.77.252.1/24 dev mrb && ip link set mrb up", true},
        {"an address-less veth pair up",
         "ip link add mr4 type veth peer name mr5 && ip link set mr4 up && ip link set mr5 up", false},
        {"its carrier lost", "ip link set mr5 down", false},
        {"the pair gone", "ip link del mr4", false},
        {"a port joining the bridge (its carrier up)",
         "ip link add mr6 type veth peer name mr7 && ip link set mr6 master mrb up && ip link set mr7 up",
         false},
        {"the port gone (its carrier lost)", "ip link del mr6", false},
        {"an address on loopback", "ip addr add 127.0.0.2/8 dev lo", false},
        // What the core uses.
        {"that interface up", "ip link set mr2 up", true},
        {"a default route", "ip route add default via 10.77.250.2", true},
        {"its gateway changed", "ip route replace default via 10.77.250.3", true},
        {"a default route of a table of its own (a VPN's)", "ip route add default dev mr0 table 51820", true},
        {"another IPv4 address", "ip addr add 10.77.250.9/24 dev mr0", true},
        {"that address gone", "ip addr del 10.77.250.9/24 dev mr0", true},
        {"the address moved (a new lease)", "ip addr flush dev mr0 && ip addr add 10.77.250.5/24 dev mr0",
         true},
        // The LAN link's carrier blinks: the session outlives it, its default route stays.
        {"the LAN link's carrier lost", "ip link set mr1 down", false},
        {"and back", "ip link set mr1 up", false},
        {"the interface down", "ip link set mr0 down", true},
    };
    auto before = platform::read_network_snapshot();
    ASSERT_TRUE(before);
    for (const auto &step : steps) {
        ASSERT_EQ(std::system(step.command), 0) << step.what;
        auto after = platform::read_network_snapshot();
        ASSERT_TRUE(after) << step.what;
        EXPECT_EQ(*after != *before, step.changed) << step.what;
        before = std::move(after);
    }
}

TEST(NetlinkNetworkPath, TellsTheMainThreadOfAChangeOfWhatTheCoreUses) {
    if (!in_own_network()) SKIP_OR_FAIL() << "a network namespace of its own needs root";
    platform::NetlinkNetworkPath path;
    int told = 0;
    bool on_main = true;
    path.start([&] {
        ++told;
        on_main = on_main && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_EQ(std::system("ip addr add 10.77.250.9/24 dev mr0"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told > 0; }, 10000));
    EXPECT_TRUE(on_main);
    path.cancel();
}
