// Which poor-link reports the log tells at the info level, and in what figures: a table of
// reports with an injected clock.
#include <gtest/gtest.h>

#include <string>

#include "model/poor_links.h"

using model::LinkSigns;
using model::PoorLinks;

TEST(PoorLinks, ToldOnceAMinuteWithTheMinutesSumAndNeverMoreLostThanSent) {
    struct Row {
        int second;
        const char *peer;
        LinkSigns signs;  // sent, lost, batches, late, worst round trip
        bool info;
        int seconds;
        const char *told;
    };
    const Row rows[] = {
        // A gap's packets are found lost when it ends, in a second when few go out.
        {0, "b", {104, 200, 0, 0, 0}, true, 1, "200 packets lost"},
        {1,
         "b",
         {200, 3, 5, 2, 80},
         false,
         1,
         "3 of 200 packets lost, 2 of 5 input batches late, round trip up to 80 ms"},
        {30, "b", {100, 10, 0, 0, 0}, false, 1, "10 of 100 packets lost"},
        {59, "b", {0, 0, 0, 0, 40}, false, 1, "paced"},
        {60, "c", {10, 1, 0, 0, 0}, true, 1, "1 of 10 packets lost"},  // each device on its own
        // A minute after the last line: the seconds reported in the minute up to now.
        {61, "b", {50, 1, 0, 0, 0}, true, 3, "11 of 150 packets lost"},
        {62, "b", {50, 1, 0, 0, 0}, false, 1, "1 of 50 packets lost"},
    };
    PoorLinks links;
    const PoorLinks::Clock::time_point start{};
    for (const Row &row : rows) {
        const auto told = links.report(row.peer, row.signs, start + std::chrono::seconds(row.second));
        EXPECT_EQ(told.info, row.info) << row.second;
        EXPECT_EQ(told.seconds, row.seconds) << row.second;
        EXPECT_EQ(model::describe(told.signs), row.told) << row.second;
    }
    // The session ended: the next poor link is news.
    links.forget("b");
    EXPECT_TRUE(links.report("b", {10, 1, 0, 0, 0}, start + std::chrono::seconds(63)).info);
}
