// The network-path backend's answer to "is loopback all there is", asked in a network
// namespace of the test's own: loopback alone, then a link with an address, then that
// link down again.
#include <sched.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "mavrole_test/skip_or_fail.h"
#include "platform/network_path/netlink_network_path.h"

TEST(NetlinkNetworkPath, SaysWhenLoopbackIsAllThereIs) {
    // This thread alone moves into the new namespace; the commands below are its children.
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
