// Waiting for what another thread or process does. A test waits for the event itself,
// never for a sleep's length: `eventually` asks its condition every 2 ms and returns as
// soon as it holds. The limit is only the ceiling for a fault (the event never comes) and
// stretches by the processors' load, as the Python tests' waits do
// (tests/support/python/mavrole_test/timing.py).
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace mavrole_test {

// How oversubscribed the processors this test may use are: 1.0 when not at all, at most 4.
inline double load_factor() {
    cpu_set_t set;
    int cpus = 1;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
    double load = 0;
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    // The one-minute average lags behind a burst of tests starting together: the
    // processes runnable or waiting for the disk right now (less this one) count too.
    std::ifstream stat("/proc/stat");
    std::string key;
    long value = 0, running = 0, blocked = 0;
    while (stat >> key) {
        if (key == "procs_running" && stat >> value) running = value;
        if (key == "procs_blocked" && stat >> value) blocked = value;
    }
    load = std::max(load, static_cast<double>(running - 1 + blocked));
    return std::clamp(load / cpus, 1.0, 4.0);
}

// Whether `condition` holds within `limit` (stretched by load_factor()), checked every 2 ms.
template <class Condition>
bool eventually(Condition &&condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::milliseconds>(limit * load_factor());
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace mavrole_test
