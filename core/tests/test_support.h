// Small helpers shared by tests.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "mavrole_test/eventually.h"

namespace test_support {

// A UDP port that was free a moment ago on this host.
inline std::uint16_t free_udp_port() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

using mavrole_test::eventually;

// A configuration document on free ports, without an identity file.
inline std::string config(const std::string &device_id = "0b6c6f52-1b5e-4a53-9a59-2f6f3c1d7a10",
                          const std::string &extra = "") {
    return R"({"device_id":")" + device_id + R"(","device_name":"test","control_port":)" +
           std::to_string(free_udp_port()) + R"(,"discovery_port":)" + std::to_string(free_udp_port()) +
           extra + "}";
}

}  // namespace test_support
