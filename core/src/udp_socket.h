// UDP sockets that stay in this process. A program the host application starts (a helper,
// a mount) would otherwise inherit them and keep the ports taken after the application has
// quit, so that its next start finds them in use.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/udp.hpp>
#include <cerrno>
#include <system_error>

namespace udp_socket {

// Opens `socket` for IPv4, closed on exec from the start.
inline void open_v4(asio::ip::udp::socket &socket, std::error_code &ec) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ec = std::error_code(errno, std::system_category());
        return;
    }
    socket.assign(asio::ip::udp::v4(), fd, ec);
    if (ec) ::close(fd);
}

// A second descriptor of the same socket, also closed on exec.
inline int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace udp_socket
