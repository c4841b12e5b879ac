#include "protocol/codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "text.h"

namespace protocol {

namespace {

template <class T>
T read_be(const std::uint8_t *p) {
    T value = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k) value = static_cast<T>((value << 8) | p[k]);
    return value;
}

}  // namespace

// --- Decoder ---

Status Decoder::need(std::size_t count) const {
    if (count > std::numeric_limits<std::size_t>::max() - offset_) {
        return fail("wire frame offset overflow");
    }
    if (offset_ + count > bytes_.size()) return fail("truncated wire frame");
    return {};
}

Result<std::uint8_t> Decoder::u8() {
    if (auto s = need(1); !s) return fail(s.error());
    return bytes_[offset_++];
}

Result<std::uint16_t> Decoder::u16() {
    if (auto s = need(2); !s) return fail(s.error());
    const auto value = read_be<std::uint16_t>(bytes_.data() + offset_);
    offset_ += 2;
    return value;
}

Result<std::uint32_t> Decoder::u32() {
    if (auto s = need(4); !s) return fail(s.error());
    const auto value = read_be<std::uint32_t>(bytes_.data() + offset_);
    offset_ += 4;
    return value;
}

Result<std::uint64_t> Decoder::u64() {
    if (auto s = need(8); !s) return fail(s.error());
    const auto value = read_be<std::uint64_t>(bytes_.data() + offset_);
    offset_ += 8;
    return value;
}

Result<double> Decoder::f64() {
    auto bits = u64();
    if (!bits) return fail(bits.error());
    return std::bit_cast<double>(*bits);
}

Result<std::span<const std::uint8_t>> Decoder::take(std::size_t count) {
    if (auto s = need(count); !s) return fail(s.error());
    const auto view = bytes_.subspan(offset_, count);
    offset_ += count;
    return view;
}

Result<Digest> Decoder::array() {
    auto view = take(32);
    if (!view) return fail(view.error());
    Digest out;
    std::memcpy(out.data(), view->data(), out.size());
    return out;
}

Result<std::string> Decoder::string() {
    auto length = u16();
    if (!length) return fail(length.error());
    if (*length < 1 || *length > max_identity_bytes) return fail("invalid identity string length");
    auto view = take(*length);
    if (!view) return fail(view.error());
    std::string value(reinterpret_cast<const char *>(view->data()), view->size());
    if (!text::is_valid_utf8(value)) return fail("identity string is not UTF-8");
    return value;
}

Result<std::string> Decoder::reason(ReasonErrors errors) {
    auto length = u16();
    if (!length) return fail(length.error());
    if (*length > max_reason_bytes) return fail(errors.too_long);
    auto view = take(*length);
    if (!view) return fail(view.error());
    std::string value(reinterpret_cast<const char *>(view->data()), view->size());
    if (!text::is_valid_utf8(value)) return fail(errors.not_utf8);
    return value;
}

Result<QxInputEvent> Decoder::input_event() {
    auto view = take(input_record_size);
    if (!view) return fail(view.error());
    const std::uint8_t *p = view->data();
    const auto f = [&](std::size_t at) { return std::bit_cast<double>(read_be<std::uint64_t>(p + at)); };
    if (read_be<std::uint32_t>(p + 28) != 0) return fail("input event reserved field must be zero");
    QxInputEvent event{};
    event.kind = read_be<std::uint32_t>(p + 0);
    event.flags = read_be<std::uint32_t>(p + 4);
    event.code = read_be<std::uint32_t>(p + 8);
    event.key_symbol = read_be<std::uint32_t>(p + 12);
    event.repeat_count = read_be<std::uint32_t>(p + 16);
    event.modifiers = read_be<std::uint32_t>(p + 20);
    event.buttons = read_be<std::uint32_t>(p + 24);
    event.timestamp_micros = read_be<std::uint64_t>(p + 32);
    event.x = f(40);
    event.y = f(48);
    event.delta_x = f(56);
    event.delta_y = f(64);
    event.scroll_x = f(72);
    event.scroll_y = f(80);
    return event;
}

// --- Encoder ---

Encoder::Encoder() { buffer_.reserve(128); }

Encoder::Encoder(std::size_t front) {
    buffer_.reserve(front + 128);
    buffer_.resize(front);
}

void Encoder::u16(std::uint16_t value) {
    buffer_.push_back(static_cast<std::uint8_t>(value >> 8));
    buffer_.push_back(static_cast<std::uint8_t>(value));
}

void Encoder::u32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) buffer_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Encoder::u64(std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) buffer_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Encoder::f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }

void Encoder::bytes(std::span<const std::uint8_t> data) {
    buffer_.insert(buffer_.end(), data.begin(), data.end());
}

Status Encoder::string(std::string_view value) {
    if (value.empty() || value.size() > max_identity_bytes) return fail("invalid identity string length");
    if (!text::is_valid_utf8(value)) return fail("identity string is not UTF-8");
    u16(static_cast<std::uint16_t>(value.size()));
    bytes({reinterpret_cast<const std::uint8_t *>(value.data()), value.size()});
    return {};
}

void Encoder::reason(std::string_view reason) {
    // 64 scalar values take at most 256 bytes, within every decoder's bound.
    const std::string kept = text::to_valid_utf8(reason, max_reason_chars);
    u16(static_cast<std::uint16_t>(kept.size()));
    bytes({reinterpret_cast<const std::uint8_t *>(kept.data()), kept.size()});
}

void Encoder::input_event(const QxInputEvent &event) {
    u32(event.kind);
    u32(event.flags);
    u32(event.code);
    u32(event.key_symbol);
    u32(event.repeat_count);
    u32(event.modifiers);
    u32(event.buttons);
    u32(0);
    u64(event.timestamp_micros);
    f64(event.x);
    f64(event.y);
    f64(event.delta_x);
    f64(event.delta_y);
    f64(event.scroll_x);
    f64(event.scroll_y);
}

}  // namespace protocol
