#include "bridge/background.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bridge {

namespace {
constexpr int background_nice = 10;
}  // namespace

void lower_current_thread() {
    sched_param param{};
    (void)::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param);
    // Raising the nice value needs no privilege; a thread keeps it, lowering back would.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::getpriority(PRIO_PROCESS, tid) < background_nice)
        (void)::setpriority(PRIO_PROCESS, tid, background_nice);
}

}  // namespace bridge
