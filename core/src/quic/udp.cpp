#include "quic/udp.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quic::detail {

void tune_socket(int fd, std::uint8_t dscp) {
    int one = 1;
    int tos = dscp << 2;
    int pmtu = IP_PMTUDISC_DO;
    int buffer = 4 << 20;
    ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    ::setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
    ::setsockopt(fd, IPPROTO_UDP, UDP_GRO, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
}

SendOutcome UdpSender::send_one(int fd, const PeerAddress &to, std::span<const std::uint8_t> data,
                                std::size_t segment, std::uint8_t ecn) {
    iovec iov{const_cast<std::uint8_t *>(data.data()), data.size()};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr *>(to.get());
    msg.msg_namelen = to.length;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;

    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(std::uint16_t))]{};
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int));
    cmsghdr *cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = IPPROTO_IP;
    cm->cmsg_type = IP_TOS;
    cm->cmsg_len = CMSG_LEN(sizeof(int));
    int tos = tos_ | (ecn & 0x3);
    std::memcpy(CMSG_DATA(cm), &tos, sizeof tos);
    if (data.size() > segment) {
        msg.msg_controllen += CMSG_SPACE(sizeof(std::uint16_t));
        cm = CMSG_NXTHDR(&msg, cm);
        cm->cmsg_level = SOL_UDP;
        cm->cmsg_type = UDP_SEGMENT;
        cm->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
        auto seg = static_cast<std::uint16_t>(segment);
        std::memcpy(CMSG_DATA(cm), &seg, sizeof seg);
    }
    for (;;) {
        if (::sendmsg(fd, &msg, MSG_DONTWAIT) >= 0) return SendOutcome::sent;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return SendOutcome::would_block;
        return SendOutcome::failed;
    }
}

SendOutcome UdpSender::send(int fd, const PeerAddress &to, std::span<const std::uint8_t> data,
                            std::size_t segment, std::uint8_t ecn) {
    if (data.size() <= segment || gso_) {
        SendOutcome outcome = send_one(fd, to, data, segment, ecn);
        if (outcome != SendOutcome::failed || data.size() <= segment) return outcome;
        if (errno != EIO && errno != EINVAL && errno != EOPNOTSUPP) return outcome;
        gso_ = false;  // the route cannot segment: send packet by packet from now on
    }
    for (std::size_t at = 0; at < data.size(); at += segment) {
        auto piece = data.subspan(at, std::min(segment, data.size() - at));
        SendOutcome outcome = send_one(fd, to, piece, segment, ecn);
        // Packets already out stay out; the transport recovers the rest.
        if (outcome != SendOutcome::sent) return at == 0 ? outcome : SendOutcome::sent;
    }
    return SendOutcome::sent;
}

bool receive_packets(
    int fd, std::span<std::uint8_t> buffer, int budget,
    const std::function<void(std::span<const std::uint8_t>, const PeerAddress &, std::uint8_t)> &packet) {
    for (int i = 0; i < budget; ++i) {
        PeerAddress from;
        iovec iov{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) * 2]{};
        msghdr msg{};
        msg.msg_name = &from.storage;
        msg.msg_namelen = sizeof from.storage;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            continue;  // a stray error report of an earlier send
        }
        if (msg.msg_flags & MSG_TRUNC) continue;
        from.length = msg.msg_namelen;
        std::size_t segment = static_cast<std::size_t>(n);
        std::uint8_t ecn = 0;
        for (cmsghdr *cm = CMSG_FIRSTHDR(&msg); cm != nullptr; cm = CMSG_NXTHDR(&msg, cm)) {
            if (cm->cmsg_level == SOL_UDP && cm->cmsg_type == UDP_GRO) {
                int size = 0;
                std::memcpy(&size, CMSG_DATA(cm), sizeof size);
                if (size > 0) segment = static_cast<std::size_t>(size);
            } else if (cm->cmsg_level == IPPROTO_IP && cm->cmsg_type == IP_TOS) {
                std::uint8_t tos = 0;
                std::memcpy(&tos, CMSG_DATA(cm), sizeof tos);
                ecn = tos & 0x3;
            }
        }
        auto all = std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t at = 0; at < all.size(); at += segment)
            packet(all.subspan(at, std::min(segment, all.size() - at)), from, ecn);
    }
    return false;
}

}  // namespace quic::detail
