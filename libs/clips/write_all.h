// The write loop the application, the helper and the provider share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace clips {

// Writes all size bytes to fd, repeating short and interrupted writes: at `offset` in the
// file when given (pwrite, the descriptor's position untouched), else at its position.
// 0, or the errno of the write that failed (EIO for one that wrote nothing).
int write_all(int fd, const void *data, std::size_t size, std::optional<std::uint64_t> offset = std::nullopt);

}  // namespace clips
