#include "protocol/frame.h"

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

Result<Bytes> encode_frame(const WireMessage &message) {
    auto encoded = encode_message(message);
    if (!encoded) return fail(encoded.error());
    const std::size_t length = encoded->size();
    if (length > max_frame_length) return fail("outgoing frame exceeds maximum size");
    Bytes frame;
    frame.reserve(frame_prefix_size + length);
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(length >> shift));
    frame.insert(frame.end(), encoded->begin(), encoded->end());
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
