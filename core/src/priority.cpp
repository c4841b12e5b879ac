#include "priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace priority {

void raise_current_thread() {
    // Linux has no quality-of-service classes: a lower nice value for this thread alone is the
    // closest match. Without the privilege to lower it the call fails, which is fine.
    auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, -10);
}

void lower_current_thread() {
    auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, 0);
    sched_param param{};
    (void)::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param);
}

}  // namespace priority
