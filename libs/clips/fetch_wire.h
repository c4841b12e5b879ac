// The protocol on files.sock: one connection carries the program's secret (clips/secret.h)
// on a line of its own, then one request line (JSON, line feed) and one answer of
// length-prefixed frames, or one report line and no answer. Blocking calls; errors are
// errno values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/un.h>

namespace clips {

inline constexpr std::size_t frame_limit = 262144;
inline constexpr std::uint32_t failure_length = 0xFFFFFFFF;
inline constexpr std::size_t max_socket_path = 103;

// The line before the request; a server reads at most secret_line_limit bytes of it.
inline constexpr std::size_t secret_line_limit = 128;
std::string secret_line(std::string_view secret);

enum class FetchFailure : std::uint8_t { unavailable = 1, interrupted = 2 };
std::optional<FetchFailure> fetch_failure(std::uint8_t raw);

// One request. offset and length, when present, ask for that byte range of the entry
// only; the answer then carries exactly those bytes (clamped to the entry's size).
struct FetchRequest {
    std::string clip;
    std::int64_t entry = 0;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> length;
    bool operator==(const FetchRequest &) const = default;

    std::string line() const;  // JSON and a line feed
    static std::optional<FetchRequest> decode(std::string_view text);
};

// A report from the provider: a file of a clip could not be cached for want of space.
// It holds no top-level "clip" or "entry", so a program that knows only requests drops
// it unanswered; a provider that knows no reports never sends one.
struct SpaceReport {
    std::string clip;
    std::int64_t entry = 0;
    std::uint64_t needed = 0;     // the file's size: caching it whole takes that much
    std::uint64_t available = 0;  // free in the cache's folder once the file's bytes are given back
    bool operator==(const SpaceReport &) const = default;

    std::string line() const;  // JSON and a line feed
    static std::optional<SpaceReport> decode(std::string_view text);
};

// Posix error numbers become themselves; anything we do not know as one becomes EIO.
int posix_error(int code);

struct SocketStream {
    int fd = -1;

    static int unix_address(const std::string &path, sockaddr_un &out);
    // Connects a new stream socket; on failure nothing stays open.
    static int connect(const std::string &path, SocketStream &out);
    int write(const void *data, std::size_t size) const;
    int write(std::string_view bytes) const { return write(bytes.data(), bytes.size()); }
    int read_line(std::size_t limit, std::string &out) const;
    // Exactly size bytes: EINTR repeated, end of stream = ECONNRESET.
    int read_exact(void *data, std::size_t size) const;
    void set_timeouts(int seconds) const;
};

void put_length(unsigned char *out, std::uint32_t n);
std::uint32_t get_length(const unsigned char *in);

}  // namespace clips
