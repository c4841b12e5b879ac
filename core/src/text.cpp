#include "text.h"

#include <cstdint>

namespace text {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

bool next_scalar(std::string_view s, std::size_t &i, char32_t &out) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t b0 = byte(i);
    std::size_t len;
    char32_t cp, min;
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    }
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else
        return false;
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
        std::uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out = cp;
    i += len;
    return true;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    char32_t c;
    while (i < bytes.size())
        if (!next_scalar(bytes, i, c)) return false;
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string to_valid_utf8(std::string_view bytes, std::size_t max_chars) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    char32_t c;
    for (std::size_t chars = 0; chars < max_chars && i < bytes.size(); ++chars) {
        const std::size_t start = i;
        if (next_scalar(bytes, i, c)) {
            out.append(bytes.substr(start, i - start));
        } else {
            out.append("\xEF\xBF\xBD");  // U+FFFD
            i = start + 1;
        }
    }
    return out;
}

bool is_blank(std::string_view utf8) {
    std::size_t i = 0;
    char32_t c;
    while (i < utf8.size()) {
        if (!next_scalar(utf8, i, c)) return false;
        if (!is_white_space(c)) return false;
    }
    return true;
}

std::string_view trim(std::string_view utf8) {
    std::size_t begin = utf8.size(), end = 0, i = 0;
    char32_t c;
    while (i < utf8.size()) {
        std::size_t at = i;
        if (!next_scalar(utf8, i, c)) {
            i = at + 1;  // a malformed byte counts as text
            c = 0;
        }
        if (is_white_space(c)) continue;
        if (begin == utf8.size()) begin = at;
        end = i;
    }
    return begin == utf8.size() ? std::string_view{} : utf8.substr(begin, end - begin);
}

bool has_white_space(std::string_view utf8) {
    std::size_t i = 0;
    char32_t c;
    while (i < utf8.size()) {
        if (!next_scalar(utf8, i, c)) {
            ++i;
            continue;
        }
        if (is_white_space(c)) return true;
    }
    return false;
}

}  // namespace text
