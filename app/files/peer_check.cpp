#include "files/peer_check.h"

#include "clips/executables.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace files {

namespace {
std::string canonical(const std::string &path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}
}  // namespace

bool peer_runs(int fd, const std::string &executable) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return false;
    if (cred.uid != ::geteuid() || cred.pid <= 0) return false;
    std::string wanted = canonical(executable);
    if (wanted.empty()) return false;
    char buffer[PATH_MAX];
    std::string link = "/proc/" + std::to_string(cred.pid) + "/exe";
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return false;
    // A replaced or deleted executable reads as "PATH (deleted)" and so never matches.
    return std::string(buffer, static_cast<std::size_t>(n)) == wanted;
}

std::string provider_executable() { return clips::libexec_executable(clips::provider_name); }

}  // namespace files
