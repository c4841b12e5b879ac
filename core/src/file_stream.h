// The host's lease on a peer's offered files, served through the core's command channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "command.h"
#include "result.h"

class CoreThread;

namespace file_stream {

// Lease ids and read ids for the whole process, from 1.
std::uint64_t next_id();

}  // namespace file_stream

class RemoteFileLease {
public:
    static Result<RemoteFileLease> open(CoreThread &core, std::string peer_id, std::uint32_t transfer);
    Result<Bytes> read(std::uint32_t entry, std::uint64_t offset, std::size_t capacity) const;
    // Ends the lease with a reason; the release that follows sends "released", which the core ignores.
    void close(std::string reason) const;
    std::uint64_t id() const { return lease_id_; }

    RemoteFileLease(RemoteFileLease &&other) noexcept
        : lease_id_(std::exchange(other.lease_id_, 0)),
          sender_(std::move(other.sender_)) {}
    RemoteFileLease &operator=(RemoteFileLease &&) = delete;
    ~RemoteFileLease();

private:
    RemoteFileLease(std::uint64_t lease_id, CommandSender sender)
        : lease_id_(lease_id),
          sender_(std::move(sender)) {}
    std::uint64_t lease_id_ = 0;
    CommandSender sender_;
};
