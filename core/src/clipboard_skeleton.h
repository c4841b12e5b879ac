// The host's clipboard text without the bulk of its base64: what the caller's thread can
// afford to read. An 8 MiB image is 11 MB of base64 in one string, and a JSON parser that
// copies every character of it costs tens of milliseconds; finding where such a string
// ends and that it holds only base64 costs one fast pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard {

// A long string of base64 characters (with up to two "=" at its end and no escapes), left
// out of the skeleton: its place holds the empty string "".
struct ElidedString {
    std::size_t ordinal = 0;  // among all strings of the document, member names included
    std::size_t length = 0;   // characters
    std::size_t from = 0;     // where its characters begin in the original text
    // The bytes it decodes to as strict padded base64, or none when it does not decode.
    std::optional<std::uint64_t> decoded_size;
};

struct Skeleton {
    // The text with every elided string emptied: a valid JSON text exactly when the
    // original is one, with the same structure, the same strings in the same order
    // (save the elided ones) and the same limits.
    std::string text;
    std::vector<ElidedString> elided;  // in document order
};

// Strings shorter than this stay in the skeleton, so that a MIME type never is elided.
inline constexpr std::size_t elided_length = 256;

Skeleton skeleton_of(std::string_view text);

}  // namespace clipboard
