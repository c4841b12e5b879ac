// Whether another thread of this process is blocked: asleep in the kernel, waiting on a
// futex, a socket or a pipe, as /proc/self/task/<id>/stat says. A test that needs "the
// receiver is waiting now" waits with `eventually` until the thread it started, and that
// has nothing left to do but that wait, is asleep, instead of guessing how long it takes
// to get there.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace mavrole_test {

// The calling thread's id as /proc names it; a thread publishes it for the test to watch.
inline pid_t thread_id() { return ::gettid(); }

// Whether thread `tid` of this process is asleep (state S); false once it has ended.
inline bool thread_blocked(pid_t tid) {
    if (tid <= 0) return false;
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // "<tid> (<name>) <state> ...": the name may hold spaces and parentheses.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

}  // namespace mavrole_test
