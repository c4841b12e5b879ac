// Clipboards of a chosen size, shared by the clipboard tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "clipboard.h"

namespace clipboard_test {

// A clipboard of one format whose binary form is exactly `size` bytes.
inline clipboard::Clipboard of_encoded_size(std::size_t size, std::uint8_t fill = 0x5A) {
    return clipboard::Clipboard{{{"a", std::vector<std::uint8_t>(size - 2 - 6 - 1, fill)}}};
}

}  // namespace clipboard_test
