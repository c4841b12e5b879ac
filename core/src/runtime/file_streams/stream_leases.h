// Remote-file streams: leases that peers hold on this device's offered files (owner
// side) and leases this device's application holds on peers' offers (reader side).
// Owned by the main loop; only a lease's offer, its cancel flag and read permits leave it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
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

// The bytes of one file read so far. Reads are answered in any order (a reader keeps
// several in flight), so each one counts, whatever came before it; a range read twice
// counts once. Past `max_ranges` separate ranges a new separate one is not counted: a
// reader seeking all over a file sees its progress fall behind rather than this grow.
class Coverage {
public:
    static constexpr std::size_t max_ranges = 1024;

    void add(std::uint64_t offset, std::uint64_t length) {
        if (length == 0) return;
        std::uint64_t start = offset;
        std::uint64_t end = offset + std::min(length, std::numeric_limits<std::uint64_t>::max() - offset);
        auto it = ranges_.upper_bound(start);
        if (it != ranges_.begin() && std::prev(it)->second >= start) --it;
        if ((it == ranges_.end() || it->first > end) && ranges_.size() >= max_ranges) return;
        while (it != ranges_.end() && it->first <= end) {
            start = std::min(start, it->first);
            end = std::max(end, it->second);
            bytes_ -= it->second - it->first;
            it = ranges_.erase(it);
        }
        ranges_.emplace(start, end);
        bytes_ += end - start;
    }
    std::uint64_t bytes() const { return bytes_; }

private:
    std::map<std::uint64_t, std::uint64_t> ranges_;  // start -> end; apart, never touching
    std::uint64_t bytes_ = 0;
};

inline std::uint64_t total_of(const std::vector<Coverage> &files) {
    std::uint64_t total = 0;
    for (const auto &file : files) total += file.bytes();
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
    std::vector<Coverage> sent;
    runtime::Instant last_activity;
    runtime::Instant last_progress;
    std::shared_ptr<const files::Offer> offer;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::uint32_t job = 0;
};

struct ClientLease {
    std::optional<chan::Reply<Status>> open_reply;
    std::vector<Coverage> received;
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

}  // namespace file_streams
