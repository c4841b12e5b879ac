#include "peertext/peer_text.h"

#include <cstdint>

namespace peertext {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::size_t name_limit = 255;                   // bytes in one file name

// Decodes the scalar at s[i] and moves i past it; false, with i kept, on a sequence that
// is no UTF-8 (overlong, surrogate, above U+10FFFF, cut short).
bool next_scalar(std::string_view s, std::size_t &i, char32_t &out) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        out = lead;
        ++i;
        return true;
    }
    std::size_t length;
    char32_t scalar, least;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, scalar = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, scalar = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, scalar = lead & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (s.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        scalar = (scalar << 6) | (byte(i + k) & 0x3F);
    }
    if (scalar < least || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return false;
    out = scalar;
    i += length;
    return true;
}

bool breaks_line(char32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_space(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool steers_direction(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

std::string safe_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool changed = false, blank = true;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        char32_t c;
        if (!next_scalar(text, i, c)) {
            out += replacement;
            blank = false;
            changed = true;
            i = at + 1;
        } else if (breaks_line(c)) {
            out += ' ';
            changed = true;
        } else if (is_control(c)) {
            out += replacement;
            blank = false;
            changed = true;
        } else if (steers_direction(c)) {
            changed = true;
        } else {
            out += text.substr(at, i - at);
            blank = blank && is_space(c);
        }
    }
    if (changed && blank) return std::string(replacement);
    return out;
}

std::string cut(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

std::string elided(std::string_view text, std::size_t limit) {
    if (limit == 0) return {};
    // Byte offsets where the scalars begin; a continuation byte never starts one.
    const auto starts = [&](std::size_t i) { return (static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80; };
    std::size_t count = 0, kept = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts(i)) continue;
        if (count == limit - 1) kept = i;
        if (++count > limit) return std::string(text.substr(0, kept)) + "\xE2\x80\xA6";
    }
    return std::string(text);
}

std::string safe_file_name(std::string_view name) {
    std::string out = cut(safe_text(name), name_limit);
    for (char &c : out)
        if (c == '/') c = '_';
    if (out.empty() || out == "." || out == "..") return "_";
    return out;
}

}  // namespace peertext
