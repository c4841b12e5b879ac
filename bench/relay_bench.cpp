// The callback relay under load: a core thread hands over 100,000 events and
// 100,000 input records; the main thread, otherwise idle, receives them.
//
// Reported per run: the added latency from the callback's call to the delegate
// on the main thread (p50, p99, max), paced at one item per 20 us, and the burst
// throughput. The baseline is the bare hop the relay cannot avoid: a queued call
// from the same thread to the main thread, measured the same way in the same run.
#include "bridge/core_bridge.h"
#include "fake_core.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int items = 100000;
constexpr auto pace = std::chrono::microseconds(20);

std::uint64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Latencies : bridge::CoreBridgeDelegate {
    std::vector<double> micros;
    void core_bridge_received(const bridge::CoreEventEnvelope &event) override {
        micros.push_back((now_ns() - event.updated_ms.value_or(0)) / 1000.0);
    }
    void core_bridge_received_input(const QxInputEvent &event) override {
        micros.push_back((now_ns() - event.sequence) / 1000.0);
    }
};

void wait_until(const std::function<bool()> &done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void report(benchmark::State &state, std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[std::min(micros.size() - 1, std::size_t(q * micros.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}

// kind: 0 events, 1 input records. paced: one item every 20 us, else a burst.
void run_relay(benchmark::State &state, int kind, bool paced) {
    for (auto _ : state) {
        fake_core::reset();
        Latencies latencies;
        latencies.micros.reserve(items);
        bridge::CoreBridge core(fake_core::api());
        core.set_delegate(&latencies);
        core.start({});
        QElapsedTimer timer;
        timer.start();
        std::thread producer([kind, paced] {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < items; ++i) {
                if (paced) {
                    next += pace;
                    while (std::chrono::steady_clock::now() < next) {}
                }
                if (kind == 0) {
                    const std::string text =
                        R"({"event":"tick","updated_ms":)" + std::to_string(now_ns()) + "}";
                    fake_core::emit_event(text.c_str());
                } else {
                    QxInputEvent e{};
                    e.kind = 5;  // key down: never merged, so every record is timed
                    e.sequence = now_ns();
                    fake_core::emit_input(e);
                }
            }
        });
        wait_until([&] { return latencies.micros.size() == std::size_t(items); });
        producer.join();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        core.stop();
        report(state, std::move(latencies.micros));
    }
    state.SetItemsProcessed(state.iterations() * items);
}

void run_baseline(benchmark::State &state, bool paced) {
    for (auto _ : state) {
        std::vector<double> micros;
        micros.reserve(items);
        QElapsedTimer timer;
        timer.start();
        std::thread producer([&micros, paced] {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < items; ++i) {
                if (paced) {
                    next += pace;
                    while (std::chrono::steady_clock::now() < next) {}
                }
                const std::uint64_t stamp = now_ns();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [&micros, stamp] { micros.push_back((now_ns() - stamp) / 1000.0); },
                    Qt::QueuedConnection);
            }
        });
        wait_until([&] { return micros.size() == std::size_t(items); });
        producer.join();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        report(state, std::move(micros));
    }
    state.SetItemsProcessed(state.iterations() * items);
}

void BM_BaselineHop_Paced(benchmark::State &state) { run_baseline(state, true); }
void BM_RelayEvents_Paced(benchmark::State &state) { run_relay(state, 0, true); }
void BM_RelayInput_Paced(benchmark::State &state) { run_relay(state, 1, true); }
void BM_BaselineHop_Burst(benchmark::State &state) { run_baseline(state, false); }
void BM_RelayEvents_Burst(benchmark::State &state) { run_relay(state, 0, false); }
void BM_RelayInput_Burst(benchmark::State &state) { run_relay(state, 1, false); }

BENCHMARK(BM_BaselineHop_Paced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayEvents_Paced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayInput_Paced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineHop_Burst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayEvents_Burst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayInput_Burst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
