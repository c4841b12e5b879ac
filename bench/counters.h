// Context switches and system calls of this process's threads over a stretch of a
// benchmark: the count of wake-ups is what the hand-offs between threads cost, more than
// the CPU time, on virtual machines whose processors sleep when idle.
//
// Context switches come from /proc/self/task/*/status (voluntary and involuntary), system
// calls from one perf counter of the raw_syscalls:sys_enter trace point per thread (root,
// or a low perf_event_paranoid; -1 when the counter cannot be opened). Only the threads
// alive at start() are counted, so a bench starts its threads first.
#pragma once

#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

struct Counts {
    double switches = 0;
    double syscalls = -1;  // -1: not measurable here

    Counts per(double units) const { return Counts{switches / units, syscalls < 0 ? -1 : syscalls / units}; }
};

// "12,345 switches, 67,890 syscalls" (or "syscalls n/a").
inline std::string describe(const Counts &c) {
    char text[96];
    if (c.syscalls < 0)
        std::snprintf(text, sizeof text, "%.0f switches, syscalls n/a", c.switches);
    else
        std::snprintf(text, sizeof text, "%.0f switches, %.0f syscalls", c.switches, c.syscalls);
    return text;
}

class ThreadCounters {
public:
    ThreadCounters() = default;
    ThreadCounters(const ThreadCounters &) = delete;
    ~ThreadCounters() { close_all(); }

    void start() {
        close_all();
        for (int tid : threads()) {
            Thread t{tid, switches_of(tid), open_syscalls(tid)};
            threads_.push_back(t);
        }
    }

    Counts stop() {
        Counts c;
        bool all_syscalls = !threads_.empty();
        double syscalls = 0;
        for (auto &t : threads_) {
            const long now = switches_of(t.tid);
            if (now >= 0 && t.switches >= 0) c.switches += double(now - t.switches);
            std::uint64_t value = 0;
            if (t.fd >= 0 && ::read(t.fd, &value, sizeof value) == sizeof value)
                syscalls += double(value);
            else
                all_syscalls = false;
        }
        c.syscalls = all_syscalls ? syscalls : -1;
        close_all();
        return c;
    }

private:
    struct Thread {
        int tid;
        long switches;
        int fd;
    };

    static std::vector<int> threads() {
        std::vector<int> out;
        if (DIR *dir = ::opendir("/proc/self/task")) {
            while (dirent *e = ::readdir(dir))
                if (e->d_name[0] != '.') out.push_back(std::atoi(e->d_name));
            ::closedir(dir);
        }
        return out;
    }

    static long switches_of(int tid) {
        std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
        std::string line;
        long total = 0;
        int found = 0;
        while (std::getline(status, line)) {
            for (const char *key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
                if (line.rfind(key, 0) == 0) {
                    total += std::atol(line.c_str() + std::string(key).size());
                    ++found;
                }
            }
        }
        return found == 2 ? total : -1;
    }

    static long tracepoint_id() {
        for (const char *path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                                 "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
            std::ifstream in(path);
            long id = -1;
            if (in >> id) return id;
        }
        return -1;
    }

    static int open_syscalls(int tid) {
        static const long id = tracepoint_id();
        if (id < 0) return -1;
        perf_event_attr attr{};
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.size = sizeof attr;
        attr.config = static_cast<std::uint64_t>(id);
        attr.sample_period = 0;
        return static_cast<int>(::syscall(SYS_perf_event_open, &attr, tid, -1, -1, 0));
    }

    void close_all() {
        for (auto &t : threads_)
            if (t.fd >= 0) ::close(t.fd);
        threads_.clear();
    }

    std::vector<Thread> threads_;
};

}  // namespace bench
