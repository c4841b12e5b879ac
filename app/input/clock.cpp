#include "input/clock.h"

#include <QTimer>

#include <chrono>
#include <cmath>

namespace input {

Clock system_clock() {
    Clock c;
    c.now_ns = [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
    };
    c.uptime = [now = c.now_ns] { return static_cast<double>(now()) / 1e9; };
    c.after = [](double seconds, std::function<void()> work) {
        const int ms = seconds <= 0 ? 0 : static_cast<int>(std::ceil(seconds * 1000));
        QTimer::singleShot(ms, Qt::PreciseTimer, std::move(work));
    };
    return c;
}

}  // namespace input
