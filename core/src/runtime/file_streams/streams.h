// Remote-file streams: leases that peers hold on this device's offered files (owner
// side) and leases this device's application holds on peers' offers (reader side).
// Owned by the main loop; only a lease's offer, its cancel flag and read permits leave it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "files/files.h"
#include "protocol/protocol.h"
#include "runtime/clock.h"

namespace file_streams {

inline constexpr std::size_t max_leases = 16;
inline constexpr std::size_t max_reads = 16;
inline constexpr std::chrono::seconds lease_idle{900};
inline constexpr std::chrono::seconds answer_wait{15};

// Per file, the end of the range delivered contiguously from its start, after `length`
// bytes at `offset`; ranges that start beyond the mark never count.
inline void advance_mark(std::uint64_t &mark, std::uint64_t offset, std::uint64_t length) {
    if (offset <= mark) mark = std::max(mark, offset + length);
}

inline std::uint64_t total_of(const std::vector<std::uint64_t> &marks) {
    std::uint64_t total = 0;
    for (auto mark : marks) total += mark;
    return total;
}

// Bounds the owner-side reads in flight over all peers; a permit returns itself.
class ReadPermits {
public:
    explicit ReadPermits(int count) : free_(std::make_shared<std::atomic<int>>(count)) {}

    class Permit {
    public:
        explicit Permit(std::shared_ptr<std::atomic<int>> free) : free_(std::move(free)) {}
        Permit(Permit &&other) noexcept : free_(std::move(other.free_)) {}
        Permit(const Permit &) = delete;
        ~Permit() {
            if (free_) free_->fetch_add(1);
        }

    private:
        std::shared_ptr<std::atomic<int>> free_;
    };

    // A permit when one is free, without waiting.
    std::unique_ptr<Permit> try_take() const {
        int n = free_->load();
        while (n > 0)
            if (free_->compare_exchange_weak(n, n - 1)) return std::make_unique<Permit>(free_);
        return nullptr;
    }
    int available() const { return free_->load(); }

private:
    std::shared_ptr<std::atomic<int>> free_;
};

struct SourceLease {
    std::string peer_id;
    std::vector<std::uint64_t> sent;
    runtime::Instant last_activity;
    runtime::Instant last_progress;
    std::shared_ptr<const files::Offer> offer;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::uint32_t job = 0;
};

struct ClientLease {
    std::optional<chan::Reply<Status>> open_reply;
    std::vector<std::uint64_t> received;
    std::string peer_id;
    runtime::Instant last_activity;
    runtime::Instant last_progress;
    std::shared_ptr<const files::Manifest> manifest;
    std::uint64_t session = 0;
    std::uint32_t job = 0;
};

struct PendingRead {
    chan::Reply<Result<Bytes>> reply;
    runtime::Instant started;
    std::uint64_t lease = 0;
    std::uint32_t entry = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct StreamState {
    std::map<std::uint64_t, std::shared_ptr<const files::Manifest>> offers;
    std::map<std::pair<std::uint64_t, std::uint64_t>, SourceLease> sources;
    std::map<std::uint64_t, ClientLease> clients;
    std::map<std::uint64_t, PendingRead> reads;
    ReadPermits read_permits{static_cast<int>(max_reads)};
};

}  // namespace file_streams
