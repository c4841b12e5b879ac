#include "clipboard_skeleton.h"

#include <cstring>

#include "clipboard.h"

namespace clipboard {
namespace {

// 1 for a byte outside the standard base64 alphabet. Arithmetic rather than a table, so
// that the loop below becomes vector code.
inline unsigned outside_alphabet(unsigned char c) {
    const auto letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
    const auto digit = static_cast<unsigned char>(c - '0') < 10;
    return !(letter | digit | (c == '+') | (c == '/'));
}

// How many bytes from `from` on are base64 alphabet characters.
std::size_t alphabet_run(std::string_view text, std::size_t from) {
    const char *p = text.data();
    const std::size_t end = text.size();
    std::size_t i = from;
    constexpr std::size_t block = 64;
    while (end - i >= block) {
        unsigned outside = 0;
        for (std::size_t k = 0; k < block; ++k)
            outside |= outside_alphabet(static_cast<unsigned char>(p[i + k]));
        if (outside) break;
        i += block;
    }
    while (i < end && !outside_alphabet(static_cast<unsigned char>(p[i]))) ++i;
    return i - from;
}

// Where the string whose contents start at `from` ends (its closing quote), or the end
// of the text. A backslash escapes the byte after it; what an escape means is the
// parser's concern.
std::size_t string_end(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        const char *next = static_cast<const char *>(std::memchr(text.data() + i, '"', text.size() - i));
        if (!next) return text.size();
        std::size_t quote = static_cast<std::size_t>(next - text.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
        i = quote + 1;
    }
    return text.size();
}

}  // namespace

Skeleton skeleton_of(std::string_view text) {
    Skeleton out;
    std::size_t i = 0, ordinal = 0;
    while (i < text.size()) {
        const char *next = static_cast<const char *>(std::memchr(text.data() + i, '"', text.size() - i));
        if (!next) break;
        const std::size_t open = static_cast<std::size_t>(next - text.data());
        out.text.append(text.substr(i, open + 1 - i));
        const std::size_t from = open + 1;
        std::size_t end = from + alphabet_run(text, from);
        for (int padding = 0; padding < 2 && end < text.size() && text[end] == '='; ++padding) ++end;
        if (end < text.size() && text[end] == '"' && end - from >= elided_length) {
            // Every character before the padding is known to be in the alphabet: the last
            // group of four tells whether the padding and the bits it leaves are right.
            const std::size_t length = end - from;
            std::optional<std::uint64_t> decoded;
            if (length % 4 == 0)
                if (auto last = base64_decoded_size(text.substr(end - 4, 4)))
                    decoded = (length / 4 - 1) * 3 + *last;
            out.elided.push_back({ordinal, length, from, decoded});
        } else {
            end = string_end(text, from);
            out.text.append(text.substr(from, end - from));
        }
        if (end < text.size()) out.text.push_back('"');
        i = end + 1;
        ++ordinal;
    }
    if (i < text.size()) out.text.append(text.substr(i));
    return out;
}

}  // namespace clipboard
