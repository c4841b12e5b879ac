#include "tls_copy_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tls_copy_tls.h"

namespace fs = std::filesystem;

namespace tls_copy {
namespace {

Error os_fail(const std::string &what) { return fail(what + ": " + std::strerror(errno)); }

template <class T>
void put_le(unsigned char *out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <class T>
T get_le(const unsigned char *in) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= T(in[i]) << (8 * i);
    return v;
}

// Gathers headers and file bytes into full 64 KiB buffers, so that small files share
// records instead of costing one each.
class FrameWriter {
public:
    explicit FrameWriter(gnutls_session_t s) : session_(s), buffer_(buffer_size) {}

    Status put(const void *data, std::size_t length) {
        auto *p = static_cast<const unsigned char *>(data);
        while (length > 0) {
            if (used_ == buffer_.size())
                if (auto st = flush(); !st) return st;
            const std::size_t n = std::min(length, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, p, n);
            used_ += n;
            p += n;
            length -= n;
        }
        return {};
    }

    // Reads the file straight into the buffer's free space.
    Status put_file(int fd, std::uint64_t size, const std::string &name) {
        while (size > 0) {
            if (used_ == buffer_.size())
                if (auto st = flush(); !st) return st;
            const auto want = std::size_t(std::min<std::uint64_t>(size, buffer_.size() - used_));
            const ssize_t n = ::read(fd, buffer_.data() + used_, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return os_fail("read " + name);
            if (n == 0) return fail("read " + name + ": shorter than listed");
            used_ += std::size_t(n);
            size -= std::uint64_t(n);
        }
        return {};
    }

    Status flush() {
        auto st = send_all(session_, buffer_.data(), used_);
        used_ = 0;
        return st;
    }

private:
    gnutls_session_t session_;
    std::vector<unsigned char> buffer_;
    std::size_t used_ = 0;
};

Status put_header(FrameWriter &out, const std::string &relative, std::uint64_t size) {
    unsigned char length[4], size_le[8];
    put_le(length, std::uint32_t(relative.size()));
    put_le(size_le, size);
    if (auto st = out.put(length, sizeof length); !st) return st;
    if (auto st = out.put(relative.data(), relative.size()); !st) return st;
    return out.put(size_le, sizeof size_le);
}

// The sender is trusted, but a path still must not leave the destination.
bool is_safe(const std::string &relative) {
    if (relative.empty() || relative.front() == '/') return false;
    for (const auto &part : fs::path(relative))
        if (part == ".." || part == "." || part.empty()) return false;
    return true;
}

Status write_all(int fd, const unsigned char *p, std::size_t length, const std::string &name) {
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_fail("write " + name);
        p += n;
        length -= std::size_t(n);
    }
    return {};
}

}  // namespace

Result<std::vector<SourceFile>> list_sources(const fs::path &source) {
    std::error_code ec;
    const fs::path root = fs::absolute(source, ec).lexically_normal();
    const fs::path base = (root.has_filename() ? root : root.parent_path()).parent_path();
    std::vector<SourceFile> files;
    auto add = [&](const fs::path &p) {
        const auto size = fs::file_size(p, ec);
        if (!ec) files.push_back({p, p.lexically_relative(base).generic_string(), size});
    };
    const auto status = fs::symlink_status(root, ec);
    if (ec) return fail("source " + source.string() + ": " + ec.message());
    if (fs::is_regular_file(status)) {
        add(root);
    } else if (fs::is_directory(status)) {
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) add(it->path());
    } else {
        return fail("source " + source.string() + ": neither a file nor a folder");
    }
    if (ec) return fail("source " + source.string() + ": " + ec.message());
    return files;
}

Result<Totals> send_files(gnutls_session_t session, const std::vector<SourceFile> &files) {
    FrameWriter out(session);
    Totals totals;
    for (const auto &f : files) {
        const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return os_fail("open " + f.relative);
        auto st = put_header(out, f.relative, f.size);
        if (st) st = out.put_file(fd, f.size, f.relative);
        ::close(fd);
        if (!st) return fail(st.error());
        totals.bytes += f.size;
        ++totals.files;
    }
    const unsigned char end[4] = {};
    if (auto st = out.put(end, sizeof end); !st) return fail(st.error());
    if (auto st = out.flush(); !st) return fail(st.error());
    return totals;
}

Result<Totals> receive_files(gnutls_session_t session, const fs::path &destination, bool sync) {
    std::vector<unsigned char> buffer(buffer_size);
    Totals totals;
    fs::path made;  // the last folder created, to skip creating it again for its neighbours
    while (true) {
        unsigned char length_le[4];
        if (auto st = receive_exact(session, length_le, sizeof length_le); !st) return fail(st.error());
        const auto length = get_le<std::uint32_t>(length_le);
        if (length == 0) return totals;
        if (length > 4096) return fail("path too long");
        std::string relative(length, '\0');
        unsigned char size_le[8];
        if (auto st = receive_exact(session, relative.data(), length); !st) return fail(st.error());
        if (auto st = receive_exact(session, size_le, sizeof size_le); !st) return fail(st.error());
        if (!is_safe(relative)) return fail("unsafe path " + relative);
        auto size = get_le<std::uint64_t>(size_le);

        const fs::path target = destination / relative;
        if (target.parent_path() != made) {
            std::error_code ec;
            fs::create_directories(target.parent_path(), ec);
            if (ec) return fail("folder for " + relative + ": " + ec.message());
            made = target.parent_path();
        }
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return os_fail("create " + relative);
        Status st;
        totals.bytes += size;
        while (st && size > 0) {
            const auto n = std::size_t(std::min<std::uint64_t>(size, buffer.size()));
            st = receive_exact(session, buffer.data(), n);
            if (st) st = write_all(fd, buffer.data(), n, relative);
            size -= n;
        }
        if (st && sync && ::fsync(fd) != 0) st = os_fail("fsync " + relative);
        if (::close(fd) != 0 && st) st = os_fail("close " + relative);
        if (!st) return fail(st.error());
        ++totals.files;
    }
}

}  // namespace tls_copy
