#include "mount_table.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "clips/mount_info.h"

namespace fileprovider {

std::optional<dev_t> device_at(const std::string &path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, 0, &st) != 0)
        return std::nullopt;
    return makedev(st.stx_dev_major, st.stx_dev_minor);
}

MountTable::MountTable() { fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); }

MountTable::~MountTable() {
    if (fd_ >= 0) ::close(fd_);
}

bool MountTable::shows(dev_t device) {
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return true;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (const auto &m : clips::parse_mountinfo(text))
        if (m.device == wanted) return true;
    return false;
}

}  // namespace fileprovider
