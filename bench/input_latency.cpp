// Input latency between two cores over loopback: from qx_core_send_input on the driving
// core to the input callback of the driven one. 1000 records per second of pointer motion,
// with a key press and release every 50 ms; prints p50, p99 and the worst case.
//
// The benchmark moves into a network namespace of its own before any core starts (it needs
// root), so the cores' discovery traffic never leaves it. Usage: input_latency [seconds]
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mavrole_core.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Side {
    std::string device_id;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Send instants, indexed by the tag each record carries in `x`.
    const std::vector<Clock::time_point> *sent = nullptr;
    std::vector<double> latencies_us;
    std::vector<double> key_latencies_us;
    std::atomic<std::size_t> received{0};

    bool wait_for(const std::string &a, const std::string &b, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            for (const auto &e : events)
                if (e.find(a) != std::string::npos && e.find(b) != std::string::npos) return true;
            return false;
        });
    }
};

void on_event(const char *json, void *context) {
    auto *side = static_cast<Side *>(context);
    {
        std::lock_guard lock(side->mutex);
        side->events.emplace_back(json);
    }
    side->changed.notify_all();
}

void on_input(const QxInputEvent *event, void *context) {
    auto now = Clock::now();
    auto *side = static_cast<Side *>(context);
    auto tag = static_cast<std::size_t>(event->x);
    if (side->sent && tag < side->sent->size() && event->kind != 3) {
        auto us = std::chrono::duration<double, std::micro>(now - (*side->sent)[tag]).count();
        std::lock_guard lock(side->mutex);
        side->latencies_us.push_back(us);
        if (event->kind == 5 || event->kind == 6) side->key_latencies_us.push_back(us);
    }
    side->received.fetch_add(1);
}

// A private network: loopback plus a veth pair whose first end carries the cores' multicast.
bool enter_own_network() {
    if (unshare(CLONE_NEWNET) != 0) {
        std::perror("unshare(CLONE_NEWNET) (run as root)");
        return false;
    }
    const char *setup =
        "ip link set lo up && ip link add mvbench0 type veth peer name mvbench1 && ip link set mvbench1 up && "
        "ip link set mvbench0 up && ip addr add 10.77.250.1/24 dev mvbench0 && "
        "ip route add 224.0.0.0/4 dev mvbench0";
    return std::system(setup) == 0;
}

std::string config(const std::string &id, const std::string &name, int control_port) {
    return R"({"device_id":")" + id + R"(","device_name":")" + name + R"(","platform":"linux","control_port":)" +
           std::to_string(control_port) + R"(,"discovery_port":42420,"require_pairing":false})";
}

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (!enter_own_network()) return 2;

    Side a, b;
    a.device_id = "1e0f5a7c-0000-4000-8000-00000000000a";
    b.device_id = "1e0f5a7c-0000-4000-8000-00000000000b";
    QxCore *core_a = qx_core_create(config(a.device_id, "driver", 42431).c_str(), on_event, on_input, &a);
    QxCore *core_b = qx_core_create(config(b.device_id, "driven", 42432).c_str(), on_event, on_input, &b);
    if (!core_a || !core_b) {
        std::fprintf(stderr, "a core did not start\n");
        return 1;
    }
    if (!a.wait_for("\"peer_up\"", b.device_id, std::chrono::seconds(10))) {
        std::fprintf(stderr, "the cores did not find each other\n");
        return 1;
    }
    qx_core_connect(core_a, b.device_id.c_str());
    if (!a.wait_for("\"connected\"", b.device_id, std::chrono::seconds(10)) ||
        !b.wait_for("\"connected\"", a.device_id, std::chrono::seconds(10))) {
        std::fprintf(stderr, "the cores did not connect\n");
        return 1;
    }
    qx_core_set_input_target(core_a, b.device_id.c_str());

    const std::size_t total = static_cast<std::size_t>(seconds) * 1000;
    std::vector<Clock::time_point> sent(total + 1);
    b.sent = &sent;
    std::size_t keys = 0;
    auto next = Clock::now();
    for (std::size_t i = 1; i <= total; ++i) {
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        QxInputEvent e{};
        e.x = static_cast<double>(i);
        if (i % 50 == 0) {
            e.kind = (i / 50) % 2 ? 5 : 6;  // alternately press and release a key
            e.code = 0x04;
            ++keys;
        } else {
            e.kind = 1;
            e.delta_x = 1;
        }
        sent[i] = Clock::now();
        qx_core_send_input(core_a, &e);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<double> lat, key_lat;
    {
        std::lock_guard lock(b.mutex);
        lat = b.latencies_us;
        key_lat = b.key_latencies_us;
    }
    std::sort(lat.begin(), lat.end());
    std::sort(key_lat.begin(), key_lat.end());
    std::printf("sent %zu records (%zu keys) in %d s; %zu arrived\n", total, keys, seconds, lat.size());
    std::printf("latency p50 %.1f us, p99 %.1f us, worst %.1f us\n", percentile(lat, 0.50), percentile(lat, 0.99),
                lat.empty() ? 0.0 : lat.back());
    std::printf("keys only: p50 %.1f us, p99 %.1f us\n", percentile(key_lat, 0.50), percentile(key_lat, 0.99));
    qx_core_destroy(core_a);
    qx_core_destroy(core_b);
    return lat.empty() ? 1 : 0;
}
