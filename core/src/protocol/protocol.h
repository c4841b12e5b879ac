// The binary messages two cores exchange, and the frames that carry them.
//
// A frame is a 4-byte big-endian length and one message; a message is an
// 8-byte header ("QX", version 1, type code, four zero bytes) and a body of
// big-endian fields. Both directions are pure functions: any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "arrangement/geometry.h"
#include "mavrole_core.h"
#include "result.h"

namespace protocol {

// Protocol version a Hello or an announcement of this core offers (both ends of its range).
inline constexpr std::uint16_t protocol_version = 4;

// Capability bits of the Hello and the announcements.
namespace caps {
inline constexpr std::uint64_t base = 0x1;
inline constexpr std::uint64_t files = 0x40;
inline constexpr std::uint64_t clipboard = 0x80;
inline constexpr std::uint64_t control_revoke = 0x100;
inline constexpr std::uint64_t presence = 0x200;
inline constexpr std::uint64_t pointer_lock = 0x400;
inline constexpr std::uint64_t pairing_v2 = 0x800;
inline constexpr std::uint64_t on_demand = 0x1000;
inline constexpr std::uint64_t input_timing = 0x2000;
}  // namespace caps

inline constexpr std::size_t header_size = 8;
inline constexpr std::size_t max_identity_bytes = 1024;
inline constexpr std::size_t max_reason_bytes = 256;
inline constexpr std::size_t max_reason_chars = 64;
inline constexpr std::size_t input_record_size = 88;
inline constexpr std::size_t max_batch_records = 64;
inline constexpr std::size_t max_displays = arrangement::max_displays;
inline constexpr std::uint32_t max_clipboard_total = 8 * 1024 * 1024;
inline constexpr std::uint32_t max_clipboard_chunk = 64 * 1024;
inline constexpr std::uint32_t max_file_chunk = 64 * 1024;
inline constexpr std::uint32_t max_file_read = 256 * 1024;

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

struct Hello {
    static constexpr std::uint8_t type_code = 1;
    std::uint16_t min_protocol_version = 0;
    std::uint16_t max_protocol_version = 0;
    std::uint16_t control_port = 0;
    std::uint64_t capabilities = 0;
    std::string device_id;
    std::string device_name;
    bool operator==(const Hello &) const = default;
};

// Records carry sequences first_sequence, first_sequence + 1, ...; the wire
// does not, the decoder fills them in.
struct InputBatch {
    static constexpr std::uint8_t type_code = 2;
    std::uint64_t first_sequence = 0;
    std::vector<QxInputEvent> events;
    bool operator==(const InputBatch &other) const;
};

struct InputReset {
    static constexpr std::uint8_t type_code = 3;
    std::uint64_t sequence = 0;
    bool operator==(const InputReset &) const = default;
};

struct Ping {
    static constexpr std::uint8_t type_code = 4;
    std::uint64_t nonce = 0;
    bool operator==(const Ping &) const = default;
};

struct Pong {
    static constexpr std::uint8_t type_code = 5;
    std::uint64_t nonce = 0;
    bool operator==(const Pong &) const = default;
};

struct Displays {
    static constexpr std::uint8_t type_code = 6;
    std::vector<arrangement::Display> displays;
    bool operator==(const Displays &) const = default;
};

struct Placement {
    static constexpr std::uint8_t type_code = 7;
    std::optional<arrangement::Offset> offset;
    std::uint64_t updated_ms = 0;
    bool operator==(const Placement &) const = default;
};

struct ClipboardChunk {
    static constexpr std::uint8_t type_code = 8;
    std::uint32_t transfer = 0;
    std::uint32_t total = 0;
    std::uint32_t offset = 0;
    Bytes data;
    bool operator==(const ClipboardChunk &) const = default;
};

struct DataInvite {
    static constexpr std::uint8_t type_code = 9;
    std::uint64_t token = 0;
    std::uint16_t port = 0;
    bool operator==(const DataInvite &) const = default;
};

struct DataHello {
    static constexpr std::uint8_t type_code = 10;
    std::string device_id;
    std::uint64_t token = 0;
    bool operator==(const DataHello &) const = default;
};

struct FileRequest {
    static constexpr std::uint8_t type_code = 11;
    std::uint32_t transfer = 0;
    std::uint32_t entry = 0;
    std::uint64_t offset = 0;
    bool operator==(const FileRequest &) const = default;
};

struct FileChunk {
    static constexpr std::uint8_t type_code = 12;
    std::uint32_t transfer = 0;
    std::uint32_t entry = 0;
    std::uint64_t offset = 0;
    Bytes data;
    bool operator==(const FileChunk &) const = default;
};

struct TransferEnd {
    static constexpr std::uint8_t type_code = 13;
    std::uint32_t transfer = 0;
    std::string reason;
    bool operator==(const TransferEnd &) const = default;
};

inline constexpr std::uint8_t cause_revoked = 0;
inline constexpr std::uint8_t cause_taken_over = 1;

struct ControlRevoked {
    static constexpr std::uint8_t type_code = 14;
    std::uint8_t cause = cause_revoked;
    bool operator==(const ControlRevoked &) const = default;
};

struct PairRequest {
    static constexpr std::uint8_t type_code = 15;
    bool operator==(const PairRequest &) const = default;
};

struct PairAccept {
    static constexpr std::uint8_t type_code = 16;
    bool operator==(const PairAccept &) const = default;
};

struct UserActive {
    static constexpr std::uint8_t type_code = 17;
    bool operator==(const UserActive &) const = default;
};

struct LockRequest {
    static constexpr std::uint8_t type_code = 18;
    bool operator==(const LockRequest &) const = default;
};

struct PointerLock {
    static constexpr std::uint8_t type_code = 19;
    bool locked = false;
    bool operator==(const PointerLock &) const = default;
};

struct PairCommit {
    static constexpr std::uint8_t type_code = 20;
    Digest commitment{};
    bool operator==(const PairCommit &) const = default;
};

struct PairNonce {
    static constexpr std::uint8_t type_code = 21;
    Digest nonce{};
    bool operator==(const PairNonce &) const = default;
};

struct PairReveal {
    static constexpr std::uint8_t type_code = 22;
    Digest nonce{};
    bool operator==(const PairReveal &) const = default;
};

struct StreamOpen {
    static constexpr std::uint8_t type_code = 23;
    std::uint32_t transfer = 0;
    std::uint64_t lease = 0;
    bool operator==(const StreamOpen &) const = default;
};

// An empty reason means the lease was opened.
struct StreamOpenResult {
    static constexpr std::uint8_t type_code = 24;
    std::uint64_t lease = 0;
    std::string reason;
    bool operator==(const StreamOpenResult &) const = default;
};

struct StreamRead {
    static constexpr std::uint8_t type_code = 25;
    std::uint64_t lease = 0;
    std::uint64_t read = 0;
    std::uint32_t entry = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    bool operator==(const StreamRead &) const = default;
};

// An empty reason means `data` is the answer.
struct StreamReadResult {
    static constexpr std::uint8_t type_code = 26;
    std::uint64_t read = 0;
    std::string reason;
    Bytes data;
    bool operator==(const StreamReadResult &) const = default;
};

// `direction` is 0 or 1: which side's lease is closed.
struct StreamClose {
    static constexpr std::uint8_t type_code = 27;
    std::uint64_t lease = 0;
    std::uint8_t direction = 0;
    std::string reason;
    bool operator==(const StreamClose &) const = default;
};

struct OfferWithdrawn {
    static constexpr std::uint8_t type_code = 28;
    std::uint32_t transfer = 0;
    bool operator==(const OfferWithdrawn &) const = default;
};

struct InputEcho {
    static constexpr std::uint8_t type_code = 29;
    std::uint64_t timestamp_micros = 0;
    bool operator==(const InputEcho &) const = default;
};

using WireMessage =
    std::variant<Hello, InputBatch, InputReset, Ping, Pong, Displays, Placement, ClipboardChunk, DataInvite,
                 DataHello, FileRequest, FileChunk, TransferEnd, ControlRevoked, PairRequest, PairAccept,
                 UserActive, LockRequest, PointerLock, PairCommit, PairNonce, PairReveal, StreamOpen,
                 StreamOpenResult, StreamRead, StreamReadResult, StreamClose, OfferWithdrawn, InputEcho>;

// The type code written in the header of `message`.
std::uint8_t type_code(const WireMessage &message);

// The message bytes (header and body, no frame length), or the first failed check.
Result<Bytes> encode_message(const WireMessage &message);

class Encoder;
// Writes the message's header and body into `e`; a chunk's data is left as its trailing
// payload.
Status encode_into(Encoder &e, const WireMessage &message);

// A message, nothing for a well-formed header with an unknown type code, or an
// error. Bytes after the last field of a known type are ignored.
Result<std::optional<WireMessage>> decode_message(std::span<const std::uint8_t> bytes);

// Both directions run this on every clipboard chunk.
Status check_clipboard_chunk(std::uint32_t total, std::uint32_t offset, std::size_t length);

// This device's Hello: protocol version 4 to 4 and the given fields.
Hello hello(std::uint16_t control_port, std::uint64_t capabilities, std::string device_id,
            std::string device_name);

}  // namespace protocol
