// The tap's stall line: at the default level only input held up long enough to be felt.
#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <string>
#include <vector>

#include "input/tap_stalls.h"

namespace {

struct Line {
    QtMsgType type;
    std::string text;
};
std::vector<Line> lines;

void keep(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (std::string(context.category) == "mavrole.input") lines.push_back({type, text.toStdString()});
}

// Milliseconds on the monotonic clock, as the server stamps its events.
constexpr std::uint64_t at_ms = 5'000'000;
constexpr std::uint64_t ms = 1'000'000, us = 1'000;

TEST(TapStalls, OnlyWhatIsFeltReachesTheDefaultLevel) {
    QLoggingCategory::setFilterRules(QStringLiteral("mavrole.input.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(keep);
    struct Case {
        const char *what;
        std::uint64_t waited_ms, handling_ns;
        std::vector<Line> logged;
    };
    const Case cases[] = {
        {"the server's clock a millisecond behind", 1, 200 * us, {}},
        {"handled in 11 ms", 1, 11 * ms, {{QtDebugMsg, "tap slow, events: 1, handled in up to 11000 us"}}},
        {"waited 45 ms",
         45,
         300 * us,
         {{QtInfoMsg, "tap stalls, events: 1, waited up to 45 ms, handled in up to 0 ms"}}},
        {"waited 20 ms, then handled in 12",
         20,
         12 * ms,
         {{QtInfoMsg, "tap stalls, events: 1, waited up to 20 ms, handled in up to 12 ms"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        input::TapStalls stalls;
        const std::uint64_t start = at_ms * ms;
        stalls.note(static_cast<std::int64_t>(at_ms - c.waited_ms), start, start + c.handling_ns);
        ASSERT_EQ(lines.size(), c.logged.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].type, c.logged[i].type);
            EXPECT_EQ(lines[i].text, c.logged[i].text);
        }
    }
    // At most a line a second, counting what came meanwhile.
    lines.clear();
    input::TapStalls stalls;
    for (std::uint64_t t : {0, 300, 999, 1000}) {
        const std::uint64_t start = (at_ms + t) * ms;
        stalls.note(static_cast<std::int64_t>(at_ms + t - 40 - t / 10), start, start);
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "tap stalls, events: 1, waited up to 40 ms, handled in up to 0 ms");
    EXPECT_EQ(lines[1].text, "tap stalls, events: 3, waited up to 140 ms, handled in up to 0 ms");
}

}  // namespace
