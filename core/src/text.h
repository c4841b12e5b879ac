// Small UTF-8 helpers.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Decodes the scalar at s[i] and moves i past it; false, with i kept, on an invalid
// sequence (overlong, surrogate, above U+10FFFF, cut short).
bool next_scalar(std::string_view s, std::size_t &i, char32_t &out);
bool is_valid_utf8(std::string_view bytes);
// The text with A-Z turned into a-z and every other byte kept.
std::string ascii_lower(std::string_view text);
// The first `max_chars` scalars of the bytes as text, each byte that starts no valid
// sequence replaced by U+FFFD (and counted as one).
std::string to_valid_utf8(std::string_view bytes, std::size_t max_chars = std::string_view::npos);
// True when the text is empty or holds only Unicode white space (valid UTF-8 assumed).
bool is_blank(std::string_view utf8);
// The text without its leading and trailing Unicode white space (valid UTF-8 assumed).
std::string_view trim(std::string_view utf8);
// True when any scalar of the text is Unicode white space (valid UTF-8 assumed).
bool has_white_space(std::string_view utf8);

}  // namespace text
