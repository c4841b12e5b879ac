#include "protocol/frame.h"

#include "protocol/codec.h"

#include <algorithm>
#include <string>
#include <utility>

namespace protocol {

Result<std::uint32_t> frame_length(std::span<const std::uint8_t, frame_prefix_size> prefix) {
    const std::uint32_t length = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                                 (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
    if (length == 0 || length > max_frame_length) {
        return fail("invalid frame length: " + std::to_string(length));
    }
    return length;
}

namespace {

// The data vector a trailing payload was taken from.
Bytes *payload_of(WireMessage &message) {
    if (auto *chunk = std::get_if<FileChunk>(&message)) return &chunk->data;
    if (auto *chunk = std::get_if<ClipboardChunk>(&message)) return &chunk->data;
    return nullptr;
}

}  // namespace

Result<FramePieces> encode_frame_pieces(WireMessage message) {
    // The prefix is written in front of the message bytes, so the head is never copied.
    Encoder e(frame_prefix_size);
    if (auto encoded = encode_into(e, message); !encoded) return fail(encoded.error());
    const auto tail = e.trailing_bytes();
    FramePieces pieces;
    pieces.head = std::move(e).take_head();
    const std::size_t length = pieces.head.size() - frame_prefix_size + tail.size();
    if (length > max_frame_length) return fail("outgoing frame exceeds maximum size");
    for (std::size_t k = 0; k < frame_prefix_size; ++k)
        pieces.head[k] = static_cast<std::uint8_t>(length >> (8 * (frame_prefix_size - 1 - k)));
    Bytes *data = payload_of(message);
    if (tail.size() >= separate_payload && data && data->data() == tail.data())
        pieces.payload = std::move(*data);
    else
        pieces.head.insert(pieces.head.end(), tail.begin(), tail.end());
    return pieces;
}

Result<Bytes> encode_frame(const WireMessage &message) {
    auto pieces = encode_frame_pieces(message);
    if (!pieces) return fail(pieces.error());
    Bytes frame = std::move(pieces->head);
    frame.insert(frame.end(), pieces->payload.begin(), pieces->payload.end());
    return frame;
}

Result<std::size_t> FrameReader::feed(std::span<const std::uint8_t> data) {
    if (error_) return *error_;
    if (ready_) return std::size_t{0};
    std::size_t used = 0;
    if (!have_length_) {
        const std::size_t n = std::min(data.size(), frame_prefix_size - prefix_filled_);
        std::copy_n(data.begin(), n, prefix_.begin() + static_cast<std::ptrdiff_t>(prefix_filled_));
        prefix_filled_ += n;
        used += n;
        if (prefix_filled_ < frame_prefix_size) return used;
        auto length = frame_length(prefix_);
        if (!length) {
            error_ = fail(length.error());
            return *error_;
        }
        length_ = *length;
        have_length_ = true;
        // Bounded by the checked length, never by what a later byte claims.
        body_.reserve(length_);
    }
    const std::size_t n = std::min(data.size() - used, std::size_t{length_} - body_.size());
    body_.insert(body_.end(), data.begin() + static_cast<std::ptrdiff_t>(used),
                 data.begin() + static_cast<std::ptrdiff_t>(used + n));
    used += n;
    ready_ = body_.size() == length_;
    return used;
}

Bytes FrameReader::take_frame() {
    if (!ready_) return {};
    Bytes frame = std::move(body_);
    body_ = {};
    prefix_filled_ = 0;
    have_length_ = false;
    length_ = 0;
    ready_ = false;
    return frame;
}

}  // namespace protocol
