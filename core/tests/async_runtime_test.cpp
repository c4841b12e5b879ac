#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <latch>
#include <thread>
#include <vector>

#include <asio/post.hpp>

#include "priority.h"
#include "runtime/runtime.h"

namespace {

struct Scheduling {
    int policy = -1;
    int nice = -100;
};

Scheduling current_scheduling() {
    errno = 0;
    auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    return {::sched_getscheduler(0), ::getpriority(PRIO_PROCESS, tid)};
}

// Background jobs must never take the processor from the input threads, even though the
// pool is made by the raised core thread.
TEST(AsyncRuntime, BlockingPoolRunsBehindTheRaisedThreads) {
    std::vector<Scheduling> seen;
    std::thread core([&] {
        priority::raise_current_thread();
        runtime::AsyncRuntime rt;
        ASSERT_TRUE(rt.start());
        // One job per pool thread: each holds its thread until all have started.
        std::latch all(runtime::AsyncRuntime::blocking_threads);
        std::vector<std::promise<Scheduling>> results(runtime::AsyncRuntime::blocking_threads);
        for (auto &result : results)
            asio::post(rt.blocking, [&all, &result] {
                all.arrive_and_wait();
                result.set_value(current_scheduling());
            });
        for (auto &result : results) seen.push_back(result.get_future().get());
        rt.shutdown();
    });
    core.join();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(runtime::AsyncRuntime::blocking_threads));
    for (const auto &s : seen) {
        EXPECT_EQ(s.policy, SCHED_BATCH);
        EXPECT_EQ(s.nice, 0);
    }
}

}  // namespace
