#include "runtime/runtime.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <latch>
#include <memory>
#include <system_error>

#include <asio/post.hpp>

#include "priority.h"
#include "reason_texts.h"

namespace runtime {

std::uint64_t random_u64() {
    std::uint64_t value = 0;
    auto *bytes = reinterpret_cast<unsigned char *>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            // Without a random source no token can be trusted; this is an internal fault.
            std::abort();
        }
    }
    return value;
}

Status AsyncRuntime::start() {
    try {
        for (asio::io_context *context : {&io, &data_io})
            workers.emplace_back([context] {
                pthread_setname_np(pthread_self(), "mavrole-io");
                priority::raise_current_thread();
                context->run();
            });
    } catch (const std::system_error &e) {
        return fail(e.what());
    }
    // The blocking pool's threads were made by this (raised) thread. Each takes one of these
    // jobs, which hold it until all have started, and lowers itself: a clipboard or file job
    // woken at the main loop's priority took the main loop's processor for a time slice.
    auto started = std::make_shared<std::latch>(blocking_threads);
    for (int i = 0; i < blocking_threads; ++i)
        asio::post(blocking, [started] {
            priority::lower_current_thread();
            started->arrive_and_wait();
        });
    return {};
}

void AsyncRuntime::shutdown() {
    work.reset();
    data_work.reset();
    io.stop();
    data_io.stop();
    for (auto &worker : workers)
        if (worker.joinable()) worker.join();
    workers.clear();
    blocking.join();
}

void core_thread_body(model::CoreConfig config, EventSink sink, CommandReceiver commands,
                      std::shared_ptr<input::PlatformInputQueue> queue) {
    priority::raise_current_thread();
    auto rt = std::make_unique<AsyncRuntime>();
    if (auto started = rt->start(); !started) {
        sink.emit_error(reason::error::core_start_failed + started.error());
        return;
    }
    run(config, sink, commands, *queue, *rt);
    // The receiver goes before the run time, so commands fail from here on.
    commands.close();
    rt->shutdown();
}

}  // namespace runtime
