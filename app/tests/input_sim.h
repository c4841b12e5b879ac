// A manual clock and the sim platform for the input tests.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "input/clock.h"

namespace input_test {

class ManualClock {
public:
    double now = 1000;

    input::Clock clock() {
        input::Clock c;
        c.uptime = [this] { return now; };
        c.now_ns = [this] { return static_cast<std::int64_t>(now * 1e9); };
        c.after = [this](double delay, std::function<void()> work) {
            queue_.emplace(std::make_pair(now + std::max(0.0, delay), seq_++), std::move(work));
        };
        return c;
    }

    // Runs everything due up to now + seconds, in time order.
    void advance(double seconds) {
        const double until = now + seconds;
        while (!queue_.empty() && queue_.begin()->first.first <= until) {
            auto it = queue_.begin();
            now = std::max(now, it->first.first);
            auto work = std::move(it->second);
            queue_.erase(it);
            work();
        }
        now = until;
    }
    void run_pending() { advance(0); }
    std::size_t pending() const { return queue_.size(); }

private:
    std::map<std::pair<double, long>, std::function<void()>> queue_;
    long seq_ = 0;
};

}  // namespace input_test
