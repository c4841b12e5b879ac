// The core thread's body and the main loop.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "command.h"
#include "events.h"
#include "input.h"
#include "model.h"

namespace runtime {

// A fresh u64 from the operating system's random source: ids and tokens that peers
// must not guess.
std::uint64_t random_u64();

// The asynchronous run time of one core: two "mavrole-io" workers and a pool for blocking
// work. Each worker serves an I/O context of its own: `io` carries the control endpoint, its
// connections and everything else, `data_io` the data endpoint and the data links. A worker
// that owns its context keeps a connection's chain of handlers on one thread, instead of
// handing each step to the other worker (a wake-up per step, which input latency paid), and
// bulk data never holds up input.
struct AsyncRuntime {
    asio::io_context io{1};
    asio::io_context data_io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    asio::executor_work_guard<asio::io_context::executor_type> data_work{data_io.get_executor()};
    static constexpr int blocking_threads = 4;
    asio::thread_pool blocking{blocking_threads};
    std::vector<std::thread> workers;

    // Starts the workers; an error text when a thread cannot be started.
    Status start();
    // Lets the workers finish and joins them and the blocking pool.
    void shutdown();
    ~AsyncRuntime() { shutdown(); }
};

// Runs on "mavrole-core": builds the run time, runs the main loop, shuts down.
void core_thread_body(model::CoreConfig config, EventSink sink, CommandReceiver commands,
                      std::shared_ptr<input::PlatformInputQueue> queue);

// The main loop; returns after Stop (or when every command sender is gone).
void run(const model::CoreConfig &config, const EventSink &sink, CommandReceiver &commands,
         input::PlatformInputQueue &queue, AsyncRuntime &rt);

}  // namespace runtime
