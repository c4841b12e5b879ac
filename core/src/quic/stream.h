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
// until the peer acknowledges it, so bytes never move once appended: a large
// write keeps its own vector (no copy), small writes share blocks whose
// capacity is reserved up front. A piece is freed once all of it is acknowledged.
class SendBuffer {
public:
    static constexpr std::size_t small_write = 16 * 1024;
    static constexpr std::size_t block_size = 64 * 1024;

    void append(std::vector<std::uint8_t> bytes);
    // Fills `out` with the unsent bytes, starting at the first unsent offset.
    std::size_t unsent(ngtcp2_vec *out, std::size_t max) const;
    void mark_sent(std::uint64_t bytes);
    void acknowledge(std::uint64_t offset, std::uint64_t length);

    std::uint64_t unsent_bytes() const { return written_ - sent_; }
    std::uint64_t unacknowledged() const { return written_ - acked_; }

private:
    struct Piece {
        std::vector<std::uint8_t> bytes;
        bool shared = false;  // a block that small writes are appended to
    };
    std::deque<Piece> pieces_;
    std::vector<std::uint8_t> spare_;  // a freed block kept for reuse
    std::uint64_t base_ = 0;           // stream offset of pieces_.front()
    std::size_t cursor_ = 0;           // index of the piece holding `sent_`
    std::uint64_t cursor_base_ = 0;    // stream offset of that piece
    std::uint64_t written_ = 0;        // end of the appended bytes
    std::uint64_t sent_ = 0;           // end of what the transport has taken
    std::uint64_t acked_ = 0;          // end of the contiguous acknowledged prefix
};

// Incoming stream bytes not yet taken by the application, kept in fixed
// blocks that are reused, so a packet's worth of data costs no allocation.
class ReceiveBuffer {
public:
    static constexpr std::size_t block_size = 64 * 1024;

    void append(const std::uint8_t *data, std::size_t length);
    // Takes up to `max` bytes into `into` (its contents dropped, its storage reused).
    std::vector<std::uint8_t> take(std::size_t max, std::vector<std::uint8_t> into = {});
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

private:
    std::deque<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::unique_ptr<std::uint8_t[]> spare_;
    std::size_t head_ = 0;  // read position in blocks_.front()
    std::size_t tail_ = 0;  // write position in blocks_.back()
    std::size_t size_ = 0;
};

}  // namespace quic::detail
