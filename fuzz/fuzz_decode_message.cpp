// Feeds arbitrary bytes to the wire decoder, both as one message and as a
// stream of frames. Beyond "no crash": a decoded message must encode again and
// come back unchanged, and decoding must not hold more memory than the
// message's own size (plus a little) at any moment.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "protocol/frame.h"
#include "protocol/protocol.h"

namespace {

// Live bytes allocated while `tracking` is set, and their peak. The fuzzer
// runs inputs one at a time on one thread.
bool tracking = false;
std::size_t live = 0;
std::size_t peak = 0;

void on_malloc(const volatile void *, std::size_t size) {
    if (!tracking) return;
    live += size;
    if (live > peak) peak = live;
}

void on_free(const volatile void *pointer) {
    if (!tracking || pointer == nullptr) return;
    const std::size_t size = __sanitizer_get_allocated_size(pointer);
    live = size > live ? 0 : live - size;
}

void require(bool condition) {
    if (!condition) std::abort();
}

// Decodes one message; checks the memory bound and the round trip.
void check_message(std::span<const std::uint8_t> bytes) {
    live = peak = 0;
    tracking = true;
    auto decoded = protocol::decode_message(bytes);
    tracking = false;
    // Owned copies of strings and byte fields, records grown from 88 to 96 bytes.
    require(peak <= bytes.size() + bytes.size() / 8 + 1024);
    if (!decoded.ok() || !decoded->has_value()) return;

    auto encoded = protocol::encode_message(**decoded);
    require(encoded.ok());
    // Reasons are cut on encoding, so compare from the first re-encoding on.
    auto again = protocol::decode_message(*encoded);
    require(again.ok() && again->has_value());
    auto reencoded = protocol::encode_message(**again);
    require(reencoded.ok() && *reencoded == *encoded);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    check_message(input);

    // The same bytes as a stream, arriving in uneven pieces.
    protocol::FrameReader reader;
    std::size_t at = 0;
    for (std::size_t piece = 1; at < input.size(); piece = piece % 13 + 1) {
        auto used = reader.feed(input.subspan(at, std::min(piece, input.size() - at)));
        if (!used.ok()) break;
        at += *used;
        if (reader.frame_ready()) {
            const protocol::Bytes frame = reader.take_frame();
            require(!frame.empty() && frame.size() <= protocol::max_frame_length);
            check_message(frame);
        }
    }
    return 0;
}
