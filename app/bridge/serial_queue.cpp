#include "bridge/serial_queue.h"

#include "bridge/background.h"

#include <pthread.h>

#include <string>

namespace bridge {

SerialQueue::SerialQueue(const char *thread_name, Priority priority)
    : thread_([this, name = std::string(thread_name), priority] {
          pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
          if (priority == Priority::background) lower_current_thread();
          run();
      }) {}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace bridge
