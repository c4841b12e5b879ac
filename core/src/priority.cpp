#include "priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace priority {
namespace {

// The kernel's struct sched_attr (first version); its header clashes with glibc's.
struct SchedAttr {
    std::uint32_t size = sizeof(SchedAttr);
    std::uint32_t sched_policy = 0;
    std::uint64_t sched_flags = 0;
    std::int32_t sched_nice = 0;
    std::uint32_t sched_priority = 0;
    std::uint64_t sched_runtime = 0;
    std::uint64_t sched_deadline = 0;
    std::uint64_t sched_period = 0;
};

constexpr std::uint64_t reset_on_fork = 0x01;  // SCHED_FLAG_RESET_ON_FORK

}  // namespace

void raise_current_thread(Bursts bursts) {
    // Linux has no quality-of-service classes. The closest match is a lower nice value for
    // this thread alone, and, since Linux 6.12, a short time slice: a woken thread takes the
    // processor from a running one of its class only once that one has used its slice (3 ms
    // on eight processors), unless its own slice is shorter. A thread of short bursts asks
    // for the shortest, so that a clipboard or file job does not hold it back for
    // milliseconds; older kernels ignore it. Without the privilege to lower the nice value
    // the slice is still granted.
    SchedAttr attr;
    attr.sched_flags = reset_on_fork;
    attr.sched_runtime = bursts == Bursts::Short ? shortest_slice_ns : 0;
    attr.sched_nice = -10;
    if (::syscall(SYS_sched_setattr, 0, &attr, 0) == 0) return;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    if (errno != 0) return;
    attr.sched_nice = nice;
    (void)::syscall(SYS_sched_setattr, 0, &attr, 0);
}

void lower_current_thread() {
    // Nice 0, the batch class and the system's own slice, all at once: a thread made by
    // one that asked for a short slice without resetting it on fork inherits it.
    SchedAttr attr;
    attr.sched_policy = SCHED_BATCH;
    if (::syscall(SYS_sched_setattr, 0, &attr, 0) == 0) return;
    auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, 0);
    sched_param param{};
    (void)::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param);
}

}  // namespace priority
