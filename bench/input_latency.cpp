// Input latency between two cores over loopback: from qx_core_send_input on the driving
// core to the input callback of the driven one. 1000 records per second of pointer motion,
// with a key press and release every 50 ms; prints p50, p99 and the worst case.
//
// With "clipboard", both cores share the clipboard and the driving core also hands over a new
// 8 MiB clipboard every 0.5 s, which goes to the driven core over the data link while input
// flows; the driven core counts the clipboards it receives.
//
// The benchmark moves into a network namespace of its own before any core starts (it needs
// root), so the cores' discovery traffic never leaves it.
//
// Before the cores start, the same schedule of records crosses a UDP ping-pong between two
// threads on loopback (half of each round trip is the reference latency), and for both the
// context switches and system calls of the whole process per 1,000 records are printed.
// Usage: input_latency [seconds] [clipboard]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "counters.h"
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
    std::atomic<std::size_t> clipboards{0};
    std::atomic<std::size_t> clipboards_sent{0};

    bool wait_for(const std::string &a, const std::string &b, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            for (const auto &e : events)
                if (e.find(a) != std::string::npos && e.find(b) != std::string::npos) return true;
            return false;
        });
    }
};

// Whether the event is named `name`; only the start is searched, as a clipboard event is large.
bool event_is(std::string_view json, std::string_view name) {
    const std::string key = "\"event\":\"" + std::string(name) + "\"";
    return json.substr(0, 256).find(key) != std::string_view::npos;
}

void on_event(const char *json, void *context) {
    auto *side = static_cast<Side *>(context);
    std::string_view text(json);
    if (event_is(text, "clipboard")) {
        side->clipboards.fetch_add(1);
        text = text.substr(0, 256);
    } else if (event_is(text, "clipboard_sent")) {
        side->clipboards_sent.fetch_add(1);
    }
    {
        std::lock_guard lock(side->mutex);
        side->events.emplace_back(text.substr(0, 4096));
    }
    side->changed.notify_all();
}

void on_input(const QxInputEvent *event, void *context) {
    auto now = Clock::now();
    auto *side = static_cast<Side *>(context);
    auto tag = static_cast<std::size_t>(event->x);
    // Tags start at 1; an event that carries no tag of ours (x 0) is not timed.
    if (side->sent && tag > 0 && tag < side->sent->size() && event->kind != 3 &&
        (*side->sent)[tag] != Clock::time_point{}) {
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
    const char *setup = "ip link set lo up && ip link add mvbench0 type veth peer name mvbench1 && ip link "
                        "set mvbench1 up && "
                        "ip link set mvbench0 up && ip addr add 10.77.250.1/24 dev mvbench0 && "
                        "ip route add 224.0.0.0/4 dev mvbench0";
    return std::system(setup) == 0;
}

std::string config(const std::string &id, const std::string &name, int control_port, bool clipboard) {
    return R"({"device_id":")" + id + R"(","device_name":")" + name +
           R"(","platform":"linux","control_port":)" + std::to_string(control_port) +
           R"(,"discovery_port":42420,"require_pairing":false,"clipboard":)" +
           (clipboard ? "true" : "false") + "}";
}

std::string base64(const std::vector<unsigned char> &bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Clipboards of 16 formats filling the 8 MiB limit, each different from the others: the
// first bytes of the first format carry the variant number.
class BulkClipboards {
public:
    static constexpr std::size_t format_count = 16;
    static constexpr std::size_t limit = 8 * 1024 * 1024;

    explicit BulkClipboards(std::size_t count) {
        const std::string mime_prefix = "application/x-bench-";
        const std::size_t mime_size = mime_prefix.size() + 2;
        const std::size_t data_size = (limit - 2 - format_count * (6 + mime_size)) / format_count;
        std::vector<unsigned char> data(data_size);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
        encoded_size_ = 2 + format_count * (6 + mime_size + data_size);

        std::string first_data;
        std::string json = R"({"formats":[)";
        for (std::size_t f = 0; f < format_count; ++f) {
            char mime[8];
            std::snprintf(mime, sizeof mime, "%02zu", f);
            if (f) json += ',';
            json += R"({"mime":")" + mime_prefix + mime + R"(","data":")";
            if (f == 0) variable_at_ = json.size();
            json += base64(data);
            json += R"("})";
        }
        json += "]}";
        // Each variant changes the first three bytes of the first format: four whole base64 digits.
        for (std::size_t k = 0; k < count; ++k) {
            std::vector<unsigned char> head(data.begin(), data.begin() + 3);
            head[0] = static_cast<unsigned char>(k);
            head[1] = static_cast<unsigned char>(k >> 8);
            head[2] = static_cast<unsigned char>(k >> 16);
            std::string variant = json;
            variant.replace(variable_at_, 4, base64(head));
            variants_.push_back(std::move(variant));
        }
    }

    const std::string &json(std::size_t k) const { return variants_[k % variants_.size()]; }
    std::size_t encoded_size() const { return encoded_size_; }

private:
    std::vector<std::string> variants_;
    std::size_t variable_at_ = 0;
    std::size_t encoded_size_ = 0;
};

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

// One datagram per record on the same 1 ms schedule, echoed by a second thread: half the
// round trip is what the kernel alone needs to carry a record to another thread.
struct Reference {
    std::vector<double> latencies_us;
    bench::Counts counts;
};

Reference udp_reference(std::size_t total) {
    Reference out;
    int a = ::socket(AF_INET, SOCK_DGRAM, 0), b = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(b, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::getsockname(b, reinterpret_cast<sockaddr *>(&addr), &len);
    ::connect(a, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    std::thread echo([b] {
        char buf[128];
        sockaddr_in from{};
        for (;;) {
            socklen_t n = sizeof from;
            auto got = ::recvfrom(b, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &n);
            if (got <= 0) continue;
            ::sendto(b, buf, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr *>(&from), n);
            if (got == 1) return;  // the last one
        }
    });
    bench::ThreadCounters counters;
    counters.start();
    char record[88] = {};
    auto next = Clock::now();
    for (std::size_t i = 1; i <= total; ++i) {
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        const auto sent = Clock::now();
        ::send(a, record, sizeof record, 0);
        ::recv(a, record, sizeof record, 0);
        out.latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count() /
                                   2);
    }
    out.counts = counters.stop();
    ::send(a, record, 1, 0);
    echo.join();
    ::close(a);
    ::close(b);
    std::sort(out.latencies_us.begin(), out.latencies_us.end());
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const bool with_clipboard = argc > 2 && std::string(argv[2]) == "clipboard";
    if (argc > 2 && !with_clipboard) {
        std::fprintf(stderr, "usage: input_latency [seconds] [clipboard]\n");
        return 2;
    }
    if (!enter_own_network()) return 2;
    const Reference reference = udp_reference(static_cast<std::size_t>(seconds) * 1000);

    // One clipboard before the measurement, then one every 0.5 s while it runs.
    constexpr auto clipboard_period = std::chrono::milliseconds(500);
    const std::size_t clipboard_count = with_clipboard ? static_cast<std::size_t>(seconds) * 2 + 1 : 0;
    const BulkClipboards clipboards(clipboard_count);

    Side a, b;
    a.device_id = "1e0f5a7c-0000-4000-8000-00000000000a";
    b.device_id = "1e0f5a7c-0000-4000-8000-00000000000b";
    QxCore *core_a =
        qx_core_create(config(a.device_id, "driver", 42431, with_clipboard).c_str(), on_event, on_input, &a);
    QxCore *core_b =
        qx_core_create(config(b.device_id, "driven", 42432, with_clipboard).c_str(), on_event, on_input, &b);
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
    // The first record makes B the driven peer, which the clipboard follows.
    QxInputEvent first{};
    first.kind = 1;
    qx_core_send_input(core_a, &first);

    if (with_clipboard) {
        std::printf("clipboard of %zu bytes (%zu formats), JSON of %zu bytes, every %lld ms\n",
                    clipboards.encoded_size(), BulkClipboards::format_count, clipboards.json(0).size(),
                    static_cast<long long>(clipboard_period.count()));
        // The first one shows that the data link carries clipboards before anything is measured.
        if (!qx_core_set_clipboard(core_a, clipboards.json(0).c_str())) {
            std::fprintf(stderr, "the driving core refused the clipboard\n");
            return 1;
        }
        const auto limit = Clock::now() + std::chrono::seconds(15);
        while (b.clipboards.load() == 0 && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (b.clipboards.load() == 0) {
            std::fprintf(
                stderr,
                "no clipboard reached the driven core within 15 s (%zu clipboard_sent on the driving core)\n",
                a.clipboards_sent.load());
            return 1;
        }
    }
    const std::size_t clipboards_before = b.clipboards.load();
    const std::size_t sent_before = a.clipboards_sent.load();

    const std::size_t total = static_cast<std::size_t>(seconds) * 1000;
    std::vector<Clock::time_point> sent(total + 1);
    b.sent = &sent;
    std::size_t keys = 0;
    auto next = Clock::now();
    std::atomic<bool> sending{true};
    bench::ThreadCounters counters;
    counters.start();
    std::size_t clipboards_set = 0;
    double set_call_max_ms = 0, set_call_total_ms = 0;
    double send_call_max_us = 0;
    std::thread clipboard_thread;
    if (with_clipboard) {
        clipboard_thread = std::thread([&, start = next] {
            for (std::size_t k = 1; k < clipboard_count && sending.load(); ++k) {
                std::this_thread::sleep_until(start + clipboard_period * static_cast<int>(k));
                if (!sending.load()) break;
                const auto call = Clock::now();
                if (qx_core_set_clipboard(core_a, clipboards.json(k).c_str())) ++clipboards_set;
                const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - call).count();
                set_call_max_ms = std::max(set_call_max_ms, ms);
                set_call_total_ms += ms;
            }
        });
    }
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
        send_call_max_us = std::max(
            send_call_max_us, std::chrono::duration<double, std::micro>(Clock::now() - sent[i]).count());
    }
    sending.store(false);
    const bench::Counts counts = counters.stop();
    if (clipboard_thread.joinable()) clipboard_thread.join();
    const std::size_t clipboards_during = b.clipboards.load() - clipboards_before;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (with_clipboard) {
        // Lets the last clipboards land, so that the count says how many got through.
        auto seen = b.clipboards.load();
        for (int quiet = 0; quiet < 20; ++quiet) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (b.clipboards.load() != seen) {
                seen = b.clipboards.load();
                quiet = 0;
            }
        }
    }

    std::vector<double> lat, key_lat;
    {
        std::lock_guard lock(b.mutex);
        lat = b.latencies_us;
        key_lat = b.key_latencies_us;
    }
    std::sort(lat.begin(), lat.end());
    std::sort(key_lat.begin(), key_lat.end());
    std::printf("sent %zu records (%zu keys) in %d s; %zu arrived\n", total, keys, seconds, lat.size());
    std::printf("latency p50 %.1f us, p99 %.1f us, worst %.1f us\n", percentile(lat, 0.50),
                percentile(lat, 0.99), lat.empty() ? 0.0 : lat.back());
    std::printf("keys only: p50 %.1f us, p99 %.1f us\n", percentile(key_lat, 0.50),
                percentile(key_lat, 0.99));
    std::printf("UDP ping-pong halved (reference): p50 %.1f us, p99 %.1f us, worst %.1f us\n",
                percentile(reference.latencies_us, 0.50), percentile(reference.latencies_us, 0.99),
                reference.latencies_us.empty() ? 0.0 : reference.latencies_us.back());
    const double thousands = static_cast<double>(total) / 1000.0;
    std::printf("per 1,000 records, whole process: cores %s; UDP reference %s\n",
                bench::describe(counts.per(thousands)).c_str(),
                bench::describe(reference.counts.per(thousands)).c_str());
    if (with_clipboard)
        std::printf("clipboards: %zu set on the driving core during the run, %zu sent (clipboard_sent), "
                    "%zu received by the driven core during the run, %zu after it (plus %zu before)\n",
                    clipboards_set, a.clipboards_sent.load() - sent_before, clipboards_during,
                    b.clipboards.load() - clipboards_before - clipboards_during, clipboards_before);
    if (with_clipboard)
        std::printf("qx_core_set_clipboard call: mean %.1f ms, worst %.1f ms; qx_core_send_input call: worst "
                    "%.1f us\n",
                    clipboards_set ? set_call_total_ms / static_cast<double>(clipboards_set) : 0.0,
                    set_call_max_ms, send_call_max_us);
    qx_core_destroy(core_a);
    qx_core_destroy(core_b);
    return lat.empty() ? 1 : 0;
}
