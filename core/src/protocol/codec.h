// Cursors that read and write the big-endian field primitives of wire messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mavrole_core.h"
#include "protocol/protocol.h"
#include "result.h"

namespace protocol {

// The texts a reason field fails with; file streams and transfer ends differ.
struct ReasonErrors {
    const char *too_long;
    const char *not_utf8;
};
inline constexpr ReasonErrors stream_reason_errors{"file stream reason too long",
                                                   "invalid file stream reason"};
inline constexpr ReasonErrors cancel_reason_errors{"cancel reason too long", "cancel reason is not UTF-8"};

// A read cursor over one message. Every read checks the bytes left before it
// copies or allocates anything.
class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    Result<std::uint8_t> u8();
    Result<std::uint16_t> u16();
    Result<std::uint32_t> u32();
    Result<std::uint64_t> u64();
    Result<double> f64();
    // A view into the message, valid as long as the message bytes are.
    Result<std::span<const std::uint8_t>> take(std::size_t count);
    Result<Digest> array();
    // Identity string: u16 length 1..1024, UTF-8.
    Result<std::string> string();
    // Reason: u16 length 0..256, UTF-8.
    Result<std::string> reason(ReasonErrors errors = stream_reason_errors);
    // 88-byte input record; sequence and reserved are 0 in the result.
    Result<QxInputEvent> input_event();

    std::size_t remaining() const { return bytes_.size() - offset_; }

private:
    Status need(std::size_t count) const;

    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// An append-only writer over a growable buffer.
class Encoder {
public:
    Encoder();
    // Leaves `front` zero bytes at the start, for a frame prefix written afterwards.
    explicit Encoder(std::size_t front);

    void u8(std::uint8_t value) { buffer_.push_back(value); }
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    void f64(double value);
    void bytes(std::span<const std::uint8_t> data);
    // The message's last field, a bulk payload: kept as a view until the message is taken,
    // so that a framing caller can send it as a piece of its own instead of copying it.
    void trailing(std::span<const std::uint8_t> data) { trailing_ = data; }
    std::span<const std::uint8_t> trailing_bytes() const { return trailing_; }
    void array(const Digest &data) { bytes(data); }
    // Fails with "invalid identity string length" (or "identity string is not
    // UTF-8") instead of writing something a peer would refuse.
    Status string(std::string_view text);
    // Keeps the first 64 characters; never fails.
    void reason(std::string_view reason);
    // Writes the record without its sequence and with reserved 0.
    void input_event(const QxInputEvent &event);

    // Everything written, the trailing payload appended.
    Bytes take() && {
        buffer_.insert(buffer_.end(), trailing_.begin(), trailing_.end());
        return std::move(buffer_);
    }
    // Everything but the trailing payload.
    Bytes take_head() && { return std::move(buffer_); }

private:
    Bytes buffer_;
    std::span<const std::uint8_t> trailing_;
};

}  // namespace protocol
