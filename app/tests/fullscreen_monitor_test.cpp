// The full-screen monitor over a watch the test drives: which answers are reported, and
// what switching it off reports. The frame rule is a table.
#include <gtest/gtest.h>

#include "platform/fullscreen/sim_fullscreen.h"
#include "system/fullscreen_monitor.h"

using system_services::FullscreenMonitor;

namespace {

struct MonitorRig : ::testing::Test {
    platform::SimFullscreenWatch watch;
    FullscreenMonitor monitor{watch};
    std::vector<bool> reported;
    void SetUp() override {
        monitor.changed = [this](bool v) { reported.push_back(v); };
    }
};

TEST_F(MonitorRig, OnlyChangesAreReportedAndOffReportsFalseOnce) {
    monitor.setEnabled(true);
    EXPECT_TRUE(reported.empty()) << "the first answer, false, is no change";
    watch.set(true);
    watch.set(true);
    watch.set(false);
    watch.set(true);
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true}));
    monitor.setEnabled(false);
    EXPECT_FALSE(watch.watching());
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true, false}));
    monitor.setEnabled(false);
    EXPECT_EQ(reported.size(), 4u);
}

TEST_F(MonitorRig, AWindowAlreadyInFrontIsReportedWhenSwitchedOn) {
    watch.fullscreen = true;
    monitor.setEnabled(true);
    EXPECT_EQ(reported, (std::vector<bool>{true}));
    // The same setting applied again watches anew without repeating the answer.
    monitor.setEnabled(true);
    EXPECT_EQ(watch.starts, 2);
    EXPECT_EQ(reported, (std::vector<bool>{true}));
}

TEST_F(MonitorRig, AnAnswerOfAnEarlierWatchIsDropped) {
    std::function<void(bool)> stale;
    struct Keeping : platform::FullscreenWatch {
        std::function<void(bool)> *kept;
        void start(std::function<void(bool)> answer) override { *kept = std::move(answer); }
        void stop() override {}
    } keeping;
    keeping.kept = &stale;
    FullscreenMonitor m{keeping};
    std::vector<bool> seen;
    m.changed = [&](bool v) { seen.push_back(v); };
    m.setEnabled(true);
    auto first = stale;
    m.setEnabled(true);
    first(true);
    EXPECT_TRUE(seen.empty());
    stale(true);
    EXPECT_EQ(seen, (std::vector<bool>{true}));
}

TEST(FrameRule, AFrameWithinTwoPointsOfADisplayCoversIt) {
    const std::vector<platform::Rect> displays{{0, 0, 1920, 1080}, {1920, 0, 1440, 900}};
    struct Case {
        platform::Rect frame;
        bool covers;
    };
    for (const Case c : {
             Case{{0, 0, 1920, 1080}, true},
             Case{{1.9, -1.9, 1918.1, 1081.9}, true},
             Case{{2, 0, 1920, 1080}, false},
             Case{{0, 0, 1920, 1078}, false},
             Case{{1920, 0, 1440, 900}, true},
             Case{{0, 0, 3360, 1080}, false},
             Case{{100, 100, 800, 600}, false},
         })
        EXPECT_EQ(platform::covers_display(c.frame, displays), c.covers)
            << c.frame.x << "," << c.frame.y << " " << c.frame.width << "x" << c.frame.height;
    EXPECT_FALSE(platform::covers_display({0, 0, 1920, 1080}, {}));
}

}  // namespace
