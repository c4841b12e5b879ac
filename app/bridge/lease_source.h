// Opens remote-file leases on the running core for background threads (the file
// server's clients, local copies), and lets the main thread take the core away: once
// revoked, no new lease opens and no open is still inside the core.
#pragma once

#include "bridge/core_api.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace bridge {

// One open file set of a peer, shared by every thread that reads through it. Closed
// once: by close() with a reason, or with none when the last reference goes.
class Lease {
public:
    Lease(const CoreApi &api, QxFileLease *lease) : api_(api), lease_(lease) {}
    ~Lease();
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    // Bytes of `entry` from `offset` placed at the start of `buffer` (at most `capacity`;
    // 0 is passed on). None once closed, without a buffer, or when the core fails (the
    // peer's read failed, 15 s passed, the streams were revoked). Blocks up to 15 s.
    // Reads run side by side; a close waits for the reads in progress, so a handle is
    // never freed under one.
    std::optional<std::size_t> read(std::uint32_t entry, std::uint64_t offset, void *buffer,
                                    std::size_t capacity);
    // Later calls do nothing.
    void close(const std::string &reason);

private:
    void close_handle(const char *reason);

    const CoreApi &api_;
    std::shared_mutex mutex_;
    QxFileLease *lease_;
};

class LeaseSource {
public:
    LeaseSource(const CoreApi &api, QxCore *handle) : api_(api), handle_(handle) {}

    // Any thread; blocks up to 15 s. None once revoked or when the core refuses.
    std::shared_ptr<Lease> open(const std::string &peer_id, std::uint32_t transfer);

    // Main thread: takes the core away, revokes its file streams and waits until
    // no open is in progress. A second call returns at once.
    void revoke();

private:
    const CoreApi &api_;
    std::mutex mutex_;
    std::condition_variable idle_;
    QxCore *handle_;
    int opening_ = 0;
};

}  // namespace bridge
