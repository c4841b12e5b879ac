#include "files/writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "files/files.h"
#include "files/names.h"
#include "reason_texts.h"
#include "text.h"

namespace files {

namespace {

std::string hex(std::uint64_t n) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(n));
    return buffer;
}

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Moves the finished temporary file to `name` unless something already has that name.
// Answers 0, EEXIST when the name is taken, or another error.
int move_without_replacing(int folder, const std::string &from, const std::string &to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // File systems without the no-replace rename still refuse to link over a name.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
}

// Opens `root` (created when missing), then creates and enters the first `count` parts
// below it without following links. Answers the open folder.
Result<int> enter_folders(const std::filesystem::path &root, const std::vector<std::string> &parts,
                          std::size_t count) {
    // The download folder itself is the user's choice and may be reached through links.
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return fail(system_error_text(errno));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string &part = parts[i];
        if (::mkdirat(folder, part.c_str(), 0777) != 0 && errno != EEXIST) {
            int error = errno;
            close_fd(folder);
            return fail(system_error_text(error));
        }
        int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        close_fd(folder);
        if (next < 0) return fail(system_error_text(error));
        folder = next;
    }
    return folder;
}

}  // namespace

Result<std::vector<std::string>> relative_components(const std::string &relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto slash = relative.find('/', start);
        std::string part =
            relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
            return fail("unsafe file name");
        parts.push_back(std::move(part));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

Status create_folders(const std::filesystem::path &root, const std::string &relative) {
    auto parts = relative_components(relative);
    if (!parts) return fail(parts.error());
    auto folder = enter_folders(root, *parts, parts->size());
    if (!folder) return fail(folder.error());
    int fd = *folder;
    close_fd(fd);
    return {};
}

namespace {

// Removes the empty folders at and below `name` inside the open folder `parent`; true
// when `name` itself was removed.
bool remove_empty_below(int parent, const std::string &name, std::uint32_t depth) {
    if (depth > max_depth + 1) return false;
    int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    DIR *listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return false;
    }
    std::vector<std::string> children;
    while (dirent *e = ::readdir(listing)) {
        const std::string child = e->d_name;
        if (child != "." && child != ".." && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN))
            children.push_back(child);
    }
    for (const auto &child : children) remove_empty_below(::dirfd(listing), child, depth + 1);
    ::closedir(listing);
    // Fails, and leaves it, when anything is still inside.
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// The writer's hidden name: "." + name + "." + 1 to 16 lower-case hex digits + ".partial".
bool is_partial_name(std::string_view name) {
    constexpr std::string_view suffix = ".partial";
    if (name.size() < 1 + 1 + 1 + 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix))
        return false;
    name.remove_suffix(suffix.size());
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < 2) return false;
    const std::string_view digits = name.substr(dot + 1);
    if (digits.empty() || digits.size() > 16) return false;
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Removes the stale partial files inside the open folder `folder` and below it. A writer
// holds a lock on its partial file from creating it until it is renamed or removed, and
// creates it under a shared lock of its folder, which this holds exclusively: a partial
// found unlocked here belongs to no running writer.
void remove_stale_partials_in(int folder, std::uint32_t depth) {
    DIR *listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return;
    }
    const int fd = ::dirfd(listing);
    ::flock(fd, LOCK_EX);
    std::vector<std::string> partials, children;
    while (dirent *e = ::readdir(listing)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) {
            if (is_partial_name(name)) partials.push_back(name);
        }
        if (depth < max_depth && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN)) children.push_back(name);
    }
    for (const auto &name : partials) {
        int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) continue;
        struct stat st {};
        // Only when the lock can be had: a file system without locks keeps its partials.
        if (::fstat(file, &st) == 0 && S_ISREG(st.st_mode) && ::flock(file, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(fd, name.c_str(), 0);
        ::close(file);
    }
    ::flock(fd, LOCK_UN);
    for (const auto &name : children) {
        int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) remove_stale_partials_in(child, depth + 1);
    }
    ::closedir(listing);
}

}  // namespace

void remove_stale_partials(const std::filesystem::path &root) {
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) remove_stale_partials_in(folder, 0);
}

void remove_empty_folders(const std::filesystem::path &root) {
    int parent = ::open(root.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    remove_empty_below(parent, root.filename().string(), 0);
    ::close(parent);
}

Result<FileWriter> FileWriter::create(const std::filesystem::path &root, const std::string &relative,
                                      std::uint64_t announced_size, std::uint64_t nonce) {
    auto parts = relative_components(relative);
    if (!parts) return fail(parts.error());

    auto folder = enter_folders(root, *parts, parts->size() - 1);
    if (!folder) return fail(folder.error());
    FileWriter writer;
    writer.folder_ = *folder;

    writer.final_name_ = parts->back();
    writer.temporary_name_ = "." + writer.final_name_ + "." + hex(nonce) + ".partial";
    writer.final_path_ = root / relative;
    writer.temporary_path_ = writer.final_path_.parent_path() / writer.temporary_name_;
    writer.announced_size_ = announced_size;
    // The locks tell a start's clean-up (remove_stale_partials) that this file is in use.
    ::flock(writer.folder_, LOCK_SH);
    writer.file_ = ::openat(writer.folder_, writer.temporary_name_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int error = errno;
    if (writer.file_ >= 0) ::flock(writer.file_, LOCK_EX | LOCK_NB);
    ::flock(writer.folder_, LOCK_UN);
    if (writer.file_ < 0) return fail(system_error_text(error));
    return writer;
}

FileWriter::FileWriter(FileWriter &&other) noexcept { *this = std::move(other); }

FileWriter &FileWriter::operator=(FileWriter &&other) noexcept {
    if (this != &other) {
        discard();
        final_path_ = std::move(other.final_path_);
        temporary_path_ = std::move(other.temporary_path_);
        final_name_ = std::move(other.final_name_);
        temporary_name_ = std::move(other.temporary_name_);
        announced_size_ = other.announced_size_;
        written_ = other.written_;
        folder_ = std::exchange(other.folder_, -1);
        file_ = std::exchange(other.file_, -1);
    }
    return *this;
}

FileWriter::~FileWriter() { discard(); }

void FileWriter::discard() {
    if (file_ >= 0) {
        close_fd(file_);
        ::unlinkat(folder_, temporary_name_.c_str(), 0);
    }
    close_fd(folder_);
}

void FileWriter::release() {
    ::unlinkat(folder_, temporary_name_.c_str(), 0);
    close_fd(folder_);
}

Status FileWriter::write(const std::uint8_t *data, std::size_t length) {
    if (file_ < 0) return fail("file already finished");
    if (length > announced_size_ - written_) return fail(reason::text::file_larger_than_announced);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(file_, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += length;
    return {};
}

Result<std::filesystem::path> FileWriter::finish() {
    if (file_ < 0) return fail("file already finished");
    int file = std::exchange(file_, -1);

    if (written_ != announced_size_) {
        close_fd(file);
        release();
        return fail("file shorter than announced");
    }
    if (::fsync(file) != 0) {
        int error = errno;
        close_fd(file);
        release();
        return fail(system_error_text(error));
    }

    std::string name = final_name_;
    std::string base = text::is_valid_utf8(final_name_) ? final_name_ : std::string("file");
    // A name may be taken between choosing and renaming; then the next free one is tried.
    for (int attempt = 0;; ++attempt) {
        int error = move_without_replacing(folder_, temporary_name_, name);
        if (error == 0) break;
        if (error != EEXIST || attempt >= 1000) {
            close_fd(file);
            release();
            return fail(system_error_text(error));
        }
        name = unique_child_at(folder_, base);
    }
    // Closed, and its lock released, only once it no longer has the partial name.
    close_fd(file);
    close_fd(folder_);
    final_path_ = final_path_.parent_path() / name;
    return final_path_;
}

}  // namespace files
