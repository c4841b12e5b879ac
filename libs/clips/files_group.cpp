#include "files_group.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace clips {

bool private_folder(const std::string &path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<std::string> cache_folder() {
    std::string base;
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        return std::nullopt;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(base).parent_path(), ignored);
    ::mkdir(base.c_str(), 0700);
    std::string mine = base + "/mavrole";
    if (!private_folder(mine)) return std::nullopt;
    return mine;
}

std::optional<std::string> content_cache() {
    auto mine = cache_folder();
    if (!mine) return std::nullopt;
    std::string folder = *mine + "/clipboard";
    if (!private_folder(folder)) return std::nullopt;
    return folder;
}

std::optional<std::string> container() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::nullopt;
    std::string path = std::string(runtime) + "/mavrole";
    if (!private_folder(path)) return std::nullopt;
    return path;
}

}  // namespace clips
