#include "protocol/protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "input.h"
#include "protocol/codec.h"
#include "reason_texts.h"
#include "text.h"

namespace protocol {

// Reads one field into `var`, or ends the calling decoder with the read's error.
#define QX_READ(var, expr)                                                                                   \
    auto var##_read = (expr);                                                                                \
    if (!var##_read) return fail(var##_read.error());                                                        \
    auto var = std::move(*var##_read)

#define QX_CHECK(status)                                                                                     \
    do {                                                                                                     \
        if (auto qx_status = (status); !qx_status) return fail(qx_status.error());                           \
    } while (0)

namespace {

constexpr std::size_t display_wire_size = 5 * 8;

Status check_offset(const arrangement::Offset &offset) {
    if (!arrangement::offset_in_range(offset.x) || !arrangement::offset_in_range(offset.y)) {
        return fail(reason::error::offset_not_finite);
    }
    return {};
}

Bytes owned(std::span<const std::uint8_t> view) { return {view.begin(), view.end()}; }

// --- Bodies, decoding. Each reads its fields in wire order and runs its checks
// where they fall, so the first failure decides the error text.

Result<WireMessage> decode_hello(Decoder &d) {
    QX_READ(min_version, d.u16());
    QX_READ(max_version, d.u16());
    QX_READ(port, d.u16());
    QX_READ(capabilities, d.u64());
    QX_READ(device_id, d.string());
    QX_READ(device_name, d.string());
    if (min_version > max_version || port == 0 || text::is_blank(device_id) || text::is_blank(device_name)) {
        return fail("invalid hello payload");
    }
    return WireMessage{
        Hello{min_version, max_version, port, capabilities, std::move(device_id), std::move(device_name)}};
}

Result<WireMessage> decode_input_batch(Decoder &d) {
    QX_READ(first, d.u64());
    QX_READ(count, d.u16());
    if (first == 0 || count < 1 || count > max_batch_records) return fail("invalid input batch header");
    InputBatch batch{first, {}};
    // Only as many records as the bytes left can hold: a lying count costs nothing.
    batch.events.reserve(std::min<std::size_t>(count, d.remaining() / input_record_size));
    for (std::uint16_t i = 0; i < count; ++i) {
        QX_READ(event, d.input_event());
        if (first > std::numeric_limits<std::uint64_t>::max() - i) return fail("input sequence overflow");
        event.sequence = first + i;
        QX_CHECK(input::validate(event));
        batch.events.push_back(event);
    }
    return WireMessage{std::move(batch)};
}

Result<WireMessage> decode_input_reset(Decoder &d) {
    QX_READ(sequence, d.u64());
    if (sequence == 0) return fail("input reset sequence must be non-zero");
    return WireMessage{InputReset{sequence}};
}

Result<WireMessage> decode_displays(Decoder &d) {
    QX_READ(count, d.u16());
    if (count > max_displays) return fail("too many displays");
    Displays message;
    message.displays.reserve(std::min<std::size_t>(count, d.remaining() / display_wire_size));
    for (std::uint16_t i = 0; i < count; ++i) {
        QX_READ(x, d.f64());
        QX_READ(y, d.f64());
        QX_READ(width, d.f64());
        QX_READ(height, d.f64());
        QX_READ(scale, d.f64());
        message.displays.push_back({x, y, width, height, scale});
    }
    QX_CHECK(arrangement::validate_displays(message.displays));
    return WireMessage{std::move(message)};
}

Result<WireMessage> decode_placement(Decoder &d) {
    QX_READ(has_offset, d.u8());
    if (has_offset > 1) return fail("invalid placement flag");
    Placement message;
    if (has_offset == 1) {
        QX_READ(x, d.f64());
        QX_READ(y, d.f64());
        message.offset = arrangement::Offset{x, y};
        QX_CHECK(check_offset(*message.offset));
    }
    QX_READ(updated_ms, d.u64());
    message.updated_ms = updated_ms;
    return WireMessage{std::move(message)};
}

Result<WireMessage> decode_clipboard_chunk(Decoder &d) {
    QX_READ(transfer, d.u32());
    QX_READ(total, d.u32());
    QX_READ(offset, d.u32());
    QX_READ(length, d.u32());
    QX_CHECK(check_clipboard_chunk(total, offset, length));
    QX_READ(data, d.take(length));
    return WireMessage{ClipboardChunk{transfer, total, offset, owned(data)}};
}

Result<WireMessage> decode_data_invite(Decoder &d) {
    QX_READ(token, d.u64());
    QX_READ(port, d.u16());
    if (port == 0) return fail("data link port must not be zero");
    return WireMessage{DataInvite{token, port}};
}

Result<WireMessage> decode_data_hello(Decoder &d) {
    QX_READ(device_id, d.string());
    QX_READ(token, d.u64());
    return WireMessage{DataHello{std::move(device_id), token}};
}

Result<WireMessage> decode_file_request(Decoder &d) {
    QX_READ(transfer, d.u32());
    QX_READ(entry, d.u32());
    QX_READ(offset, d.u64());
    return WireMessage{FileRequest{transfer, entry, offset}};
}

Result<WireMessage> decode_file_chunk(Decoder &d) {
    QX_READ(transfer, d.u32());
    QX_READ(entry, d.u32());
    QX_READ(offset, d.u64());
    QX_READ(length, d.u32());
    if (length > max_file_chunk) return fail("file chunk too large");
    QX_READ(data, d.take(length));
    return WireMessage{FileChunk{transfer, entry, offset, owned(data)}};
}

Result<WireMessage> decode_transfer_end(Decoder &d) {
    QX_READ(transfer, d.u32());
    QX_READ(reason, d.reason(cancel_reason_errors));
    return WireMessage{TransferEnd{transfer, std::move(reason)}};
}

Result<WireMessage> decode_control_revoked(Decoder &d) {
    QX_READ(cause, d.u8());
    if (cause > 1) return fail("invalid control revoke flag");
    return WireMessage{ControlRevoked{cause}};
}

Result<WireMessage> decode_pointer_lock(Decoder &d) {
    QX_READ(locked, d.u8());
    if (locked > 1) return fail("invalid pointer lock flag");
    return WireMessage{PointerLock{locked == 1}};
}

Result<WireMessage> decode_stream_open(Decoder &d) {
    QX_READ(transfer, d.u32());
    QX_READ(lease, d.u64());
    return WireMessage{StreamOpen{transfer, lease}};
}

Result<WireMessage> decode_stream_open_result(Decoder &d) {
    QX_READ(lease, d.u64());
    QX_READ(reason, d.reason());
    return WireMessage{StreamOpenResult{lease, std::move(reason)}};
}

Result<WireMessage> decode_stream_read(Decoder &d) {
    QX_READ(lease, d.u64());
    QX_READ(read, d.u64());
    QX_READ(entry, d.u32());
    QX_READ(offset, d.u64());
    QX_READ(length, d.u32());
    if (length < 1 || length > max_file_read) return fail("invalid file read size");
    return WireMessage{StreamRead{lease, read, entry, offset, length}};
}

Result<WireMessage> decode_stream_read_result(Decoder &d) {
    QX_READ(read, d.u64());
    QX_READ(reason, d.reason());
    QX_READ(length, d.u32());
    if (length > max_file_read) return fail("file read response too large");
    QX_READ(data, d.take(length));
    return WireMessage{StreamReadResult{read, std::move(reason), owned(data)}};
}

Result<WireMessage> decode_stream_close(Decoder &d) {
    QX_READ(lease, d.u64());
    QX_READ(direction, d.u8());
    if (direction > 1) return fail("invalid stream close direction");
    QX_READ(reason, d.reason());
    return WireMessage{StreamClose{lease, direction, std::move(reason)}};
}

Result<WireMessage> decode_body(std::uint8_t type, Decoder &d) {
    switch (type) {
    case Hello::type_code: return decode_hello(d);
    case InputBatch::type_code: return decode_input_batch(d);
    case InputReset::type_code: return decode_input_reset(d);
    case Ping::type_code: {
        QX_READ(nonce, d.u64());
        return WireMessage{Ping{nonce}};
    }
    case Pong::type_code: {
        QX_READ(nonce, d.u64());
        return WireMessage{Pong{nonce}};
    }
    case Displays::type_code: return decode_displays(d);
    case Placement::type_code: return decode_placement(d);
    case ClipboardChunk::type_code: return decode_clipboard_chunk(d);
    case DataInvite::type_code: return decode_data_invite(d);
    case DataHello::type_code: return decode_data_hello(d);
    case FileRequest::type_code: return decode_file_request(d);
    case FileChunk::type_code: return decode_file_chunk(d);
    case TransferEnd::type_code: return decode_transfer_end(d);
    case ControlRevoked::type_code: return decode_control_revoked(d);
    case PairRequest::type_code: return WireMessage{PairRequest{}};
    case PairAccept::type_code: return WireMessage{PairAccept{}};
    case UserActive::type_code: return WireMessage{UserActive{}};
    case LockRequest::type_code: return WireMessage{LockRequest{}};
    case PointerLock::type_code: return decode_pointer_lock(d);
    case PairCommit::type_code: {
        QX_READ(digest, d.array());
        return WireMessage{PairCommit{digest}};
    }
    case PairNonce::type_code: {
        QX_READ(digest, d.array());
        return WireMessage{PairNonce{digest}};
    }
    case PairReveal::type_code: {
        QX_READ(digest, d.array());
        return WireMessage{PairReveal{digest}};
    }
    case StreamOpen::type_code: return decode_stream_open(d);
    case StreamOpenResult::type_code: return decode_stream_open_result(d);
    case StreamRead::type_code: return decode_stream_read(d);
    case StreamReadResult::type_code: return decode_stream_read_result(d);
    case StreamClose::type_code: return decode_stream_close(d);
    case OfferWithdrawn::type_code: {
        QX_READ(transfer, d.u32());
        return WireMessage{OfferWithdrawn{transfer}};
    }
    case InputEcho::type_code: {
        QX_READ(timestamp, d.u64());
        return WireMessage{InputEcho{timestamp}};
    }
    }
    return fail("unsupported wire message type");  // not reached: the caller filters codes
}

// --- Bodies, encoding.

Status encode_body(Encoder &e, const Hello &m) {
    if (m.min_protocol_version > m.max_protocol_version) return fail("invalid protocol version range");
    e.u16(m.min_protocol_version);
    e.u16(m.max_protocol_version);
    e.u16(m.control_port);
    e.u64(m.capabilities);
    QX_CHECK(e.string(m.device_id));
    return e.string(m.device_name);
}

Status encode_body(Encoder &e, const InputBatch &m) {
    if (m.first_sequence == 0) return fail("input sequence must be non-zero");
    if (m.events.empty() || m.events.size() > max_batch_records) return fail("invalid input batch size");
    e.u64(m.first_sequence);
    e.u16(static_cast<std::uint16_t>(m.events.size()));
    for (const QxInputEvent &event : m.events) {
        QX_CHECK(input::validate(event));
        e.input_event(event);
    }
    return {};
}

Status encode_body(Encoder &e, const InputReset &m) {
    if (m.sequence == 0) return fail("input reset sequence must be non-zero");
    e.u64(m.sequence);
    return {};
}

Status encode_body(Encoder &e, const Ping &m) {
    e.u64(m.nonce);
    return {};
}

Status encode_body(Encoder &e, const Pong &m) {
    e.u64(m.nonce);
    return {};
}

Status encode_body(Encoder &e, const Displays &m) {
    QX_CHECK(arrangement::validate_displays(m.displays));
    e.u16(static_cast<std::uint16_t>(m.displays.size()));
    for (const arrangement::Display &display : m.displays) {
        e.f64(display.x);
        e.f64(display.y);
        e.f64(display.width);
        e.f64(display.height);
        e.f64(display.scale);
    }
    return {};
}

Status encode_body(Encoder &e, const Placement &m) {
    if (m.offset) {
        QX_CHECK(check_offset(*m.offset));
        e.u8(1);
        e.f64(m.offset->x);
        e.f64(m.offset->y);
    } else {
        e.u8(0);
    }
    e.u64(m.updated_ms);
    return {};
}

Status encode_body(Encoder &e, const ClipboardChunk &m) {
    QX_CHECK(check_clipboard_chunk(m.total, m.offset, m.data.size()));
    e.u32(m.transfer);
    e.u32(m.total);
    e.u32(m.offset);
    e.u32(static_cast<std::uint32_t>(m.data.size()));
    e.trailing(m.data);
    return {};
}

Status encode_body(Encoder &e, const DataInvite &m) {
    e.u64(m.token);
    e.u16(m.port);
    return {};
}

Status encode_body(Encoder &e, const DataHello &m) {
    QX_CHECK(e.string(m.device_id));
    e.u64(m.token);
    return {};
}

Status encode_body(Encoder &e, const FileRequest &m) {
    e.u32(m.transfer);
    e.u32(m.entry);
    e.u64(m.offset);
    return {};
}

Status encode_body(Encoder &e, const FileChunk &m) {
    if (m.data.size() > max_file_chunk) return fail("file chunk too large");
    e.u32(m.transfer);
    e.u32(m.entry);
    e.u64(m.offset);
    e.u32(static_cast<std::uint32_t>(m.data.size()));
    e.trailing(m.data);
    return {};
}

Status encode_body(Encoder &e, const TransferEnd &m) {
    e.u32(m.transfer);
    e.reason(m.reason);
    return {};
}

Status encode_body(Encoder &e, const ControlRevoked &m) {
    // A byte the peer would refuse would cost the session; refuse it here instead.
    if (m.cause > 1) return fail("invalid control revoke flag");
    e.u8(m.cause);
    return {};
}

Status encode_body(Encoder &, const PairRequest &) { return {}; }
Status encode_body(Encoder &, const PairAccept &) { return {}; }
Status encode_body(Encoder &, const UserActive &) { return {}; }
Status encode_body(Encoder &, const LockRequest &) { return {}; }

Status encode_body(Encoder &e, const PointerLock &m) {
    e.u8(m.locked ? 1 : 0);
    return {};
}

Status encode_body(Encoder &e, const PairCommit &m) {
    e.array(m.commitment);
    return {};
}

Status encode_body(Encoder &e, const PairNonce &m) {
    e.array(m.nonce);
    return {};
}

Status encode_body(Encoder &e, const PairReveal &m) {
    e.array(m.nonce);
    return {};
}

Status encode_body(Encoder &e, const StreamOpen &m) {
    e.u32(m.transfer);
    e.u64(m.lease);
    return {};
}

Status encode_body(Encoder &e, const StreamOpenResult &m) {
    e.u64(m.lease);
    e.reason(m.reason);
    return {};
}

Status encode_body(Encoder &e, const StreamRead &m) {
    if (m.length < 1 || m.length > max_file_read) return fail("invalid file read size");
    e.u64(m.lease);
    e.u64(m.read);
    e.u32(m.entry);
    e.u64(m.offset);
    e.u32(m.length);
    return {};
}

Status encode_body(Encoder &e, const StreamReadResult &m) {
    if (m.data.size() > max_file_read) return fail("file read response too large");
    e.u64(m.read);
    e.reason(m.reason);
    e.u32(static_cast<std::uint32_t>(m.data.size()));
    e.bytes(m.data);
    return {};
}

Status encode_body(Encoder &e, const StreamClose &m) {
    if (m.direction > 1) return fail("invalid stream close direction");
    e.u64(m.lease);
    e.u8(m.direction);
    e.reason(m.reason);
    return {};
}

Status encode_body(Encoder &e, const OfferWithdrawn &m) {
    e.u32(m.transfer);
    return {};
}

Status encode_body(Encoder &e, const InputEcho &m) {
    e.u64(m.timestamp_micros);
    return {};
}

}  // namespace

bool InputBatch::operator==(const InputBatch &other) const {
    // QxInputEvent has no padding, so comparing bytes compares every field.
    return first_sequence == other.first_sequence && events.size() == other.events.size() &&
           (events.empty() ||
            std::memcmp(events.data(), other.events.data(), events.size() * sizeof(QxInputEvent)) == 0);
}

std::uint8_t type_code(const WireMessage &message) {
    return std::visit([](const auto &m) { return std::decay_t<decltype(m)>::type_code; }, message);
}

Status check_clipboard_chunk(std::uint32_t total, std::uint32_t offset, std::size_t length) {
    if (total > max_clipboard_total || length > max_clipboard_chunk ||
        std::uint64_t{offset} + length > total) {
        return fail("invalid clipboard chunk");
    }
    return {};
}

Status encode_into(Encoder &e, const WireMessage &message) {
    e.u8('Q');
    e.u8('X');
    e.u8(1);
    e.u8(type_code(message));
    e.u32(0);
    return std::visit([&e](const auto &m) { return encode_body(e, m); }, message);
}

Result<Bytes> encode_message(const WireMessage &message) {
    Encoder e;
    QX_CHECK(encode_into(e, message));
    return std::move(e).take();
}

Result<std::optional<WireMessage>> decode_message(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_size) return fail("wire frame is shorter than its header");
    if (bytes[0] != 'Q' || bytes[1] != 'X') return fail("invalid wire magic");
    if (bytes[2] != 1) return fail("unsupported wire format");
    Decoder d(bytes.subspan(3));
    QX_READ(type, d.u8());
    QX_READ(flags_high, d.u16());
    QX_READ(flags_low, d.u16());
    if (flags_high != 0 || flags_low != 0) return fail("unsupported wire header flags");
    if (type == 0 || type > InputEcho::type_code) return std::optional<WireMessage>{};
    QX_READ(message, decode_body(type, d));
    return std::optional<WireMessage>{std::move(message)};
}

Hello hello(std::uint16_t control_port, std::uint64_t capabilities, std::string device_id,
            std::string device_name) {
    return Hello{protocol_version, protocol_version,     control_port,
                 capabilities,     std::move(device_id), std::move(device_name)};
}

#undef QX_READ
#undef QX_CHECK

}  // namespace protocol
