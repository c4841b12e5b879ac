// The share of the pool for blocking work that peers' file requests may use. Uploads and
// remote-file reads run as tasks that only go to the pool for each file access; the lane
// lets at most a few of those accesses run at once and keeps the rest waiting in order,
// so that neither many requests nor a slow disk take the threads that clipboards and
// offer builds need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace runtime {

// Runs a job somewhere else: the pool, or the run time's workers; inline when empty.
using Runner = std::function<void(std::function<void()>)>;

inline void run_on(const Runner &runner, std::function<void()> job) {
    if (runner)
        runner(std::move(job));
    else
        job();
}

// Shared (make_shared) with the jobs in flight, which give their slots back through it.
class FileLane : public std::enable_shared_from_this<FileLane> {
public:
    static constexpr std::size_t at_once = 2;

    // Runs `job` on `pool` once fewer than `at_once` lane jobs are there. A job with a key
    // replaces the waiting job of the same key: an upload that was replaced has nothing
    // left to read, so a peer's requests on one link never pile up here.
    void run(Runner pool, std::function<void()> job, std::optional<std::uint64_t> key = std::nullopt);

    std::size_t waiting() const;

private:
    struct Job {
        Runner pool;
        std::function<void()> work;
        std::optional<std::uint64_t> key;
    };
    // Gives the slot of a job that ran or was dropped to the next one waiting.
    struct Slot {
        explicit Slot(std::shared_ptr<FileLane> lane) : lane(std::move(lane)) {}
        Slot(const Slot &) = delete;
        ~Slot();
        std::shared_ptr<FileLane> lane;
    };
    void dispatch(Job job);
    void release();

    mutable std::mutex mutex_;
    std::deque<Job> waiting_;
    std::size_t running_ = 0;
};

}  // namespace runtime
