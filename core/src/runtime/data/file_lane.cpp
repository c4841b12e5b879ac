#include "runtime/data/file_lane.h"

#include <utility>

namespace runtime {

FileLane::Slot::~Slot() { lane->release(); }

void FileLane::run(Runner pool, std::function<void()> job, std::optional<std::uint64_t> key) {
    Job next{std::move(pool), std::move(job), key};
    std::optional<Job> replaced;  // dropped outside the lock
    {
        std::lock_guard lock(mutex_);
        if (running_ >= at_once) {
            if (key)
                for (auto &waiting : waiting_)
                    if (waiting.key == key) {
                        replaced = std::exchange(waiting, std::move(next));
                        return;
                    }
            waiting_.push_back(std::move(next));
            return;
        }
        ++running_;
    }
    dispatch(std::move(next));
}

std::size_t FileLane::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void FileLane::dispatch(Job job) {
    // The slot goes back when the last copy of the job is gone, whether it ran or the pool
    // dropped it.
    auto slot = std::make_shared<Slot>(shared_from_this());
    run_on(job.pool, [slot, work = std::move(job.work)] { work(); });
}

void FileLane::release() {
    Job next;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            --running_;
            return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    dispatch(std::move(next));
}

}  // namespace runtime
