#include "files/file_server.h"

#include "clips/files_group.h"
#include "clips/secret.h"
#include "files/file_server_read_ahead.h"
#include "files/log.h"
#include "files/peer_check.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace files {

namespace {
constexpr int backlog = 16;
constexpr int client_timeout_seconds = 30;
constexpr std::size_t request_limit = 4096;

void write_failure(const clips::SocketStream &stream, clips::FetchFailure failure) {
    const unsigned char frame[5] = {0xFF, 0xFF, 0xFF, 0xFF, static_cast<unsigned char>(failure)};
    (void)stream.write(frame, sizeof frame);
}

// Only a socket is ever removed from the socket's path; anything else stays.
bool remove_socket(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISSOCK(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string folder_of(const std::string &path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}
}  // namespace

// One served clip and its shared lease.
struct FileServer::Served {
    explicit Served(clips::Clip c) : clip(std::move(c)) {}

    // The clip's lease for one more reader: opened by the first, reused by the rest.
    // The open runs under the lock, so readers of one clip wait for one open.
    std::shared_ptr<bridge::Lease> acquire(bridge::LeaseSource &source) {
        std::lock_guard lock(mutex);
        if (retiring) return nullptr;
        if (!lease) lease = source.open(clip.peer, clip.transfer);
        if (!lease) return nullptr;
        ++readers;
        ++generation;
        return lease;
    }

    // Closes the lease when no reader is left and, for an idle close, nothing happened
    // since it was scheduled.
    void close_if_still(std::optional<long> at) {
        std::shared_ptr<bridge::Lease> taken;
        bool was_interrupted = false;
        {
            std::lock_guard lock(mutex);
            if (readers != 0 || (at && *at != generation)) return;
            taken = std::move(lease);
            lease.reset();
            was_interrupted = interrupted;
            interrupted = false;
        }
        if (taken) taken->close(was_interrupted ? "cancelled" : "delivered");
    }

    const clips::Clip clip;
    std::mutex mutex;
    std::shared_ptr<bridge::Lease> lease;
    int readers = 0;
    long generation = 0;
    bool interrupted = false;  // a reader since the last close did not deliver
    std::function<void()> retiring;
};

std::shared_ptr<FileServer> FileServer::create(std::string path, Options options) {
    return std::shared_ptr<FileServer>(new FileServer(std::move(path), std::move(options)));
}

FileServer::FileServer(std::string path, Options options)
    : path_(std::move(path)),
      options_(std::move(options)) {}

FileServer::~FileServer() { stop(); }

bool FileServer::start() {
    if (!clips::private_folder(folder_of(path_))) {
        qCWarning(files_log, "files socket %s: the folder is not private to this user", path_.c_str());
        return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qCWarning(files_log, "files socket: %d", errno);
        return false;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC);
    auto fail = [&](int error) {
        qCWarning(files_log, "files socket %s: %s", path_.c_str(), std::strerror(error));
        ::close(fd);
        if (wake >= 0) ::close(wake);
        return false;
    };
    if (wake < 0) return fail(errno);
    if (!remove_socket(path_)) return fail(EEXIST);
    sockaddr_un address;
    if (int e = clips::SocketStream::unix_address(path_, address)) return fail(e);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return fail(clips::posix_error(errno));
    if (::chmod(path_.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0) {
        int e = clips::posix_error(errno);
        remove_socket(path_);
        return fail(e);
    }
    std::lock_guard lock(mutex_);
    listener_ = fd;
    wake_ = wake;
    accept_thread_ = std::thread([this, fd, wake] {
        pthread_setname_np(pthread_self(), "Mavrole files");
        accept_loop(fd, wake);
    });
    return true;
}

void FileServer::stop() {
    int fd = -1, wake = -1;
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        fd = std::exchange(listener_, -1);
        wake = std::exchange(wake_, -1);
        thread = std::move(accept_thread_);
    }
    if (fd < 0) return;
    std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    ::close(fd);
    ::close(wake);
    remove_socket(path_);
}

void FileServer::accept_loop(int listener, int wake) {
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
            qCWarning(files_log, "files socket: accept: %s", std::strerror(errno));
            return;
        }
        auto self = weak_from_this().lock();
        if (!self) {
            ::close(fd);
            return;
        }
        if (clients_.fetch_add(1) >= options_.max_clients) {
            clients_.fetch_sub(1);
            qCWarning(files_log, "files socket: too many clients, one refused");
            ::close(fd);
            continue;
        }
        std::thread([self = std::move(self), fd] {
            self->answer(clips::SocketStream{fd});
            ::close(fd);
            self->clients_.fetch_sub(1);
        }).detach();
    }
}

void FileServer::set_source(std::shared_ptr<bridge::LeaseSource> source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

void FileServer::serve(const clips::Clip &clip) {
    std::lock_guard lock(mutex_);
    clips_[clip.id] = std::make_shared<Served>(clip);
}

void FileServer::retire(const std::string &id, std::function<void()> done) {
    std::shared_ptr<Served> served;
    {
        std::lock_guard lock(mutex_);
        auto it = clips_.find(id);
        if (it != clips_.end()) served = it->second;
    }
    if (!served) {
        done();
        return;
    }
    std::weak_ptr<FileServer> weak = weak_from_this();
    std::weak_ptr<Served> which = served;
    auto finish = [weak, which, id, done = std::move(done)] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            // A clip served again under the same id in the meantime stays.
            auto it = self->clips_.find(id);
            if (it != self->clips_.end() && it->second == which.lock()) self->clips_.erase(it);
        }
        done();
    };
    int readers = 0;
    {
        std::lock_guard lock(served->mutex);
        served->retiring = finish;
        readers = served->readers;
    }
    if (readers == 0) {
        served->close_if_still(std::nullopt);
        finish();
    }
}

void FileServer::answer(const clips::SocketStream &stream) {
    if (!peer_is_this_user(stream.fd)) {
        qCWarning(files_log, "files socket: refused a client of another user");
        return;
    }
    stream.set_timeouts(client_timeout_seconds);
    std::string line;
    if (stream.read_line(clips::secret_line_limit, line) != 0 || !clips::same_secret(line, options_.secret)) {
        qCWarning(files_log, "files socket: refused a client without the secret of this run's file provider");
        return;
    }
    if (stream.read_line(request_limit, line) != 0) return;
    auto request = clips::FetchRequest::decode(line);
    if (!request) {
        if (auto report = clips::SpaceReport::decode(line); report && options_.no_room)
            options_.no_room(*report);
        return;
    }

    std::shared_ptr<Served> served;
    std::shared_ptr<bridge::LeaseSource> source;
    {
        std::lock_guard lock(mutex_);
        auto it = clips_.find(request->clip);
        if (it != clips_.end()) served = it->second;
        source = source_;
    }
    static const std::vector<clips::ClipEntry> none;
    const auto &entries = served ? served->clip.entries : none;
    const bool valid = served && source && request->entry >= 0 &&
                       request->entry < static_cast<std::int64_t>(entries.size()) &&
                       !entries[static_cast<std::size_t>(request->entry)].dir;
    std::shared_ptr<bridge::Lease> lease = valid ? served->acquire(*source) : nullptr;
    if (!lease) {
        write_failure(stream, clips::FetchFailure::unavailable);
        return;
    }
    // The whole entry, or the range asked for, clamped to the entry's size.
    const std::uint64_t size = entries[static_cast<std::size_t>(request->entry)].size;
    const std::uint64_t from = std::min(request->offset.value_or(0), size);
    const std::uint64_t to = from + std::min(request->length.value_or(size), size - from);
    bool delivered = send(stream, *lease, static_cast<std::uint32_t>(request->entry), from, to);
    lease.reset();
    release(served, delivered);
}

bool FileServer::send(const clips::SocketStream &stream, bridge::Lease &lease, std::uint32_t entry,
                      std::uint64_t from, std::uint64_t to) {
    if (to - from > clips::frame_limit) {
        // Longer ranges are read a few pieces ahead of the socket.
        ReadAhead ahead(lease, entry, from, to, clips::frame_limit, read_slots_);
        for (std::uint64_t at = from; at < to;) {
            auto piece = ahead.next();
            if (!piece) {
                write_failure(stream, clips::FetchFailure::interrupted);
                return false;
            }
            clips::put_length(piece->frame, static_cast<std::uint32_t>(piece->size));
            if (stream.write(piece->frame, piece->size + 4) != 0) return false;
            at += piece->size;
        }
    } else if (from < to) {
        std::vector<unsigned char> buffer(4 + clips::frame_limit);
        for (std::uint64_t at = from; at < to;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(clips::frame_limit, to - at));
            read_slots_.acquire();
            auto n = lease.read(entry, at, buffer.data() + 4, want);
            read_slots_.release();
            if (!n || *n < 1) {
                write_failure(stream, clips::FetchFailure::interrupted);
                return false;
            }
            clips::put_length(buffer.data(), static_cast<std::uint32_t>(*n));
            if (stream.write(buffer.data(), *n + 4) != 0) return false;
            at += *n;
        }
    }
    const unsigned char end[4] = {0, 0, 0, 0};
    return stream.write(end, sizeof end) == 0;
}

void FileServer::release(const std::shared_ptr<Served> &served, bool delivered) {
    int before = 0;
    long generation = 0;
    std::function<void()> retiring;
    {
        std::lock_guard lock(served->mutex);
        before = served->readers--;
        generation = ++served->generation;
        if (!delivered) served->interrupted = true;
        retiring = served->retiring;
    }
    if (before != 1) return;
    if (retiring) {
        served->close_if_still(std::nullopt);
        retiring();
        return;
    }
    std::weak_ptr<Served> weak = served;
    idle_closes_.after(options_.idle_close, [weak, generation] {
        if (auto s = weak.lock()) s->close_if_still(generation);
    });
}

}  // namespace files
