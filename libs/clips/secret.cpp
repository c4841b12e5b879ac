#include "secret.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "write_all.h"

namespace clips {

namespace {
constexpr int first_high = 10;

bool hex_digits(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
}  // namespace

std::string new_secret() {
    unsigned char bytes[secret_size / 2];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

int high_descriptor(int fd) {
    if (fd < 0) return -1;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, first_high);
    ::close(fd);
    return high;
}

int secret_pipe(const std::string &secret) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    // Far below a pipe's capacity: written whole before anyone reads.
    const bool written = write_all(ends[1], secret.data(), secret.size()) == 0;
    ::close(ends[1]);
    if (!written) {
        ::close(ends[0]);
        return -1;
    }
    return high_descriptor(ends[0]);
}

std::string take_secret() {
    struct stat st {};
    if (::fstat(secret_descriptor, &st) != 0 || !S_ISFIFO(st.st_mode)) return {};
    // The whole secret is in the pipe before its reader starts: a read that would wait
    // means the descriptor is not a secret's.
    const int flags = ::fcntl(secret_descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(secret_descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return {};
    std::string text;
    char buffer[secret_size + 1];
    for (;;) {
        const ssize_t n = ::read(secret_descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > secret_size) break;
    }
    if (text.size() != secret_size || !hex_digits(text)) {
        (void)::fcntl(secret_descriptor, F_SETFL, flags);
        return {};
    }
    ::close(secret_descriptor);
    return text;
}

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

}  // namespace clips
