// Runs jobs after a delay on one thread of its own; pending jobs are dropped when it
// goes. Used for the file server's idle lease closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace files {

class DelayedRunner {
public:
    DelayedRunner();
    ~DelayedRunner();
    DelayedRunner(const DelayedRunner &) = delete;
    DelayedRunner &operator=(const DelayedRunner &) = delete;

    void after(std::chrono::milliseconds delay, std::function<void()> job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace files
