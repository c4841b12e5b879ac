#include <gtest/gtest.h>

#include <cmath>

#include "input.h"

using input::PushOutcome;

namespace {

QxInputEvent move(double dx, double dy, std::uint32_t flags = 0) {
    QxInputEvent e{};
    e.kind = 1;
    e.delta_x = dx;
    e.delta_y = dy;
    e.flags = flags;
    return e;
}

QxInputEvent key(std::uint32_t code = 4) {
    QxInputEvent e{};
    e.kind = 5;
    e.code = code;
    return e;
}

QxInputEvent scroll(double sx, double sy, std::uint32_t flags) {
    QxInputEvent e{};
    e.kind = 4;
    e.scroll_x = sx;
    e.scroll_y = sy;
    e.flags = flags;
    return e;
}

}  // namespace

TEST(Input, Validation) {
    auto with = [](auto change) {
        QxInputEvent e = key();
        change(e);
        return e;
    };
    struct Case {
        QxInputEvent event;
        const char *error;  // nullptr: valid
    } cases[] = {
        {with([](auto &e) { e.kind = 0; }), "unknown input event kind"},
        {with([](auto &e) { e.kind = 7; }), "unknown input event kind"},
        {with([](auto &e) { e.code = 0; }), "keyboard event must contain a USB HID usage"},
        {with([](auto &e) { e.code = 65536; }), "keyboard event must contain a USB HID usage"},
        {with([](auto &e) { e.key_symbol = 0xD800; }), "keyboard symbol is not a valid Unicode scalar"},
        {with([](auto &e) { e.key_symbol = 0x110000; }), "keyboard symbol is not a valid Unicode scalar"},
        {with([](auto &e) { e.kind = 2, e.code = 33; }), "pointer button must be in the range 1...32"},
        {with([](auto &e) { e.kind = 3, e.code = 0; }), "pointer button must be in the range 1...32"},
        {with([](auto &e) { e.flags = 8; }), "input event contains unknown flags"},
        {with([](auto &e) { e.modifiers = 0x20; }), "input event contains unknown modifiers"},
        {with([](auto &e) { e.repeat_count = 65536; }), "input repeat count is too large"},
        {with([](auto &e) { e.scroll_y = NAN; }), "input event contains non-finite coordinates"},
        {with([](auto &e) { e.x = INFINITY; }), "input event contains non-finite coordinates"},
        {with([](auto &e) { e.key_symbol = 0x10FFFF, e.modifiers = 0xFF1F, e.reserved = 7; }), nullptr},
        {with([](auto &e) { e.kind = 1, e.code = 0; }), nullptr},
    };
    for (const auto &c : cases) {
        auto result = input::validate(c.event);
        if (c.error)
            EXPECT_EQ(result.error(), c.error);
        else
            EXPECT_TRUE(result.ok()) << result.error();
    }
}

TEST(Input, PlatformQueueMergesAndWakesOncePerBurst) {
    input::PlatformInputQueue q;
    QxInputEvent a = move(1, 2);
    QxInputEvent b = move(3, 4, 0);
    b.x = 10, b.y = 11, b.modifiers = 0x01, b.buttons = 2;
    auto first = q.push(a);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->outcome, PushOutcome::Appended);
    EXPECT_TRUE(first->wake_due);
    auto second = q.push(b);
    EXPECT_EQ(second->outcome, PushOutcome::Merged);
    EXPECT_FALSE(second->wake_due);
    EXPECT_FALSE(q.push(key())->wake_due);

    auto entries = q.drain();
    ASSERT_EQ(entries.size(), 2u);
    const auto &merged = std::get<QxInputEvent>(entries[0]);
    EXPECT_EQ(merged.delta_x, 4);
    EXPECT_EQ(merged.delta_y, 6);
    EXPECT_EQ(merged.x, 10);
    EXPECT_EQ(merged.modifiers, 0x01u);
    EXPECT_EQ(merged.buttons, 2u);
    EXPECT_NE(merged.timestamp_micros, 0u);
    // After a drain the next push wakes again.
    EXPECT_TRUE(q.push(key())->wake_due);
}

// With a route named, a record goes straight to the peer's queue (no wake of the main
// loop), unless entries still wait for the main loop: then it queues behind them. A drain
// clears the route until the main loop names it again, so nothing drained is overtaken.
TEST(Input, RoutedRecordsSkipTheMainLoopWithoutOvertaking) {
    input::PlatformInputQueue q;
    auto peer = std::make_shared<input::OutboundInputQueue>();
    int wakes = 0;
    peer->set_waker([&] { ++wakes; });
    auto codes_at_peer = [&] {
        std::vector<std::uint32_t> codes;
        while (auto m = peer->pop_message())
            if (auto *batch = std::get_if<input::OutboundBatch>(&*m))
                for (const auto &e : batch->events) codes.push_back(e.code);
        return codes;
    };

    q.set_route(peer);
    auto direct = q.push(key(10));
    ASSERT_TRUE(direct.ok());
    EXPECT_FALSE(direct->wake_due);
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(q.push(QxInputEvent{}).ok());  // still checked

    // A target change waits for the main loop, and the records after it wait behind it.
    EXPECT_TRUE(q.push_control(input::Reset{}));
    EXPECT_FALSE(q.push(key(11))->wake_due);
    EXPECT_EQ(q.size(), 2u);
    auto drained = q.drain();
    ASSERT_EQ(drained.size(), 2u);
    // Until the main loop has handed on what it drained, new records wait for it too.
    EXPECT_TRUE(q.push(key(12))->wake_due);
    EXPECT_EQ(q.size(), 1u);
    EXPECT_EQ(codes_at_peer(), (std::vector<std::uint32_t>{10}));
    for (auto &entry : drained)
        if (auto *record = std::get_if<QxInputEvent>(&entry)) {
            ASSERT_TRUE(peer->push(*record).ok());
        }
    for (auto &entry : q.drain())
        if (auto *record = std::get_if<QxInputEvent>(&entry)) {
            ASSERT_TRUE(peer->push(*record).ok());
        }
    q.set_route(peer);
    ASSERT_TRUE(q.push(key(13)).ok());
    q.set_route(nullptr);
    EXPECT_TRUE(q.push(key(14))->wake_due);
    EXPECT_EQ(codes_at_peer(), (std::vector<std::uint32_t>{11, 12, 13}));
}

TEST(Input, MergeRules) {
    input::PlatformInputQueue q;
    ASSERT_TRUE(q.push(move(1, 1, 0x4)).ok());
    EXPECT_EQ(q.push(move(1, 1))->outcome, PushOutcome::Appended);       // relative after absolute
    EXPECT_EQ(q.push(move(1, 1, 0x4))->outcome, PushOutcome::Appended);  // absolute after relative
    EXPECT_EQ(q.push(scroll(1, 2, 0x2))->outcome, PushOutcome::Appended);
    EXPECT_EQ(q.push(scroll(3, 4, 0))->outcome, PushOutcome::Merged);
    q.push_control(input::SetTarget{std::string("p")});
    EXPECT_EQ(q.push(scroll(1, 1, 0))->outcome, PushOutcome::Appended);  // never across a target change
    auto entries = q.drain();
    const auto &s = std::get<QxInputEvent>(entries[3]);
    EXPECT_EQ(s.flags, 0x2u);
    EXPECT_EQ(s.scroll_x, 4);
    EXPECT_EQ(s.scroll_y, 6);

    // Reserved and sequence are cleared.
    QxInputEvent k = key();
    k.reserved = 7;
    k.sequence = 99;
    ASSERT_TRUE(q.push(k).ok());
    auto one = std::get<QxInputEvent>(q.drain()[0]);
    EXPECT_EQ(one.reserved, 0u);
    EXPECT_EQ(one.sequence, 0u);
}

TEST(Input, CrowdingShedsMotionAndCapsKeys) {
    input::PlatformInputQueue q;
    ASSERT_TRUE(q.push(move(1, 1)).ok());
    for (int i = 1; i < 1024; ++i) ASSERT_TRUE(q.push(key()).ok());
    // The oldest move makes room for a key; the count stays 1024.
    EXPECT_EQ(q.push(key())->outcome, PushOutcome::Appended);
    EXPECT_EQ(q.size(), 1024u);
    // With no motion left a new move is dropped, silently and without a wake.
    auto dropped = q.push(move(1, 1));
    ASSERT_TRUE(dropped.ok());
    EXPECT_EQ(dropped->outcome, PushOutcome::Dropped);
    while (q.size() < 4096) ASSERT_TRUE(q.push(key()).ok());
    EXPECT_EQ(q.push(key()).error(), "platform critical input queue is full");
    EXPECT_EQ(q.size(), 4096u);
    EXPECT_EQ(q.push(key(0)).error(), "keyboard event must contain a USB HID usage");
}

TEST(Input, OutboundBatchesResetAndMotionCheck) {
    input::OutboundInputQueue q;
    int wakes = 0;
    q.set_waker([&] { ++wakes; });
    EXPECT_FALSE(q.only_motion());
    EXPECT_FALSE(q.pop_message().has_value());
    ASSERT_TRUE(q.push(move(1, 1)).ok());
    ASSERT_TRUE(q.push(scroll(1, 1, 0)).ok());
    EXPECT_TRUE(q.only_motion());
    ASSERT_TRUE(q.push(move(1, 1, 0x4)).ok());
    EXPECT_FALSE(q.only_motion());
    EXPECT_EQ(wakes, 3);
    (void)q.pop_message();  // sequences 1..3

    for (int i = 0; i < 70; ++i) ASSERT_TRUE(q.push(key()).ok());
    auto first = std::get<input::OutboundBatch>(*q.pop_message());
    auto second = std::get<input::OutboundBatch>(*q.pop_message());
    ASSERT_EQ(first.events.size(), 64u);
    EXPECT_EQ(first.first_sequence, 4u);
    EXPECT_EQ(first.events.back().sequence, 67u);
    ASSERT_EQ(second.events.size(), 6u);
    EXPECT_EQ(second.first_sequence, 68u);
    EXPECT_EQ(second.events.back().sequence, 73u);

    ASSERT_TRUE(q.push(key()).ok());
    q.reset();
    auto reset = std::get<input::OutboundReset>(*q.pop_message());
    EXPECT_EQ(reset.sequence, 74u);
    EXPECT_FALSE(q.pop_message().has_value());
    // A reset marker ends a batch.
    ASSERT_TRUE(q.push(key()).ok());
    q.reset();
    ASSERT_TRUE(q.push(key()).ok());
    EXPECT_TRUE(std::holds_alternative<input::OutboundReset>(*q.pop_message()));
    EXPECT_EQ(std::get<input::OutboundBatch>(*q.pop_message()).first_sequence, 76u);
}

TEST(Input, HeldUp) {
    using namespace std::chrono;
    input::InputTiming timing;
    auto t0 = steady_clock::time_point(seconds(1000));
    EXPECT_FALSE(timing.held_up(0, t0).has_value());
    EXPECT_EQ(timing.held_up(1000, t0), 0u);
    // Sent 10 ms later, arrived 35 ms later: held up 25 ms beyond the fastest delivery.
    EXPECT_EQ(timing.held_up(11000, t0 + microseconds(35000)), 25000u);
    // Faster than ever: becomes the new base.
    EXPECT_EQ(timing.held_up(50000, t0 + microseconds(40000)), 0u);
    // A huge time stamp saturates instead of overflowing.
    EXPECT_EQ(timing.held_up(UINT64_MAX, t0 + microseconds(41000)), 0u);
}
