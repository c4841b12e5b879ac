#include "clip_store.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "files_group.h"
#include "write_all.h"

namespace clips::clip_store {
namespace {

constexpr std::size_t max_manifest = 256u << 20;

std::string folder(const std::string &container) { return container + "/" + clips_folder; }

// An id names a file directly inside Clips/; anything that could reach elsewhere is no id.
bool usable_id(const std::string &id) {
    return id.find('/') == std::string::npos && id.find('\0') == std::string::npos;
}

bool read_all(int fd, std::string &out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (out.size() + static_cast<std::size_t>(n) > max_manifest) return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

void remove_tree_at(int parent, const char *name) {
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR *dir = ::fdopendir(fd)) {
            while (dirent *d = ::readdir(dir)) {
                std::string child = d->d_name;
                if (child == "." || child == "..") continue;
                if (::unlinkat(fd, child.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM))
                    remove_tree_at(fd, child.c_str());
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

std::optional<Clip> read(const std::string &id, const std::string &container) {
    if (!usable_id(id)) return std::nullopt;
    std::string path = folder(container) + "/" + id + ".json";
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    bool ok = read_all(fd, text);
    ::close(fd);
    if (!ok) return std::nullopt;
    return decode_clip_text(text);
}

std::vector<std::string> ids(const std::string &container) {
    std::vector<std::string> out;
    DIR *dir = ::opendir(folder(container).c_str());
    if (!dir) return out;
    while (dirent *d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0)
            out.push_back(name.substr(0, name.size() - 5));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

int write(const Clip &clip, const std::string &container) {
    if (!usable_id(clip.id)) return EINVAL;
    std::string dir = folder(container);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return errno;
    std::string bytes = encode_clip(clip).dump();
    std::string temp = "." + clip.id + "." + std::to_string(std::random_device{}()) + ".tmp";
    int fd = ::openat(dfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int e = errno;
        ::close(dfd);
        return e;
    }
    int error = write_all(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::renameat(dfd, temp.c_str(), dfd, (clip.id + ".json").c_str()) != 0) error = errno;
    if (error) ::unlinkat(dfd, temp.c_str(), 0);
    ::close(dfd);
    return error;
}

void remove(const std::string &id, const std::string &container) {
    if (!usable_id(id)) return;
    ::unlink((folder(container) + "/" + id + ".json").c_str());
}

void remove_all(const std::string &container) {
    int fd = ::open(container.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    remove_tree_at(fd, clips_folder);
    ::close(fd);
}

}  // namespace clips::clip_store
