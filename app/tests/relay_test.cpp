#include "bridge/core_bridge.h"
#include "fake_core.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace bridge;

namespace {

QxInputEvent record(std::uint32_t kind, std::uint32_t flags = 0, std::uint64_t sequence = 0) {
    QxInputEvent e{};
    e.kind = kind;
    e.flags = flags;
    e.sequence = sequence;
    return e;
}

QxInputEvent move(double dx, double dy, std::uint64_t sequence, std::uint32_t buttons = 0) {
    QxInputEvent e = record(1, 0, sequence);
    e.delta_x = dx;
    e.delta_y = dy;
    e.x = 100 + sequence;
    e.y = 200 + sequence;
    e.timestamp_micros = 1000 * sequence;
    e.buttons = buttons;
    return e;
}

// What reaches the main thread, in order: "e<n>" for an event, "i<n>" for an input record.
struct Recorder : CoreBridgeDelegate {
    std::vector<std::string> seen;
    std::vector<QxInputEvent> inputs;
    void core_bridge_received(const CoreEventEnvelope &event) override {
        seen.push_back("e" + std::to_string(event.transfer.value_or(0)));
    }
    void core_bridge_received_input(const QxInputEvent &event) override {
        seen.push_back("i" + std::to_string(event.sequence));
        inputs.push_back(event);
    }
};

// Counts the queued jobs the main thread runs.
class JobCounter : public QObject {
public:
    JobCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~JobCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int jobs = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall) ++jobs;
        return false;
    }
};

// Runs the main thread's queue until `done` holds, at most 20 s.
template <typename Done>
bool spin_until(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    QCoreApplication::processEvents();
    return done();
}

// Lets queued work run for a while without waiting for anything in particular.
void drain() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::string tick(std::uint64_t n) { return R"({"event":"tick","transfer":)" + std::to_string(n) + "}"; }

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_core::reset();
        bridge.set_delegate(&recorder);
        ASSERT_TRUE(bridge.start({}));
    }
    void TearDown() override { bridge.stop(); }

    Recorder recorder;
    CoreBridge bridge{fake_core::api()};
};

}  // namespace

TEST(InputBatchesMerge, RunsOfRelativeMoves) {
    struct Case {
        const char *name;
        std::vector<QxInputEvent> in;
        std::vector<std::uint64_t> out_sequences;
    };
    QxInputEvent pressed = move(1, 1, 2, 1);
    QxInputEvent with_shift = move(1, 1, 2);
    with_shift.modifiers = 0x1;
    QxInputEvent scroll = record(4, 0, 2);
    scroll.delta_x = 5;
    const Case cases[] = {
        {"three relative moves", {move(1, 2, 1), move(3, 4, 2), move(5, 6, 3)}, {3}},
        {"absolute move breaks the run", {move(1, 1, 1), record(1, 0x4, 2), move(1, 1, 3)}, {1, 2, 3}},
        {"two absolute moves stay apart", {record(1, 0x4, 1), record(1, 0x4, 2)}, {1, 2}},
        {"button down breaks the run", {move(1, 1, 1), record(2, 0, 2), move(1, 1, 3)}, {1, 2, 3}},
        {"buttons differ", {move(1, 1, 1), pressed}, {1, 2}},
        {"modifiers differ", {move(1, 1, 1), with_shift}, {1, 2}},
        {"scroll between moves", {move(1, 1, 1), scroll, move(1, 1, 3)}, {1, 2, 3}},
        {"empty", {}, {}},
    };
    for (const auto &c : cases) {
        const auto out = InputBatches::merged(c.in);
        std::vector<std::uint64_t> sequences;
        for (const auto &e : out) sequences.push_back(e.sequence);
        EXPECT_EQ(sequences, c.out_sequences) << c.name;
    }
    const auto merged = InputBatches::merged({move(1, 2, 1), move(3, 4, 2), move(5, 6, 3)});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].delta_x, 9);
    EXPECT_EQ(merged[0].delta_y, 12);
    EXPECT_EQ(merged[0].x, 103);
    EXPECT_EQ(merged[0].y, 203);
    EXPECT_EQ(merged[0].timestamp_micros, 3000u);
}

TEST(InputBatches, OpenCloseAndTake) {
    InputBatches batches;
    auto first = batches.add(record(5, 0, 1));
    ASSERT_TRUE(first);
    EXPECT_FALSE(batches.add(record(5, 0, 2)));
    batches.close_batch();
    auto second = batches.add(record(5, 0, 3));
    ASSERT_TRUE(second);
    EXPECT_EQ(batches.take(first).size(), 2u);
    // The second batch is still open until taken; records after the take open a new one.
    EXPECT_FALSE(batches.add(record(5, 0, 4)));
    EXPECT_EQ(batches.take(second).size(), 2u);
    EXPECT_TRUE(batches.take(second).empty());
    EXPECT_TRUE(batches.add(record(5, 0, 5)));
}

// A main thread that does not take its batch for a while faces a peer that sends on: the
// batch stops growing at its bound of moves and scrolls, a relative move merging into the
// one before it from then on (a position is kept: see below), and every key and button
// stays, in order.
TEST(InputBatches, CrowdedBatchDropsMotionAndKeepsKeysAndButtons) {
    InputBatches batches;
    auto batch = batches.add(record(5, 0, 1));
    std::vector<std::uint64_t> kept{1};
    std::uint64_t n = 2;
    for (std::size_t i = 0; i + 1 < InputBatches::crowded; ++i) batches.add(record(4, 0, n++));
    for (int i = 0; i < 100; ++i) batches.add(move(1, -1, n++));  // the first fills the batch
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t kind : {2u, 3u, 5u, 6u}) {
            kept.push_back(n);
            batches.add(record(kind, 0, n++));
        }
        for (int i = 0; i < 100; ++i) batches.add(record(4, 0, n++));
        batches.add(move(1, -1, n++));  // nothing to merge with: dropped
        batches.add(record(1, 0x4, n++));
    }
    std::vector<std::uint64_t> keys_and_buttons;
    std::vector<QxInputEvent> moves;
    std::size_t motion = 0;
    for (const auto &e : batches.take(batch)) {
        if (e.kind == 1) moves.push_back(e);
        if (e.kind == 1 || e.kind == 4)
            ++motion;
        else
            keys_and_buttons.push_back(e.sequence);
    }
    EXPECT_EQ(keys_and_buttons, kept);
    // The bound, and each round's position after its key.
    EXPECT_EQ(motion, InputBatches::crowded + 3);
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves[0].delta_x, 100);
    EXPECT_EQ(moves[0].delta_y, -100);
}

// Under crowding the last position the sender gave still arrives, where it came among keys
// and buttons: the pointer ends where the sender's pointer is.
TEST(InputBatches, CrowdedBatchKeepsTheLastPosition) {
    const auto at = [](std::uint64_t sequence) { return record(1, 0x4, sequence); };
    const auto scroll = [](std::uint64_t sequence) { return record(4, 0, sequence); };
    const auto key = [](std::uint64_t sequence) { return record(5, 0, sequence); };
    std::vector<QxInputEvent> many_positions;
    for (std::uint64_t n = 1; n <= 5000; ++n) many_positions.push_back(at(n));
    struct Case {
        const char *name;
        std::vector<QxInputEvent> tail;  // after the batch holds all but one of its moves
        std::vector<std::uint64_t> out;  // what follows those moves when taken
    };
    const Case cases[] = {
        {"a position replaces the one before", {at(1), at(2), at(3)}, {3}},
        {"a position after dropped motion", {scroll(1), move(1, 1, 2), scroll(3), at(4)}, {1, 4}},
        {"a key keeps the position before it", {at(1), key(2), at(3), at(4), key(5)}, {1, 2, 4, 5}},
        {"a position after a relative run", {move(1, 2, 1), move(3, 4, 2), at(3), move(1, 1, 4)}, {2, 3}},
        {"positions stay bounded", many_positions, {5000}},
    };
    for (const auto &c : cases) {
        InputBatches batches;
        auto batch = batches.add(key(100000));
        for (std::size_t i = 0; i + 1 < InputBatches::crowded; ++i) batches.add(scroll(100001 + i));
        for (const auto &e : c.tail) batches.add(e);
        const auto all = batches.take(batch);
        ASSERT_GE(all.size(), InputBatches::crowded) << c.name;
        std::vector<std::uint64_t> out;
        for (auto i = all.begin() + InputBatches::crowded; i != all.end(); ++i) out.push_back(i->sequence);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST_F(RelayTest, InputAroundAnEventKeepsItsPlace) {
    JobCounter counter;
    fake_core::emit_input(move(1, 1, 1));
    fake_core::emit_input(move(2, 2, 2));
    fake_core::emit_event(tick(3).c_str());
    fake_core::emit_event(tick(4).c_str());  // no batch open: nothing changes for input
    fake_core::emit_input(record(5, 0, 5));
    fake_core::emit_input(record(6, 0, 6));
    ASSERT_TRUE(spin_until([&] { return recorder.seen.size() == 5; }));
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"i2", "e3", "e4", "i5", "i6"}));
    EXPECT_EQ(recorder.inputs[0].delta_x, 3);
    EXPECT_EQ(counter.jobs, 4);  // one per event, one per batch
}

TEST_F(RelayTest, UndecodableEventStillClosesTheBatch) {
    JobCounter counter;
    fake_core::emit_input(record(5, 0, 1));
    fake_core::emit_event(R"({"event":"x","transfer":"not a number"})");
    fake_core::emit_input(record(5, 0, 2));
    fake_core::emit_event(nullptr);  // nothing at all, not even closing the batch
    fake_core::state().on_event(tick(9).c_str(), nullptr);
    fake_core::state().on_input(nullptr, fake_core::state().context);
    fake_core::emit_input(record(5, 0, 3));
    ASSERT_TRUE(spin_until([&] { return recorder.seen.size() == 3; }));
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"i1", "i2", "i3"}));
    drain();
    EXPECT_EQ(counter.jobs, 2);  // two batches; the dropped event and the empty calls cost nothing
}

TEST_F(RelayTest, BatchKeepsCollectingUntilTaken) {
    JobCounter counter;
    fake_core::emit_input(record(5, 0, 1));
    // The delivery job is queued by now, but records keep joining its batch until it runs
    // on this thread. A while for anything else that wrongly took the batch to do so (a
    // slow machine only gives it longer).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fake_core::emit_input(record(5, 0, 2));
    fake_core::emit_input(record(5, 0, 3));
    ASSERT_TRUE(spin_until([&] { return recorder.seen.size() == 3; }));
    EXPECT_EQ(counter.jobs, 1);
    // After the take, a record opens a new batch with a job of its own.
    fake_core::emit_input(record(5, 0, 4));
    ASSERT_TRUE(spin_until([&] { return recorder.seen.size() == 4; }));
    EXPECT_EQ(counter.jobs, 2);
}

namespace {

// A receiver that notes what reaches it, for the relay on its own.
class Notes : public QObject {
public:
    std::vector<std::string> seen;
};

// Opens once, and lets every waiter through from then on.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace

TEST(RelayBulky, InputOvertakesABulkyItemAndTheEventsBehindIt) {
    Notes notes;
    Gate decoded;
    {
        CallbackRelay<Notes> relay(&notes);
        auto event = [&](std::string name) {
            relay.enqueue([name] { return std::optional<std::string>(name); },
                          [](Notes &n, std::string v) { n.seen.push_back(v); });
        };
        auto input = [&](std::string name) {
            const auto order = relay.hand_over();
            relay.deliver_soon([name](Notes &n) { n.seen.push_back(name); });
        };
        event("e1");
        relay.enqueue_bulky(
            [&] {
                decoded.wait();
                return std::optional<std::string>("e2");
            },
            [](Notes &n, std::string v) { n.seen.push_back(v); });
        event("e3");
        input("i4");
        input("i5");
        // The bulky item is held in its decoding until the gate opens: the input gets
        // through meanwhile, the event behind the bulky item waits for it.
        ASSERT_TRUE(spin_until([&] { return notes.seen.size() == 3; }));
        EXPECT_EQ(notes.seen, (std::vector<std::string>{"e1", "i4", "i5"}));
        decoded.open();
        ASSERT_TRUE(spin_until([&] { return notes.seen.size() == 5; }));
        EXPECT_EQ(notes.seen, (std::vector<std::string>{"e1", "i4", "i5", "e2", "e3"}));

        // A bulky item that does not decode delivers nothing and holds nothing up.
        relay.enqueue_bulky([] { return std::optional<std::string>(); },
                            [](Notes &n, std::string v) { n.seen.push_back(v); });
        event("e6");
        ASSERT_TRUE(spin_until([&] { return notes.seen.size() == 6; }));
        EXPECT_EQ(notes.seen.back(), "e6");
    }
    drain();
    EXPECT_EQ(notes.seen.size(), 6u);
}

TEST(RelayBulky, StoppingWhileABulkyItemDecodesDeliversNothingMore) {
    Notes notes;
    Gate decoded, started;
    {
        CallbackRelay<Notes> relay(&notes);
        relay.enqueue_bulky(
            [&] {
                started.open();
                decoded.wait();
                return std::optional<std::string>("bulky");
            },
            [](Notes &n, std::string v) { n.seen.push_back(v); });
        relay.enqueue([] { return std::optional<std::string>("after"); },
                      [](Notes &n, std::string v) { n.seen.push_back(v); });
        started.wait();
        relay.clear_receiver();
        decoded.open();  // the relay goes while the decoding ends
    }
    drain();
    EXPECT_TRUE(notes.seen.empty());
}

TEST_F(RelayTest, BulkyEventsKeepTheirPlaceAmongEvents) {
    // Events long enough to be decoded beside the others still arrive in the order the
    // core gave them, and no input is lost or reordered around them.
    const std::string padding(CoreBridge::bulky_event_bytes, 'x');
    std::vector<std::string> events, inputs;
    for (std::uint64_t n = 1; n <= 60; ++n) {
        if (n % 3 == 0) {
            fake_core::emit_input(record(5, 0, n));
            inputs.push_back("i" + std::to_string(n));
            continue;
        }
        const std::string text =
            n % 4 == 1 ? R"({"event":"tick","pad":")" + padding + R"(","transfer":)" + std::to_string(n) + "}"
                       : tick(n);
        fake_core::emit_event(text.c_str());
        events.push_back("e" + std::to_string(n));
    }
    ASSERT_TRUE(spin_until([&] { return recorder.seen.size() == events.size() + inputs.size(); }));
    std::vector<std::string> seen_events, seen_inputs;
    for (const auto &s : recorder.seen) (s[0] == 'e' ? seen_events : seen_inputs).push_back(s);
    EXPECT_EQ(seen_events, events);
    EXPECT_EQ(seen_inputs, inputs);
}

TEST_F(RelayTest, NothingArrivesAfterStop) {
    fake_core::emit_input(record(5, 0, 1));
    fake_core::emit_event(tick(2).c_str());
    bridge.stop();
    EXPECT_EQ(fake_core::state().live_cores.load(), 0);
    drain();
    EXPECT_TRUE(recorder.seen.empty());
}

namespace {

// Four core threads call both callbacks at once; `serialised` makes each call hold
// one lock, so that the calls have one total order to compare against.
void run_storm(RelayTest *, Recorder &recorder, bool serialised, bool main_busy_meanwhile, int *jobs_out,
               int *runs_out) {
    constexpr int threads = 4;
    constexpr int per_thread = 5000;
    std::mutex order;
    std::atomic<std::uint64_t> next{1};
    std::vector<std::vector<std::string>> per_thread_sent(threads);
    std::vector<std::string> total_order;
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            std::mt19937 random(t + 1);
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < per_thread; ++i) {
                std::unique_lock lock(order, std::defer_lock);
                if (serialised) lock.lock();
                const std::uint64_t n = next.fetch_add(1);
                std::string label;
                if (random() % 10 == 0) {
                    label = "e" + std::to_string(n);
                    fake_core::emit_event(tick(n).c_str());
                } else {
                    label = "i" + std::to_string(n);
                    fake_core::emit_input(record(5, 0, n));  // key downs: never merged
                }
                per_thread_sent[t].push_back(label);
                if (serialised) total_order.push_back(label);
            }
        });
    }
    go = true;
    if (main_busy_meanwhile) {
        while (next.load() <= threads * per_thread) QCoreApplication::processEvents();
    }
    for (auto &thread : pool) thread.join();
    ASSERT_TRUE(spin_until([&] { return recorder.seen.size() == std::size_t(threads * per_thread); }))
        << recorder.seen.size();

    // Nothing lost, nothing doubled, and every thread's own calls in their order.
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < recorder.seen.size(); ++i) {
        ASSERT_TRUE(position.emplace(recorder.seen[i], i).second) << recorder.seen[i];
    }
    for (const auto &sent : per_thread_sent) {
        for (std::size_t i = 1; i < sent.size(); ++i) {
            ASSERT_LT(position.at(sent[i - 1]), position.at(sent[i]));
        }
    }
    if (serialised) {
        EXPECT_EQ(recorder.seen, total_order);
    }
    if (runs_out != nullptr) {
        int runs = 0;
        for (std::size_t i = 0; i < total_order.size(); ++i)
            runs += total_order[i][0] == 'i' && (i == 0 || total_order[i - 1][0] == 'e');
        *runs_out = runs;
    }
    (void)jobs_out;
}

}  // namespace

TEST_F(RelayTest, StormFromFourThreadsKeepsCallbackOrder) {
    int runs = 0;
    JobCounter counter;
    run_storm(this, recorder, true, false, nullptr, &runs);
    // The main thread delivered nothing meanwhile: each run of input between two events is one job.
    std::size_t events = 0;
    for (const auto &s : recorder.seen) events += s[0] == 'e';
    EXPECT_EQ(counter.jobs, int(events) + runs);
}

TEST_F(RelayTest, StormWhileTheMainThreadDelivers) {
    run_storm(this, recorder, true, true, nullptr, nullptr);
}

TEST_F(RelayTest, StormWithoutCommonOrderLosesNothing) {
    run_storm(this, recorder, false, true, nullptr, nullptr);
}
