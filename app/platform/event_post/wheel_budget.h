// How many wheel clicks replayed scrolling may post. A peer's record may ask for any finite
// amount (1e12 points is valid), and every click is two requests to the X server and two
// state notifications to each of its clients that follow the pointer buttons, this program's
// own Qt connection among them. So one axis of a record posts at most `per_record` clicks,
// and all of them together at most `per_second` a second, a second's worth at once; what
// lies beyond is dropped, not owed, as the sending core drops motion that crowds its queue.
// Real scrolling stays below both: a free-spinning wheel or a touchpad's fling makes some
// hundreds of clicks a second, a few dozen in one record at most.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

class WheelBudget {
public:
    static constexpr int per_record = 50;
    static constexpr int per_second = 2000;

    // The clicks one axis of a record may post at `now_ns` (monotonic), of the `wanted` ones.
    int take(double wanted, std::int64_t now_ns);

private:
    double available_ = per_second;
    std::optional<std::int64_t> refilled_at_;
};

}  // namespace platform
