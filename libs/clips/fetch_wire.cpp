#include "fetch_wire.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

#include <nlohmann/json.hpp>

namespace clips {

std::string secret_line(std::string_view secret) { return std::string(secret) + "\n"; }

std::optional<FetchFailure> fetch_failure(std::uint8_t raw) {
    if (raw == 1) return FetchFailure::unavailable;
    if (raw == 2) return FetchFailure::interrupted;
    return std::nullopt;
}

std::string FetchRequest::line() const {
    nlohmann::json j = {{"clip", clip}, {"entry", entry}};
    if (offset) j["offset"] = *offset;
    if (length) j["length"] = *length;
    return j.dump() + "\n";
}

namespace {
std::optional<std::uint64_t> unsigned_member(const nlohmann::json &j, const char *key, bool &bad) {
    auto v = j.find(key);
    if (v == j.end()) return std::nullopt;
    if (!v->is_number_integer() || (!v->is_number_unsigned() && v->get<std::int64_t>() < 0)) {
        bad = true;
        return std::nullopt;
    }
    return v->get<std::uint64_t>();
}

// The object's "clip" text and "entry" number, or none.
std::optional<std::pair<std::string, std::int64_t>> clip_and_entry(const nlohmann::json &j) {
    auto clip = j.find("clip");
    auto entry = j.find("entry");
    if (clip == j.end() || entry == j.end() || !clip->is_string() || !entry->is_number_integer())
        return std::nullopt;
    if (entry->is_number_unsigned() && entry->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    return std::pair{clip->get<std::string>(), entry->get<std::int64_t>()};
}
}  // namespace

std::optional<FetchRequest> FetchRequest::decode(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto named = clip_and_entry(j);
    if (!named) return std::nullopt;
    FetchRequest r{std::move(named->first), named->second, std::nullopt, std::nullopt};
    bool bad = false;
    r.offset = unsigned_member(j, "offset", bad);
    r.length = unsigned_member(j, "length", bad);
    if (bad) return std::nullopt;
    return r;
}

std::string SpaceReport::line() const {
    nlohmann::json j = {
        {"no_space", {{"clip", clip}, {"entry", entry}, {"needed", needed}, {"available", available}}}};
    return j.dump() + "\n";
}

std::optional<SpaceReport> SpaceReport::decode(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto body = j.find("no_space");
    if (body == j.end() || !body->is_object()) return std::nullopt;
    auto named = clip_and_entry(*body);
    if (!named) return std::nullopt;
    bool bad = false;
    auto needed = unsigned_member(*body, "needed", bad);
    auto available = unsigned_member(*body, "available", bad);
    if (bad || !needed || !available) return std::nullopt;
    return SpaceReport{std::move(named->first), named->second, *needed, *available};
}

int posix_error(int code) {
    // Linux numbers every known POSIX error below 134; anything else is not one.
    return (code > 0 && code < 134) ? code : EIO;
}

int SocketStream::unix_address(const std::string &path, sockaddr_un &out) {
    std::memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    if (path.size() > max_socket_path) return ENAMETOOLONG;
    std::memcpy(out.sun_path, path.data(), path.size());
    out.sun_path[path.size()] = 0;
    return 0;
}

int SocketStream::connect(const std::string &path, SocketStream &out) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return posix_error(errno);
    sockaddr_un address;
    if (int e = unix_address(path, address)) {
        ::close(fd);
        return e;
    }
    int r;
    do r = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        int e = posix_error(errno);
        ::close(fd);
        return e;
    }
    out.fd = fd;
    return 0;
}

int SocketStream::write(const void *data, std::size_t size) const {
    auto p = static_cast<const char *>(data);
    while (size > 0) {
        // MSG_NOSIGNAL: a closed connection fails with EPIPE instead of raising SIGPIPE.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return posix_error(errno);
        if (n == 0) return EPIPE;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int SocketStream::read_line(std::size_t limit, std::string &out) const {
    out.clear();
    for (;;) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return posix_error(errno);
        if (n == 0) return ECONNRESET;
        if (c == '\n') return 0;
        if (out.size() >= limit) return EMSGSIZE;
        out.push_back(c);
    }
}

int SocketStream::read_exact(void *data, std::size_t size) const {
    auto p = static_cast<char *>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return posix_error(errno);
        if (n == 0) return ECONNRESET;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

void SocketStream::set_timeouts(int seconds) const {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void put_length(unsigned char *out, std::uint32_t n) {
    out[0] = static_cast<unsigned char>(n >> 24);
    out[1] = static_cast<unsigned char>(n >> 16);
    out[2] = static_cast<unsigned char>(n >> 8);
    out[3] = static_cast<unsigned char>(n);
}

std::uint32_t get_length(const unsigned char *in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

}  // namespace clips
