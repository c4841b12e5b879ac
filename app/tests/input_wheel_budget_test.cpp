// The wheel clicks replayed scrolling may post: a bound per record and per second, with
// the surplus dropped, on an injected clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/event_post/wheel_budget.h"

namespace {

using platform::WheelBudget;

TEST(WheelBudget, BoundsEachRecordAndEverySecond) {
    struct Step {
        std::int64_t at_ms;  // when the records come
        double wanted;       // clicks each record asks for, on one axis
        int records;
        int granted;  // clicks all of them get together
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a few clicks pass as they are", {{0, 3, 1, 3}, {10, 1, 1, 1}, {20, 2.9, 1, 2}, {30, 0.5, 1, 0}}},
        {"one record posts at most 50", {{0, 1e12, 1, 50}, {1, 51, 1, 50}}},
        {"a flood gets a second's worth at once, then the rate",
         {{0, 1e12, 100, 2000}, {0, 1e12, 1, 0}, {10, 1e12, 1, 20}, {500, 1e12, 100, 980}}},
        {"what was dropped is not owed later", {{0, 1e12, 100, 2000}, {1000, 1, 3, 3}, {1000, 0, 1, 0}}},
        {"idle time refills no more than a second's worth", {{0, 1, 1, 1}, {60'000, 1e12, 100, 2000}}},
        {"a clock that does not advance refills nothing",
         {{5, 1e12, 40, 2000}, {5, 1e12, 1, 0}, {4, 1e12, 1, 0}}},
    };
    for (const auto &c : cases) {
        WheelBudget budget;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step &s = c.steps[i];
            int granted = 0;
            for (int r = 0; r < s.records; ++r) granted += budget.take(s.wanted, s.at_ms * 1'000'000);
            EXPECT_EQ(granted, s.granted) << c.name << ", step " << i;
        }
    }
}

// Real scrolling keeps every click, for seconds on end: a free-spinning wheel's 300 clicks
// a second, one a record; a touchpad's fling, 120 records a second of 80 pixels, or of 50
// on both axes; a wheel with the sender's acceleration, 60 records a second of 15 lines.
TEST(WheelBudget, RealScrollingKeepsEveryClick) {
    struct Case {
        int records_per_second;
        int clicks_per_record;
        int axes;
    };
    for (const Case c : {Case{300, 1, 1}, Case{120, 8, 1}, Case{120, 5, 2}, Case{60, 15, 1}}) {
        WheelBudget budget;
        int granted = 0, wanted = 0;
        for (int r = 0; r < c.records_per_second * 3; ++r) {
            const std::int64_t at = std::int64_t(r) * 1'000'000'000 / c.records_per_second;
            for (int axis = 0; axis < c.axes; ++axis) {
                granted += budget.take(c.clicks_per_record, at);
                wanted += c.clicks_per_record;
            }
        }
        EXPECT_EQ(granted, wanted) << c.records_per_second << " records a second";
    }
}

}  // namespace
