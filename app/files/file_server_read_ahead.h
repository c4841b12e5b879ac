// Reads a range of one entry through a lease a few pieces ahead of the piece being sent.
// A lease read is one round trip to the peer; read one after another they leave the link
// idle between answers, so a long range is read by a few threads side by side and handed
// out in order. Each piece is read whole (short reads are continued) into a buffer with
// room for the frame's length in front of it.
//
#pragma once

#include "bridge/lease_source.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace files {

// The server's lease reads in flight at once. The core fails a read at once when a device
// already has `limit` pending, so a read waits here for a slot instead; reads ahead take a
// slot only while few are taken, so they never hold back another connection's read.
class ReadSlots {
public:
    static constexpr int limit = 16;
    static constexpr int ahead_limit = 6;

    void acquire();
    bool try_acquire_ahead();
    void release();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int taken_ = 0;
};

class ReadAhead {
public:
    static constexpr int depth = 4;  // pieces held: one being sent, the rest read ahead

    struct Piece {
        unsigned char *frame;  // 4 free bytes, then the piece's bytes
        std::size_t size;
    };

    // `slots` bounds the lease reads of every connection of the server.
    ReadAhead(bridge::Lease &lease, std::uint32_t entry, std::uint64_t from, std::uint64_t to,
              std::size_t piece, ReadSlots &slots);
    // Waits for the reads still running (each ends within the core's time-out).
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next piece in order, valid until the next call; none when a read failed. Call
    // only while pieces are left (their count is known to the caller from the range).
    std::optional<Piece> next();

private:
    enum class State { free, reading, ready, failed };
    struct Slot {
        std::vector<unsigned char> buffer;
        std::size_t size = 0;
        State state = State::free;
    };

    void work();
    bool fill(Slot &slot, std::uint64_t at, std::size_t want);

    bridge::Lease &lease_;
    const std::uint32_t entry_;
    const std::uint64_t from_, to_;
    const std::size_t piece_;
    const std::uint64_t pieces_;
    ReadSlots &slots_free_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::uint64_t claimed_ = 0;   // pieces a worker has taken
    std::uint64_t consumed_ = 0;  // pieces handed out (the last one may still be in use)
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace files
