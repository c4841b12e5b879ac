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

    // Sends it to `target` every 200 µs until `done`, from a thread of its own.
    static std::thread keep_sending(pthread_t target, const std::atomic<bool> &done) {
        return std::thread([target, &done] {
            while (!done) {
                ::pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }

private:
    static inline std::atomic<int> count_{0};
    struct sigaction old_ {};
    int at_start_ = count_.load();
};

}  // namespace clips::tests
