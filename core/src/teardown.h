// Handlers kept outside Asio, released when their I/O context shuts down.
//
// A context being destroyed destroys the handlers still queued on it, uncalled, and with
// them what they hold. Objects that keep handlers of their own (a QUIC connection's reader
// and pending writes, a write loop's wakers in its queues) are often held by those very
// handlers, a cycle that ends only when one of the object's handlers runs. When the context
// stops first (the core stopping while a peer is connected, on a machine too busy to run
// the closes before the stop) the cycle would outlive the context, and with it the TLS
// session and the channels the loops send to. Such objects register a release here: the
// context calls each one when it shuts down, after its threads have stopped, and the
// release destroys the handlers its object keeps, uncalled, as Asio does with its own.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/execution_context.hpp>

namespace teardown {

class Releases : public asio::execution_context::service {
public:
    using key_type = Releases;
    static inline asio::execution_context::id id;

    explicit Releases(asio::execution_context &context) : asio::execution_context::service(context) {}

    // Any thread. `release` runs once, at the context's shutdown, unless removed before.
    std::uint64_t add(std::function<void()> release) {
        std::lock_guard lock(mutex_);
        releases_.emplace(++last_, std::move(release));
        return last_;
    }
    void remove(std::uint64_t key) {
        std::function<void()> dropped;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        if (auto it = releases_.find(key); it != releases_.end()) {
            dropped = std::move(it->second);
            releases_.erase(it);
        }
    }

private:
    // Releases run outside the lock: what they let go of may remove its own registration.
    void shutdown() override {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            for (auto &entry : releases_) due.push_back(std::move(entry.second));
            releases_.clear();
        }
        for (auto &release : due) release();
    }

    std::mutex mutex_;
    std::uint64_t last_ = 0;
    std::unordered_map<std::uint64_t, std::function<void()>> releases_;
};

// One registered release, removed when this goes. A release must hold its object weakly:
// it may run after the object has gone.
class Registration {
public:
    Registration() = default;
    Registration(asio::execution_context &context, std::function<void()> release)
        : releases_(&asio::use_service<Releases>(context)),
          key_(releases_->add(std::move(release))) {}
    Registration(Registration &&other) noexcept
        : releases_(std::exchange(other.releases_, nullptr)),
          key_(other.key_) {}
    Registration &operator=(Registration &&other) noexcept {
        if (this != &other) {
            reset();
            releases_ = std::exchange(other.releases_, nullptr);
            key_ = other.key_;
        }
        return *this;
    }
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;
    ~Registration() { reset(); }

    void reset() {
        if (auto *releases = std::exchange(releases_, nullptr)) releases->remove(key_);
    }

private:
    Releases *releases_ = nullptr;
    std::uint64_t key_ = 0;
};

}  // namespace teardown
