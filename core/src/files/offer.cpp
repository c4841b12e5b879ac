// Offers of local files: the walk that builds them and the checked reads that serve them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "files/files.h"
#include "protocol/protocol.h"
#include "reason_texts.h"
#include "text.h"

namespace files {

namespace {

FileTime modified_time(const struct stat &st) { return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}; }

// Still the regular file that was copied: same size and modification time.
bool unchanged(const struct stat &st, const Source &source) {
    return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == source.size &&
           std::optional<FileTime>(modified_time(st)) == source.modified;
}

// The last component of a local path, the way the clipboard names a copied item:
// trailing "/" and "." components are ignored, and ".." or the root have no name.
std::optional<std::string> last_component(const std::string &path) {
    std::string_view rest = path;
    while (true) {
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        auto slash = rest.rfind('/');
        std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (last == ".") {
            if (slash == std::string_view::npos) return std::nullopt;
            rest = rest.substr(0, slash);
            continue;
        }
        if (last.empty() || last == "..") return std::nullopt;
        return std::string(last);
    }
}

// Up to max + 1 names of one folder, opened without following a link.
Result<std::vector<std::string>> list_folder(const std::string &path, std::size_t max) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(system_error_text(errno));
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        int error = errno;
        ::close(fd);
        return fail(system_error_text(error));
    }
    std::vector<std::string> names;
    while (names.size() <= max) {
        errno = 0;
        dirent *item = ::readdir(dir);
        if (!item) {
            int error = errno;
            ::closedir(dir);
            if (error != 0) return fail(system_error_text(error));
            return names;
        }
        std::string_view name = item->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

Result<Offer> Offer::build_cancellable(std::uint32_t transfer, const std::vector<std::string> &paths,
                                       const std::atomic<bool> &cancel) {
    Offer offer;
    offer.manifest.transfer = transfer;
    for (const std::string &path : paths) {
        auto name = last_component(path);
        if (!name || !text::is_valid_utf8(*name)) return fail("unsupported file name: " + path);
        auto added = offer.add(path, *name, 0, cancel);
        if (!added) return fail(added.error());
    }
    if (offer.manifest.entries.empty()) return fail("no files to offer");
    return offer;
}

Status Offer::add(const std::string &local_path, const std::string &relative, std::uint32_t depth,
                  const std::atomic<bool> &cancel) {
    if (cancel.load(std::memory_order_relaxed)) return fail(reason::text::cancelled);
    if (manifest.entries.size() >= max_entries) return fail(reason::text::too_many_files);
    if (depth > max_depth) return fail(reason::text::too_deep);
    struct stat st {};
    if (::lstat(local_path.c_str(), &st) != 0) return fail(system_error_text(errno));

    if (S_ISDIR(st.st_mode)) {
        push(Entry{relative, 0, true}, Source{local_path, 0, std::nullopt});
        auto names = list_folder(local_path, max_entries);
        if (!names) return fail(names.error());
        if (names->size() > max_entries) return fail(reason::text::too_many_files);
        std::sort(names->begin(), names->end());
        std::string folder = local_path.back() == '/' ? local_path : local_path + "/";
        for (const std::string &name : *names) {
            if (!text::is_valid_utf8(name)) return fail("unsupported file name");
            auto child = add(folder + name, relative + "/" + name, depth + 1, cancel);
            if (!child) return child;
        }
        return {};
    }
    if (S_ISREG(st.st_mode)) {
        auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > std::numeric_limits<std::uint64_t>::max() - manifest.total_size)
            return fail("file sizes overflow");
        manifest.total_size += size;
        push(Entry{relative, size, false}, Source{local_path, size, modified_time(st)});
    }
    // Links, devices, sockets and pipes are left out.
    return {};
}

void Offer::push(Entry entry, Source source) {
    manifest.entries.push_back(std::move(entry));
    sources.push_back(std::move(source));
}

Result<Source> Offer::open(std::size_t index) const {
    if (index >= manifest.entries.size() || index >= sources.size()) return fail("no such entry");
    if (manifest.entries[index].dir) return fail("entry is a folder");
    const Source &source = sources[index];
    // A copied file that has become a link since counts as changed.
    struct stat st {};
    if (::lstat(source.path.c_str(), &st) != 0) return fail(system_error_text(errno));
    if (!unchanged(st, source)) return fail("file changed since it was copied");
    return source;
}

Status check_unchanged(int fd, const Source &source) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(system_error_text(errno));
    if (!unchanged(st, source)) return fail("file changed since it was copied");
    return {};
}

Result<int> open_unchanged(const Source &source) {
    // Not following a link, and not blocking on a pipe put in the file's place.
    int fd = ::open(source.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(system_error_text(errno));
    if (auto checked = check_unchanged(fd, source); !checked) {
        ::close(fd);
        return fail(checked.error());
    }
    return fd;
}

Result<std::vector<std::uint8_t>> Offer::read_range(std::size_t index, std::uint64_t offset,
                                                    std::uint32_t length) const {
    if (length == 0 || length > protocol::max_file_read) return fail("invalid file read size");
    if (index >= sources.size() || index >= manifest.entries.size()) return fail("no such file");
    const Source &source = sources[index];
    if (manifest.entries[index].dir || offset > source.size) return fail("invalid file read");

    auto opened = open_unchanged(source);
    if (!opened) return fail(opened.error());
    const int fd = *opened;
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, source.size - offset)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : 0;
            ::close(fd);
            return fail(error != 0 ? system_error_text(error) : std::string("unexpected end of file"));
        }
        done += static_cast<std::size_t>(n);
    }
    auto after = check_unchanged(fd, source);
    ::close(fd);
    if (!after) return fail(after.error());
    return bytes;
}

}  // namespace files
