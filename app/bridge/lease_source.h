// Opens remote-file leases on the running core for the file server's threads,
// and lets the main thread take the core away: once revoked, no new lease opens
// and no open is still inside the core.
#pragma once

#include "bridge/core_api.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bridge {

// One open lease; closed when it goes, unless closed before.
class FileLease {
public:
    FileLease(const CoreApi &api, QxFileLease *lease) : api_(api), lease_(lease) {}
    ~FileLease() { close(std::nullopt); }
    FileLease(const FileLease &) = delete;
    FileLease &operator=(const FileLease &) = delete;

    // Bytes read into `buffer`; 0 at the end, on failure or once closed. Blocks up to 15 s.
    std::size_t read(std::uint32_t entry, std::uint64_t offset, void *buffer, std::size_t capacity);
    void close(const std::optional<std::string> &reason);

private:
    const CoreApi &api_;
    std::mutex mutex_;
    QxFileLease *lease_;
};

class LeaseSource {
public:
    LeaseSource(const CoreApi &api, QxCore *handle) : api_(api), handle_(handle) {}

    // Any thread; blocks up to 15 s. None once revoked or when the core refuses.
    std::unique_ptr<FileLease> open(const std::string &peer_id, std::uint32_t transfer);

    // Main thread: takes the core away, revokes its file streams and waits until
    // no open is in progress.
    void revoke();

private:
    const CoreApi &api_;
    std::mutex mutex_;
    std::condition_variable idle_;
    QxCore *handle_;
    int opening_ = 0;
};

} // namespace bridge
