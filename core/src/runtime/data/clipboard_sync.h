// The clipboard snapshot shared with peers: its bytes and hash, whether one is being built,
// and the counters that tell late results of off-loop work that the clipboard moved on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/clock.h"

namespace runtime {

class ClipboardSync {
public:
    using Snapshot = std::shared_ptr<const std::vector<std::uint8_t>>;

    // The current snapshot in binary form, shared by every send, and its hash; none while
    // there is no clipboard to share or a new one is being built.
    const Snapshot &snapshot() const { return snapshot_; }
    const std::optional<std::uint64_t> &hash() const { return hash_; }
    // The snapshot is built (or a peer's taken over): the build, if any, has ended.
    void set_snapshot(Snapshot bytes, std::uint64_t hash) {
        building_ = false;
        hash_ = hash;
        snapshot_ = std::move(bytes);
    }
    // Nothing to share: the clipboard was empty or could not be encoded.
    void clear() {
        building_ = false;
        snapshot_.reset();
    }

    // The host's own clipboard changed, or its files were revoked: a peer's clipboard
    // decoded before now is stale, and the old snapshot is no longer sent.
    void local_change() {
        ++local_changes_;
        snapshot_.reset();
    }
    std::uint64_t local_changes() const { return local_changes_; }

    // The snapshot is being replaced: work begun for the old one (snapshot or offer builds,
    // events rendered off the main loop) is stale once it ends, and an offer build in
    // flight is cancelled.
    void replace() {
        ++generation_;
        building_ = false;
        if (offer_build_) {
            offer_build_->store(true);
            offer_build_.reset();
        }
    }
    std::uint64_t generation() const { return generation_; }
    bool is_current(std::uint64_t generation) const { return generation == generation_; }

    // A snapshot is being encoded, or its files offer built, off the main loop; peers owed
    // one meanwhile wait for it.
    void begin_build() { building_ = true; }
    bool building() const { return building_ || offer_build_; }
    // The files offer build in flight, by its cancel flag.
    void offer_build_started(std::shared_ptr<std::atomic<bool>> cancel) { offer_build_ = std::move(cancel); }
    void offer_build_ended() { offer_build_.reset(); }

    // Numbers each snapshot sent, for the peer to tell its chunks from an older one's.
    std::uint32_t next_transfer() { return ++transfer_counter_; }

    // The peer whose driving of this device just ended (its session) stays owed the next
    // local change for a moment: the host tells of a copy made just before the driver left
    // only once it has read it, which may come after the leaving. Control moving on ends it.
    static constexpr seconds owed_after_leaving{3};
    void driver_left(std::uint64_t session, Instant at) { left_ = Left{session, at + owed_after_leaving}; }
    void control_moved() { left_.reset(); }
    // The session owed this local change, if any; it is owed only this one.
    std::optional<std::uint64_t> take_driver_owed(Instant now) {
        auto left = std::exchange(left_, std::nullopt);
        if (!left || now > left->until) return std::nullopt;
        return left->session;
    }

private:
    std::uint64_t local_changes_ = 0;
    bool building_ = false;
    Snapshot snapshot_;
    std::optional<std::uint64_t> hash_;
    // Advanced by every snapshot replacement, so late results see the clipboard changed.
    std::uint64_t generation_ = 0;
    // Cancel flag of the files offer build in flight; absent when none runs.
    std::shared_ptr<std::atomic<bool>> offer_build_;
    std::uint32_t transfer_counter_ = 0;
    struct Left {
        std::uint64_t session;
        Instant until;
    };
    std::optional<Left> left_;
};

}  // namespace runtime
