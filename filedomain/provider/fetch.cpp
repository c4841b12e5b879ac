#include "fetch.h"

#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "errors.h"

namespace fileprovider {

std::string FetchError::description() const {
    switch (kind) {
    case none: return "no error";
    case posix:
    case local: return std::strerror(code);
    case failure: return code == 1 ? "the file is not available" : "the transfer was interrupted";
    case cancelled: return "cancelled";
    }
    return "unknown";
}

int reported(const FetchError &error) {
    switch (error.kind) {
    case FetchError::failure:
        return error.code == static_cast<int>(clips::FetchFailure::unavailable) ? no_such_item
                                                                                : server_unreachable;
    case FetchError::cancelled: return user_cancelled;
    case FetchError::posix: return server_unreachable;
    case FetchError::local: return error.code;
    case FetchError::none: return 0;
    }
    return server_unreachable;
}

namespace {
std::string &secret() {
    static std::string value;
    return value;
}

FetchError interrupted() { return {FetchError::failure, static_cast<int>(clips::FetchFailure::interrupted)}; }
}  // namespace

void Fetch::use_secret(std::string value) { secret() = std::move(value); }

std::string Fetch::shown_secret() { return secret().empty() ? std::string() : clips::secret_line(secret()); }

FetchError Fetch::stream_failure() {
    std::lock_guard l(lock_);
    return cancelled_ ? FetchError{FetchError::cancelled, 0} : interrupted();
}

FetchError Fetch::run(const Sink &sink) {
    clips::SocketStream stream;
    if (int e = clips::SocketStream::connect(socket_, stream)) return {FetchError::posix, e};
    // The descriptor is closed here only, whatever ends the run.
    std::unique_ptr<int, void (*)(int *)> closer(&stream.fd, [](int *fd) { ::close(*fd); });
    {
        std::lock_guard l(lock_);
        stream_ = stream.fd;
        if (cancelled_) return {FetchError::cancelled, 0};
    }
    struct Forget {
        Fetch *f;
        ~Forget() {
            std::lock_guard l(f->lock_);
            f->stream_ = -1;
        }
    } forget{this};
    stream.set_timeouts(fetch_timeout_seconds);
    if (int e = stream.write(shown_secret() + request_.line())) return {FetchError::posix, e};

    std::unique_ptr<unsigned char[]> buffer(new unsigned char[clips::frame_limit]);
    std::uint64_t total = 0;
    for (;;) {
        unsigned char head[4];
        if (stream.read_exact(head, 4)) return stream_failure();
        std::uint32_t n = clips::get_length(head);
        if (n == clips::failure_length) {
            unsigned char status = 0;
            if (stream.read_exact(&status, 1)) return interrupted();
            if (clips::fetch_failure(status) == clips::FetchFailure::unavailable)
                return {FetchError::failure, status};
            return interrupted();
        }
        if (n == 0) return total == size_ ? FetchError{} : interrupted();
        if (n > clips::frame_limit || total + n > size_) return interrupted();
        if (stream.read_exact(buffer.get(), n)) return stream_failure();
        if (int e = sink(total, buffer.get(), n)) return {FetchError::local, e};
        total += n;
        std::lock_guard l(lock_);
        completed_ = total;
    }
}

void Fetch::cancel() {
    std::lock_guard l(lock_);
    if (size_ > 0 && completed_ == size_) return;
    cancelled_ = true;
    if (stream_ >= 0) ::shutdown(stream_, SHUT_RDWR);
}

}  // namespace fileprovider
