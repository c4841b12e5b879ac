// Small UTF-8 helpers.
#pragma once

#include <string>
#include <string_view>

namespace text {

bool is_valid_utf8(std::string_view bytes);
// The bytes as text, each byte that starts no valid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
// True when the text is empty or holds only Unicode white space (valid UTF-8 assumed).
bool is_blank(std::string_view utf8);
// The text without its leading and trailing Unicode white space (valid UTF-8 assumed).
std::string_view trim(std::string_view utf8);
// True when any scalar of the text is Unicode white space (valid UTF-8 assumed).
bool has_white_space(std::string_view utf8);

}  // namespace text
