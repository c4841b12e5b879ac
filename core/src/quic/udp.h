// Packet I/O on a non-blocking UDP socket: segmentation offload for sending,
// receive coalescing, ECN and the traffic class.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <span>

namespace quic::detail {

struct PeerAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    sockaddr *get() { return reinterpret_cast<sockaddr *>(&storage); }
    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&storage); }
};

// DSCP of the two endpoints: expedited forwarding for the control endpoint,
// lower effort (CS1) for bulk data.
inline constexpr std::uint8_t dscp_control = 46;
inline constexpr std::uint8_t dscp_data = 8;

// Socket options for fast packet I/O; failures only cost speed.
void tune_socket(int fd, std::uint8_t dscp);

enum class SendOutcome { sent, would_block, failed };

class UdpSender {
public:
    explicit UdpSender(std::uint8_t dscp) : tos_(static_cast<std::uint8_t>(dscp << 2)) {}
    // Sends `data` as packets of `segment` bytes (the last may be shorter)
    // in one call where the kernel allows it.
    SendOutcome send(int fd, const PeerAddress &to, std::span<const std::uint8_t> data, std::size_t segment,
                     std::uint8_t ecn);

private:
    SendOutcome send_one(int fd, const PeerAddress &to, std::span<const std::uint8_t> data,
                         std::size_t segment, std::uint8_t ecn);
    std::uint8_t tos_;
    bool gso_ = true;
};

// Reads datagrams until the socket is empty or `budget` reads were made,
// handing every packet (coalesced reads split apart) to `packet`. Answers
// false when the budget ran out with data possibly left.
bool receive_packets(
    int fd, std::span<std::uint8_t> buffer, int budget,
    const std::function<void(std::span<const std::uint8_t>, const PeerAddress &, std::uint8_t ecn)> &packet);

}  // namespace quic::detail
