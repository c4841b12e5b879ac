// What a helper program the tests drive says: one JSON object per line on standard output,
// stamped with the monotonic clock in nanoseconds ("t"), so a test can order and time the
// lines of several helpers.
#pragma once

#include <time.h>

#include <cstdint>
#include <iostream>

#include <nlohmann/json.hpp>

inline std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline void print(nlohmann::json line) {
    line["t"] = now_ns();
    std::cout << line.dump() << '\n' << std::flush;
}
