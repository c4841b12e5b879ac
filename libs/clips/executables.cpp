#include "executables.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace clips {

std::string self_folder() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

namespace {
// Canonical when it exists, so that it compares equal to /proc/PID/exe.
std::string canonical(const std::string &path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}
}  // namespace

std::string libexec_executable(const char *name) {
    std::string here = self_folder();
    if (here.empty()) return {};
    std::string beside = here + "/" + name;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return canonical(here + "/../libexec/mavrole/" + name);
}

}  // namespace clips
