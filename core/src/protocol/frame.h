// Frames on a stream: a 4-byte big-endian length, then that many message bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/protocol.h"
#include "result.h"

namespace protocol {

inline constexpr std::size_t frame_prefix_size = 4;
inline constexpr std::uint32_t max_frame_length = 1024 * 1024;

// The length a frame prefix announces: 1 to 1 MiB, else "invalid frame length: {}".
Result<std::uint32_t> frame_length(std::span<const std::uint8_t, frame_prefix_size> prefix);

// The message as one frame (prefix and message bytes), ready for a single
// write. Fails with the encoder's error, or "outgoing frame exceeds maximum
// size" for a message above 1 MiB.
Result<Bytes> encode_frame(const WireMessage &message);

// A chunk's payload from this size on travels as a piece of its own.
inline constexpr std::size_t separate_payload = 16 * 1024;

// One frame as the pieces of a gathering write: the prefix and message bytes, then a
// clipboard or file chunk's data, moved out of the message instead of copied (empty when
// the message has none, or little enough to be copied into the head).
struct FramePieces {
    Bytes head;
    Bytes payload;
};
Result<FramePieces> encode_frame_pieces(WireMessage message);

// Cuts a byte stream, delivered in arbitrary pieces, into frames. The body
// buffer is allocated once the prefix has been checked, at the frame's exact
// length. After an error the reader stays failed with that error.
class FrameReader {
public:
    // Takes bytes from the front of `data`, at most up to the end of the current
    // frame, and answers how many it took. Once a frame is complete it takes
    // nothing more until take_frame() has been called.
    Result<std::size_t> feed(std::span<const std::uint8_t> data);

    bool frame_ready() const { return ready_; }
    // The completed frame's message bytes; the reader then waits for the next prefix.
    Bytes take_frame();

    // True between a frame's prefix and its last byte: the stream ending here is "early eof".
    bool in_body() const { return have_length_ && !ready_; }
    // True while only part of a prefix has arrived.
    bool in_prefix() const { return !have_length_ && prefix_filled_ > 0; }

private:
    std::array<std::uint8_t, frame_prefix_size> prefix_{};
    std::size_t prefix_filled_ = 0;
    bool have_length_ = false;
    std::uint32_t length_ = 0;
    Bytes body_;
    bool ready_ = false;
    std::optional<Error> error_;
};

}  // namespace protocol
