// SIGUSR1 without SA_RESTART, counted: a blocked read or write it reaches returns EINTR
// or a short count instead of resuming.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace clips::tests {

class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction sa {};
        sa.sa_handler = [](int) { count_++; };
        sigemptyset(&sa.sa_mask);
        EXPECT_EQ(::sigaction(SIGUSR1, &sa, &old_), 0);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &old_, nullptr); }
    InterruptingSignal(const InterruptingSignal &) = delete;
    InterruptingSignal &operator=(const InterruptingSignal &) = delete;

    // How many arrived since this was installed.
    int count() const { return count_.load() - at_start_; }

    // Sends it to `target` every 200 µs until `done`, from a thread of its own; returns once
    // the first one has arrived, so a transfer the caller has not started draining yet is
    // interrupted however late that thread gets going.
    static std::thread keep_sending(pthread_t target, const std::atomic<bool> &done) {
        const int before = count_.load();
        std::thread sender([target, &done] {
            do {
                ::pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } while (!done);
        });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (count_.load() == before && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        return sender;
    }

private:
    static inline std::atomic<int> count_{0};
    struct sigaction old_ {};
    int at_start_ = count_.load();
};

}  // namespace clips::tests
