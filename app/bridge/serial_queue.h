// One worker thread running jobs one after the other, in the order they were posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bridge {

class SerialQueue {
public:
    enum class Priority { normal, background };
    // `background`: the thread runs behind input (bridge/background.h).
    explicit SerialQueue(const char *thread_name, Priority priority = Priority::normal);
    // Drops the jobs that have not started and waits for the running one; jobs posted
    // afterwards are dropped too. Called by the destructor.
    void stop();
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Callable from any thread.
    void post(std::function<void()> job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace bridge
