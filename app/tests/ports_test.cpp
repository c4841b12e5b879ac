// Who holds a UDP port, in a network namespace of the test's own: the kernel's socket
// tables read as text, then real sockets of this process and of another user.
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "mavrole_test/skip_or_fail.h"
#include "platform/ports/udp_port_holder.h"

namespace {

using platform::PortHolder;
using platform::PortSocket;

// A UDP socket bound to the port on every address (IPv4 or IPv6); -1 when it cannot be.
int bound(int family, std::uint16_t port) {
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int ok = -1;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (ok != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string own_name() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

TEST(UdpPortHolder, ReadsTheSocketTables) {
    const std::string udp =
        "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode "
        "ref "
        "pointer drops\n"
        "  381: 00000000:A5B4 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 81234 2 "
        "0000000000000000 0\n"
        "  382: 0100007F:A5B5 00000000:0000 07 00000000:00000000 00:00000000 00000000  1001        0 81235 2 "
        "0000000000000000 0\n"
        "  383: garbled line\n";
    EXPECT_EQ(platform::sockets_on_port(udp, 42421), (std::vector<PortSocket>{{1001, 81235}}));
    EXPECT_EQ(platform::sockets_on_port(udp, 42420), (std::vector<PortSocket>{{1000, 81234}}));
    EXPECT_TRUE(platform::sockets_on_port(udp, 53).empty());
    const std::string udp6 =
        "  sl  local_address                         remote_address                        st tx_queue "
        "rx_queue "
        "tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
        "  100: 00000000000000000000000000000000:A5B5 00000000000000000000000000000000:0000 07 "
        "00000000:00000000 00:00000000 00000000     0        0 99 2 0000000000000000 0\n";
    EXPECT_EQ(platform::sockets_on_port(udp6, 42421), (std::vector<PortSocket>{{0, 99}}));
    EXPECT_TRUE(platform::sockets_on_port("", 42421).empty());
}

TEST(UdpPortHolder, TellsThisProcessFromAnotherUserAndFromNobody) {
    if (::unshare(CLONE_NEWNET) != 0) SKIP_OR_FAIL() << "a network namespace of its own needs root";
    EXPECT_EQ(platform::udp_port_holder(42421).kind, PortHolder::Kind::nobody);

    for (int family : {AF_INET, AF_INET6}) {
        const int fd = bound(family, 42421);
        if (fd < 0 && family == AF_INET6 && errno == EAFNOSUPPORT) continue;  // a kernel without IPv6
        ASSERT_GE(fd, 0) << family;
        const PortHolder mine = platform::udp_port_holder(42421);
        EXPECT_EQ(mine.kind, PortHolder::Kind::this_process) << family;
        EXPECT_EQ(mine.uid, ::getuid());
        EXPECT_EQ(mine.pid, ::getpid());
        EXPECT_EQ(mine.program, own_name());
        ::close(fd);
    }
    EXPECT_EQ(platform::udp_port_holder(42421).kind, PortHolder::Kind::nobody);

    // Another user's program: a child that becomes "nobody" and binds the port.
    if (::getuid() != 0) SKIP_OR_FAIL() << "a socket of another user needs root";
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        const int fd = ok ? bound(AF_INET, 42421) : -1;
        byte = fd >= 0 ? 1 : 0;
        [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
        [[maybe_unused]] auto read = ::read(finish[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1) << "the child could not bind the port";
    const PortHolder theirs = platform::udp_port_holder(42421);
    EXPECT_EQ(theirs.kind, PortHolder::Kind::other_user);
    EXPECT_EQ(theirs.uid, 65534u);
    EXPECT_EQ(theirs.user, "nobody");
    EXPECT_FALSE(theirs.pid);
    ASSERT_EQ(::write(finish[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}
