// The channels' hand-over rules: how often they wake the other side, and that every way a
// wait can end (a send, room, a closed end, a cancelled waiter) loses nothing.
#include "channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "mavrole_test/blocked.h"
#include "mavrole_test/eventually.h"

using namespace std::chrono_literals;
using mavrole_test::eventually;
using mavrole_test::thread_blocked;

namespace {

std::vector<int> drain(chan::Receiver<int> &rx) {
    std::vector<int> out;
    int item = 0;
    while (rx.try_recv(item) == chan::RecvStatus::Item) out.push_back(item);
    return out;
}

std::vector<int> count_up(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

}  // namespace

// A burst of sends into a queue the receiver has not emptied yet wakes it once; the next
// burst after it has drained wakes it again. Every item arrives, in order.
TEST(Channel, BurstWakesTheReceiverOnce) {
    auto [tx, rx] = chan::unbounded<int>();
    std::atomic<int> wakes = 0;
    rx.set_notify([&] { ++wakes; });
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(i));
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(drain(rx), count_up(0, 100));

    // Senders on other threads, racing the receiver: nothing lost.
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, sender = tx, t] {
            for (int i = 0; i < 1000; ++i) ASSERT_TRUE(sender.send(t * 1000 + i));
        });
    std::vector<int> got;
    while (got.size() < 4000) {
        int item = 0;
        if (rx.try_recv(item) == chan::RecvStatus::Item) got.push_back(item);
    }
    for (auto &s : senders) s.join();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, count_up(0, 4000));
}

// A receiver blocked in recv is woken by the first send and then takes the rest without
// waiting; a receiver whose senders all went takes what is queued before it sees Closed.
TEST(Channel, BlockedReceiverGetsEveryItemThenClosed) {
    auto [tx, rx] = chan::unbounded<int>();
    std::atomic<pid_t> receiver = 0;
    auto got = std::async(std::launch::async, [&rx, &receiver] {
        receiver = mavrole_test::thread_id();
        std::vector<int> out;
        int item = 0;
        chan::RecvStatus status;
        while ((status = rx.recv(item)) == chan::RecvStatus::Item) out.push_back(item);
        EXPECT_EQ(status, chan::RecvStatus::Closed);
        return out;
    });
    // Nothing but recv is left for that thread: once it sleeps, it sleeps there.
    EXPECT_TRUE(eventually([&] { return thread_blocked(receiver); }));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(tx.send(i));
    {
        auto last = std::move(tx);
        for (int i = 50; i < 60; ++i) ASSERT_TRUE(last.send(i));
    }  // the last sender goes
    EXPECT_EQ(got.get(), count_up(0, 60));

    // recv_for ends at its limit with nothing, and a later send is still delivered.
    auto [tx2, rx2] = chan::unbounded<int>();
    int item = -1;
    EXPECT_EQ(rx2.recv_for(item, 10ms), chan::RecvStatus::Empty);
    ASSERT_TRUE(tx2.send(7));
    EXPECT_EQ(rx2.recv_for(item, 1s), chan::RecvStatus::Item);
    EXPECT_EQ(item, 7);
}

// Senders waiting for room on a full bounded channel are woken once the queue has drained
// to half its capacity, not at every slot, and then fill it again.
TEST(Channel, WaitingSendersAreWokenAtHalf) {
    auto [tx, rx] = chan::bounded<int>(4);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(tx.send(i));
    int pending = 4;
    std::atomic<int> calls = 0;
    EXPECT_EQ(tx.send_or_notify(pending, {}, [&] { ++calls; }), chan::Sender<int>::Queued::Waiting);
    EXPECT_EQ(pending, 4);  // still the caller's

    int item = 0;
    ASSERT_EQ(rx.try_recv(item), chan::RecvStatus::Item);  // 3 left
    EXPECT_EQ(calls.load(), 0);
    ASSERT_EQ(rx.try_recv(item), chan::RecvStatus::Item);  // 2 left: half
    EXPECT_EQ(calls.load(), 1);
    ASSERT_EQ(rx.try_recv(item), chan::RecvStatus::Item);
    EXPECT_EQ(calls.load(), 1);  // called once

    // A thread blocked in send_wait gets the room the same way.
    auto [tx2, rx2] = chan::bounded<int>(4);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(tx2.send(i));
    std::atomic<int> sent = 4;
    std::thread producer([&, sender = tx2] {
        for (int i = 4; i < 40; ++i) {
            if (!sender.send_wait(i)) return;
            ++sent;
        }
    });
    std::vector<int> got;
    while (got.size() < 40) {
        int next = 0;
        if (rx2.recv_for(next, 2s) != chan::RecvStatus::Item) break;
        got.push_back(next);
    }
    producer.join();
    EXPECT_EQ(got, count_up(0, 40));
    EXPECT_EQ(sent.load(), 40);
}

// A wait for room ends when the receiver goes (the link closed) or when the waiter is
// cancelled (wake_waiting with its stop condition set); the item is never taken from it.
TEST(Channel, ClosedOrCancelledWaitEndsWithTheItemKept) {
    {
        auto [tx, rx] = chan::bounded<int>(2);
        ASSERT_TRUE(tx.send(1));
        ASSERT_TRUE(tx.send(2));
        int pending = 3;
        std::atomic<int> calls = 0;
        ASSERT_EQ(tx.send_or_notify(pending, {}, [&] { ++calls; }), chan::Sender<int>::Queued::Waiting);
        std::atomic<pid_t> blocked_id = 0, timed_id = 0;
        auto blocked = std::async(std::launch::async, [sender = tx, &blocked_id] {
            blocked_id = mavrole_test::thread_id();
            return sender.send_wait(4);
        });
        auto timed = std::async(std::launch::async, [sender = tx, &timed_id] {
            timed_id = mavrole_test::thread_id();
            int item = 5;
            auto outcome = sender.send_wait_for(item, 10s);
            return std::make_pair(outcome, item);
        });
        // Both senders are waiting for room now, not still on their way to it.
        EXPECT_TRUE(eventually([&] { return thread_blocked(blocked_id) && thread_blocked(timed_id); }));
        rx.close();
        EXPECT_EQ(calls.load(), 1);
        EXPECT_FALSE(blocked.get());
        auto [outcome, item] = timed.get();
        EXPECT_EQ(outcome, chan::Sender<int>::Timed::Closed);
        EXPECT_EQ(item, 5);
        EXPECT_EQ(tx.send_or_notify(pending, {}, [] {}), chan::Sender<int>::Queued::Closed);
        EXPECT_EQ(pending, 3);
    }
    {
        auto [tx, rx] = chan::bounded<int>(2);
        ASSERT_TRUE(tx.send(1));
        ASSERT_TRUE(tx.send(2));
        std::atomic<bool> cancelled = false;
        const std::function<bool()> stop = [&] { return cancelled.load(); };
        int pending = 3;
        std::atomic<int> calls = 0;
        ASSERT_EQ(tx.send_or_notify(pending, stop, [&] { ++calls; }), chan::Sender<int>::Queued::Waiting);
        cancelled = true;
        tx.wake_waiting();
        EXPECT_EQ(calls.load(), 1);
        // The woken waiter tries again and learns it was stopped; its item is still its own.
        EXPECT_EQ(tx.send_or_notify(pending, stop, [&] { ++calls; }), chan::Sender<int>::Queued::Stopped);
        EXPECT_EQ(pending, 3);
        // What was queued before stays queued for the receiver.
        EXPECT_EQ(drain(rx), (std::vector<int>{1, 2}));
        EXPECT_EQ(calls.load(), 1);
    }
}

// A bounded channel that is full turns ordinary sends away and says why, while the item
// that must not be lost still gets in behind the others.
TEST(Channel, FullChannelRefusesSendsButNotTheItemThatMustArrive) {
    auto [tx, rx] = chan::bounded<int>(2);
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.send(2));
    EXPECT_FALSE(tx.send(3));
    int item = 4;
    EXPECT_EQ(tx.send_wait_for(item, 0s), chan::Sender<int>::Timed::Full);
    EXPECT_TRUE(tx.send_beyond_capacity(5));
    EXPECT_EQ(drain(rx), (std::vector<int>{1, 2, 5}));
    rx.close();
    EXPECT_EQ(tx.send_wait_for(item, 0s), chan::Sender<int>::Timed::Closed);
    EXPECT_FALSE(tx.send_beyond_capacity(6));
}
