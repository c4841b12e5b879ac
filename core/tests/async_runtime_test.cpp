#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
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
    std::uint64_t slice_ns = 0;
};

// The time slice the kernel gives this thread.
std::uint64_t current_slice_ns() {
    std::ifstream sched("/proc/thread-self/sched");
    std::string line;
    while (std::getline(sched, line))
        if (line.rfind("se.slice", 0) == 0) return std::stoull(line.substr(line.find(':') + 1));
    return 0;
}

Scheduling current_scheduling() {
    errno = 0;
    auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    return {::sched_getscheduler(0), ::getpriority(PRIO_PROCESS, tid), current_slice_ns()};
}

// Linux grants fair threads a slice of their own since 6.12.
bool kernel_grants_slices() {
    utsname name{};
    int major = 0, minor = 0;
    if (::uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 6 || (major == 6 && minor >= 12);
}

// Background jobs must never take the processor from the input threads, even though the
// pool is made by the raised core thread.
TEST(AsyncRuntime, BlockingPoolRunsBehindTheRaisedThreads) {
    std::vector<Scheduling> seen;
    Scheduling raised;
    std::thread core([&] {
        priority::raise_current_thread(priority::Bursts::Short);
        raised = current_scheduling();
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
    // The raised thread asks for the shortest slice, so that it takes the processor from
    // a background job at once; the pool's threads do not inherit it.
    if (kernel_grants_slices()) {
        EXPECT_EQ(raised.slice_ns, priority::shortest_slice_ns);
    }
    for (const auto &s : seen) {
        EXPECT_EQ(s.policy, SCHED_BATCH);
        EXPECT_EQ(s.nice, 0);
        if (kernel_grants_slices()) {
            EXPECT_GT(s.slice_ns, priority::shortest_slice_ns);
        }
    }
}

}  // namespace
