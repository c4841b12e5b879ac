#include "files/file_server_read_ahead.h"

#include <chrono>

namespace files {

void ReadSlots::acquire() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return taken_ < limit; });
    ++taken_;
}

bool ReadSlots::try_acquire_ahead() {
    std::lock_guard lock(mutex_);
    if (taken_ >= ahead_limit) return false;
    ++taken_;
    return true;
}

void ReadSlots::release() {
    {
        std::lock_guard lock(mutex_);
        --taken_;
    }
    freed_.notify_one();
}

ReadAhead::ReadAhead(bridge::Lease &lease, std::uint32_t entry, std::uint64_t from, std::uint64_t to,
                     std::size_t piece, ReadSlots &slots)
    : lease_(lease),
      entry_(entry),
      from_(from),
      to_(to),
      piece_(piece),
      pieces_(to > from ? (to - from + piece - 1) / piece : 0),
      slots_free_(slots),
      slots_(depth) {
    for (auto &slot : slots_) slot.buffer.resize(4 + piece_);
    for (int i = 0; i < depth - 1; ++i) workers_.emplace_back([this] { work(); });
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto &t : workers_) t.join();
}

std::optional<ReadAhead::Piece> ReadAhead::next() {
    std::unique_lock lock(mutex_);
    if (consumed_ > 0) slots_[(consumed_ - 1) % depth].state = State::free;
    changed_.notify_all();
    Slot &slot = slots_[consumed_ % depth];
    changed_.wait(lock, [&] {
        return consumed_ < claimed_ && (slot.state == State::ready || slot.state == State::failed);
    });
    if (slot.state == State::failed) return std::nullopt;
    ++consumed_;
    return Piece{slot.buffer.data(), slot.size};
}

void ReadAhead::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        bool ahead = false, claim = false, no_room = false;
        auto may_claim = [&] {
            if (stopping_ || claimed_ >= pieces_) return true;
            if (slots_[claimed_ % depth].state != State::free) return false;
            // The piece being waited for is always read; one further on only with room.
            if (claimed_ == consumed_) return claim = true;
            no_room = !slots_free_.try_acquire_ahead();
            return claim = ahead = !no_room;
        };
        while (!may_claim()) {
            // Other connections' reads end without telling us: look again soon.
            if (no_room)
                changed_.wait_for(lock, std::chrono::milliseconds(2));
            else
                changed_.wait(lock);
        }
        if (!claim) return;  // stopping, or every piece is taken
        const std::uint64_t k = claimed_++;
        Slot &slot = slots_[k % depth];
        slot.state = State::reading;
        const std::uint64_t at = from_ + k * piece_;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece_, to_ - at));
        lock.unlock();
        if (!ahead) slots_free_.acquire();
        const bool ok = fill(slot, at, want);
        slots_free_.release();
        lock.lock();
        slot.state = ok ? State::ready : State::failed;
        if (!ok) stopping_ = true;  // nothing after a failed piece is sent
        changed_.notify_all();
    }
}

bool ReadAhead::fill(Slot &slot, std::uint64_t at, std::size_t want) {
    std::size_t filled = 0;
    while (filled < want) {
        auto n = lease_.read(entry_, at + filled, slot.buffer.data() + 4 + filled, want - filled);
        if (!n || *n == 0) return false;
        filled += *n;
    }
    slot.size = want;
    return true;
}

}  // namespace files
