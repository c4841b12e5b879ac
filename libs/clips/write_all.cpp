#include "write_all.h"

#include <cerrno>
#include <unistd.h>

namespace clips {

int write_all(int fd, const void *data, std::size_t size, std::optional<std::uint64_t> offset) {
    auto p = static_cast<const unsigned char *>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = offset ? ::pwrite(fd, p + done, size - done, static_cast<off_t>(*offset + done))
                                 : ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace clips
