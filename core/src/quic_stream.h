// Byte buffers of a connection's one stream.
#pragma once

#include <ngtcp2/ngtcp2.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace quic::detail {

// Outgoing stream bytes. The transport keeps pointers into what it has sent
// until the peer acknowledges it, so bytes live in fixed chunks that never
// move; a chunk is freed once all of it is acknowledged.
class SendBuffer {
public:
    static constexpr std::size_t chunk_size = 64 * 1024;

    void append(std::span<const std::uint8_t> bytes);
    // Fills `out` with the unsent bytes, starting at the first unsent offset.
    std::size_t unsent(ngtcp2_vec *out, std::size_t max) const;
    void mark_sent(std::uint64_t bytes) { sent_ += bytes; }
    void acknowledge(std::uint64_t offset, std::uint64_t length);

    std::uint64_t unsent_bytes() const { return written_ - sent_; }
    std::uint64_t unacknowledged() const { return written_ - acked_; }

private:
    std::deque<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::uint64_t base_ = 0;     // stream offset of chunks_.front()
    std::uint64_t written_ = 0;  // end of the appended bytes
    std::uint64_t sent_ = 0;     // end of what the transport has taken
    std::uint64_t acked_ = 0;    // end of the contiguous acknowledged prefix
};

// Incoming stream bytes not yet taken by the application.
class ReceiveBuffer {
public:
    void append(const std::uint8_t *data, std::size_t length);
    std::vector<std::uint8_t> take(std::size_t max);
    bool empty() const { return size_ == 0; }

private:
    std::deque<std::vector<std::uint8_t>> pieces_;
    std::size_t front_used_ = 0;
    std::size_t size_ = 0;
};

}  // namespace quic::detail
