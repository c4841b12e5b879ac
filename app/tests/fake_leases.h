// A core that only knows remote-file leases, for the file server and local copies:
// every entry's bytes follow from (entry, offset), reads come in pieces smaller than a
// frame, and a test can make reads of one entry fail or wait.
#pragma once

#include "bridge/core_api.h"
#include "fake_core.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake_leases {

inline unsigned char byte_at(std::uint32_t entry, std::uint64_t offset) {
    return static_cast<unsigned char>(offset * 31 + entry * 7 + (offset >> 12));
}

inline std::string bytes(std::uint32_t entry, std::uint64_t from, std::uint64_t count) {
    std::string out(count, '\0');
    for (std::uint64_t i = 0; i < count; ++i) out[i] = static_cast<char>(byte_at(entry, from + i));
    return out;
}

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int opens = 0;
    std::vector<std::string> closes;  // reasons, "<null>" for none
    std::atomic<int> failing_entry{-1};
    std::atomic<std::uint64_t> failing_from{0};  // reads of the failing entry from here on fail
    std::atomic<int> read_delay_ms{0};
    std::atomic<int> reads_running{0};
    std::atomic<int> most_reads_running{0};
    std::atomic<int> gated_entry{-1};  // reads of it wait until the gate opens
    bool gate_open = false;
    std::size_t piece = 200000;  // the most one read gives
};

inline State &state() {
    static State s;
    return s;
}

inline void reset() {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.opens = 0;
    s.closes.clear();
    s.failing_entry = -1;
    s.failing_from = 0;
    s.read_delay_ms = 0;
    s.reads_running = 0;
    s.most_reads_running = 0;
    s.gated_entry = -1;
    s.gate_open = false;
}

inline void open_gate() {
    {
        std::lock_guard lock(state().mutex);
        state().gate_open = true;
    }
    state().changed.notify_all();
}

inline std::vector<std::string> closes() {
    std::lock_guard lock(state().mutex);
    return state().closes;
}

inline const bridge::CoreApi &api() {
    static bridge::CoreApi table = [] {
        bridge::CoreApi t = fake_core::api();
        t.revoke_file_streams = [](QxCore *) { return true; };
        t.open_remote_files = [](QxCore *, const char *, std::uint32_t) -> QxFileLease * {
            std::lock_guard lock(state().mutex);
            ++state().opens;
            return reinterpret_cast<QxFileLease *>(new int(0));
        };
        t.lease_read = [](QxFileLease *, std::uint32_t entry, std::uint64_t offset, void *buffer,
                          std::size_t capacity) -> std::size_t {
            if (static_cast<int>(entry) == state().gated_entry) {
                std::unique_lock lock(state().mutex);
                state().changed.wait(lock, [] { return state().gate_open; });
            }
            if (static_cast<int>(entry) == state().failing_entry && offset >= state().failing_from)
                return static_cast<std::size_t>(-1);
            int running = ++state().reads_running;
            for (int most = state().most_reads_running; running > most;)
                state().most_reads_running.compare_exchange_weak(most, running);
            if (int ms = state().read_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            --state().reads_running;
            std::size_t n = std::min(capacity, state().piece);
            auto out = static_cast<unsigned char *>(buffer);
            for (std::size_t i = 0; i < n; ++i) out[i] = byte_at(entry, offset + i);
            return n;
        };
        t.lease_close = [](QxFileLease *lease, const char *reason) {
            delete reinterpret_cast<int *>(lease);
            {
                std::lock_guard lock(state().mutex);
                state().closes.push_back(fake_core::text_of(reason));
            }
            state().changed.notify_all();
        };
        return t;
    }();
    return table;
}

}  // namespace fake_leases
