#include "platform/event_post/wheel_budget.h"

#include <algorithm>
#include <cmath>

namespace platform {

int WheelBudget::take(double wanted, std::int64_t now_ns) {
    if (refilled_at_ && now_ns > *refilled_at_)
        available_ =
            std::min<double>(per_second, available_ + double(now_ns - *refilled_at_) * per_second / 1e9);
    if (!refilled_at_ || now_ns > *refilled_at_) refilled_at_ = now_ns;
    if (!(wanted >= 1)) return 0;
    const int granted =
        static_cast<int>(std::min({std::floor(wanted), double(per_record), std::floor(available_)}));
    available_ -= granted;
    return granted;
}

}  // namespace platform
