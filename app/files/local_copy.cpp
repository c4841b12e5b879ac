#include "files/local_copy.h"

#include "clips/clip_tree.h"
#include "clips/fetch_wire.h"
#include "clips/files_group.h"
#include "clips/write_all.h"
#include "peertext/peer_text.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace files::local_copy {

namespace {

// A single path component we may create: not empty, ".", ".." and without "/", and
// already as the peer-text rule shows it (the clip tree's names are).
bool plain_name(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && peertext::safe_file_name(name) == name;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd &operator=(Fd &&o) noexcept {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
};

// Opens (creating on the way) the folder at a relative path below `base`, never
// following a link.
int open_folder(int base, const std::string &path, Fd &out) {
    Fd current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    if (current.fd < 0) return errno;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? path.size() : slash + 1;
        if (!plain_name(name)) return EINVAL;
        if (::mkdirat(current.fd, name.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        Fd next(::openat(current.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) return errno;
        current = std::move(next);
    }
    out = std::move(current);
    return 0;
}

std::optional<CopyError> copy(int folder, const clips::ClipNode &node, bridge::Lease &lease,
                              std::vector<unsigned char> &buffer, const std::function<bool()> &cancelled) {
    auto slash = node.path.rfind('/');
    Fd parent(-1);
    if (int e = open_folder(folder, slash == std::string::npos ? std::string() : node.path.substr(0, slash),
                            parent))
        return CopyError{CopyError::file_system, e};
    const std::string name = slash == std::string::npos ? node.path : node.path.substr(slash + 1);
    if (!plain_name(name)) return CopyError{CopyError::cannot_create, EINVAL};
    // Created as any new file is (the process mask applies), not private: a file manager
    // keeps the mode when it pastes the copy, and the copy is for the user to use. The
    // private folders above guard it meanwhile.
    Fd file(::openat(parent.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.fd < 0) return CopyError{CopyError::cannot_create, errno};
    const auto entry = static_cast<std::uint32_t>(*node.entry);
    for (std::uint64_t offset = 0; offset < node.size;) {
        if (cancelled()) return CopyError{CopyError::cancelled, ECANCELED};
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), node.size - offset));
        auto n = lease.read(entry, offset, buffer.data(), want);
        if (!n || *n < 1)
            return CopyError{CopyError::interrupted, static_cast<int>(clips::FetchFailure::interrupted)};
        if (int e = clips::write_all(file.fd, buffer.data(), *n)) return CopyError{CopyError::file_system, e};
        offset += *n;
    }
    return std::nullopt;
}

void remove_quietly(const std::string &path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);  // removes links, never what they point to
}

}  // namespace

std::optional<Space> free_space(const std::string &folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    Space space;
    const std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    space.block = unit ? unit : 4096;
    space.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * unit;
    space.total_bytes = static_cast<std::uint64_t>(st.f_blocks) * unit;
    if (st.f_files != 0) space.free_files = st.f_favail;
    return space;
}

std::optional<CopyError> room_for(const clips::Clip &clip, const std::string &folder,
                                  const SpaceProbe &probe) {
    auto space = probe ? probe(folder) : std::nullopt;
    if (!space) return std::nullopt;  // unknown: the writes themselves will tell
    const std::uint64_t block = space->block ? space->block : 4096;
    // Every file and folder takes whole blocks; the copy folder one more.
    std::uint64_t needed = block;
    for (const auto &entry : clip.entries)
        needed = saturating_add(
            needed, entry.dir ? block : saturating_add(entry.size, (block - entry.size % block) % block));
    // What the rest of the system needs to go on working: a twentieth, at most 256 MiB.
    needed = saturating_add(needed, std::min<std::uint64_t>(space->total_bytes / 20, 256ull << 20));
    const bool files_fit = !space->free_files || *space->free_files > clip.entries.size();
    if (needed <= space->free_bytes && files_fit) return std::nullopt;
    return CopyError{CopyError::no_space, ENOSPC, needed, space->free_bytes};
}

std::optional<std::string> root() {
    auto mavrole = clips::cache_folder();
    if (!mavrole) return std::nullopt;
    std::string pasted = *mavrole + "/Pasted";
    if (!clips::private_folder(pasted)) return std::nullopt;
    return pasted;
}

void prune(const std::set<std::string> &keeping) {
    auto folder = root();
    if (!folder) return;
    DIR *dir = ::opendir(folder->c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent *d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name != "." && name != ".." && !keeping.count(name)) names.push_back(name);
    }
    ::closedir(dir);
    for (const auto &name : names) remove_quietly(*folder + "/" + name);
}

CopyResult fetch(const clips::Clip &clip, bridge::Lease &lease, const std::function<bool()> &cancelled,
                 const SpaceProbe &probe) {
    CopyResult result;
    auto fail = [&](CopyError error, const std::string &folder) {
        lease.close("cancelled");
        if (!folder.empty()) remove_quietly(folder);
        result.items.clear();
        result.error = error;
        return result;
    };
    auto base = root();
    if (!base) return fail({CopyError::file_system, EACCES}, {});
    if (!plain_name(clip.id)) return fail({CopyError::file_system, EINVAL}, {});
    const std::string folder = *base + "/" + clip.id;
    remove_quietly(folder);
    if (auto no_room = room_for(clip, *base, probe)) return fail(*no_room, {});

    clips::ClipTree tree(clip);
    std::vector<unsigned char> buffer(clips::frame_limit);
    Fd base_fd(::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (base_fd.fd < 0) return fail({CopyError::file_system, errno}, {});
    if (::mkdirat(base_fd.fd, clip.id.c_str(), 0700) != 0) return fail({CopyError::file_system, errno}, {});
    Fd copy_fd(::openat(base_fd.fd, clip.id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (copy_fd.fd < 0) return fail({CopyError::file_system, errno}, folder);

    for (const clips::ClipNode *node : tree.all()) {
        if (node->dir) {
            Fd made(-1);
            if (int e = open_folder(copy_fd.fd, node->path, made))
                return fail({CopyError::file_system, e}, folder);
            continue;
        }
        if (!node->entry) continue;
        if (auto e = copy(copy_fd.fd, *node, lease, buffer, cancelled)) return fail(*e, folder);
    }
    lease.close("delivered");
    auto top = tree.children.find("");
    if (top != tree.children.end())
        for (const auto &path : top->second)
            if (tree.node(path)) result.items.push_back(folder + "/" + path);
    return result;
}

}  // namespace files::local_copy
