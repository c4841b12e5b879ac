// The identity file: read it, or create and save a new identity safely.
#include "secure/secure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace secure {
namespace {

struct ReadOutcome {
    std::string text;
    int error = 0;      // errno of the failure, 0 when read
    std::string cause;  // the failure in words when it has no errno of its own
};

// Reads the identity file when it is a regular file that only its owner can read. A FIFO or
// device in its place is refused at once instead of blocking the start; a link is not
// followed. A key that others may read is made private, or refused when that fails.
ReadOutcome read_file(const std::filesystem::path &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) return {{}, ELOOP, "a symbolic link, which is not followed"};
        return {{}, errno, {}};
    }
    ReadOutcome out;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        out.error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        out.error = EINVAL;
        out.cause = "not a regular file";
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
        out.error = errno;
        out.cause =
            "other users may read it and its mode cannot be made private: " + system_error_text(errno);
    }
    if (out.error != 0) {
        ::close(fd);
        return out;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.error = errno;
            break;
        }
        if (n == 0) break;
        out.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Creates every missing folder of `dir`, private to the user; folders that
// exist already are left as they are.
int make_folders(const std::filesystem::path &dir) {
    std::filesystem::path partial;
    for (const auto &part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

// Writes `text` to a fresh 0600 temporary file beside `path`, flushes it to
// disk and moves it over `path`. The temporary is removed on every failure.
int write_private(const std::filesystem::path &path, std::string_view text) {
    std::filesystem::path temporary = path;
    temporary.replace_extension("tmp");
    // A leftover from an interrupted save (or anything planted there) goes
    // first; O_EXCL then guarantees the file we fill is one we created.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return errno;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;

    int error = 0;
    if (::fchmod(fd, 0600) != 0) error = errno;
    std::size_t done = 0;
    while (error == 0 && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // Make the rename itself durable.
    std::filesystem::path dir = path.parent_path();
    int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return 0;
}

}  // namespace

Result<LoadedIdentity> Identity::load_or_create(const std::optional<std::filesystem::path> &path,
                                                std::string_view device_id) {
    if (!path) {
        auto made = generate(device_id);
        if (!made) return fail(made.error());
        return LoadedIdentity{std::move(made->identity), true};
    }
    const std::string shown = path->string();

    ReadOutcome read = read_file(*path);
    if (read.error == 0) {
        auto identity = from_pem(read.text);
        if (!identity)
            return fail("identity file " + shown + " is unreadable (" + identity.error() +
                        "); remove it to create a new identity");
        return LoadedIdentity{std::move(*identity), false};
    }
    if (read.error != ENOENT)
        return fail("cannot read identity file " + shown + " (" +
                    (read.cause.empty() ? system_error_text(read.error) : read.cause) +
                    "); it is kept, not replaced");

    auto made = generate(device_id);
    if (!made) return fail(made.error());
    if (std::filesystem::path dir = path->parent_path(); !dir.empty()) {
        if (int error = make_folders(dir); error != 0)
            return fail("cannot save identity to " + shown + ": " + system_error_text(error));
    }
    if (int error = write_private(*path, made->pem); error != 0)
        return fail("cannot save identity to " + shown + ": " + system_error_text(error));
    return LoadedIdentity{std::move(made->identity), true};
}

}  // namespace secure
