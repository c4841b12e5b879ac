// Returning freed memory to the system once large clipboards and transfers have ended.
//
// The library keeps freed heap memory for reuse (see quic/endpoint.cpp) and glibc gives
// every thread that allocates at once a heap of its own; after a few 8 MiB clipboards,
// decoded, encoded and rendered on several threads, a host kept some 200 MiB it no longer
// used, for as long as it ran. A program that runs for weeks must give that back.
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <asio/post.hpp>

#include "runtime/runtime.h"
#include "runtime/state.h"
#include "spare_text.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace runtime {
namespace {

#ifdef __GLIBC__
// What quic/endpoint.cpp keeps at the top of each heap while work goes on.
constexpr int kept_while_working = 64 << 20;
constexpr int kept_when_quiet = 128 << 10;

// malloc_trim hands back the free memory inside every heap, but the free memory at the
// top of a thread's heap goes only when that heap frees a large block while the trim
// threshold is low. So each of the core's threads frees one, and the last to do so
// raises the threshold again and trims the rest.
struct Trim {
    explicit Trim(int threads) : left(threads) {}
    std::mutex mutex;
    std::condition_variable arrived;
    int pool_left = AsyncRuntime::blocking_threads;
    int left;
};

void trim_own_heap(const std::shared_ptr<Trim> &trim) {
    void *block = std::malloc(256 << 10);  // above glibc's consolidation threshold
    if (block) static_cast<volatile unsigned char *>(block)[0] = 1;
    std::free(block);
    std::lock_guard lock(trim->mutex);
    if (--trim->left != 0) return;
    mallopt(M_TRIM_THRESHOLD, kept_while_working);
    malloc_trim(0);
}

// On the pool, each job waits a little for the others so that each takes a thread of its
// own; an idle pool (the upkeep asks only when nothing runs) has them all at once.
void trim_pool_heap(const std::shared_ptr<Trim> &trim) {
    {
        std::unique_lock lock(trim->mutex);
        if (--trim->pool_left == 0)
            trim->arrived.notify_all();
        else
            trim->arrived.wait_for(lock, std::chrono::milliseconds(200),
                                   [&] { return trim->pool_left <= 0; });
    }
    trim_own_heap(trim);
}
#endif

}  // namespace

void Runtime::large_work_done() {
    memory_owed = true;
    large_work_at = now();
}

void Runtime::return_memory_when_quiet() {
    // Transfers in progress keep buffers in use and would soon fill the heaps again.
    if (transfers_.busy() || streams_.reads_pending()) {
        large_work_done();
        return;
    }
    if (!memory_owed || clipboard_sync_.building()) return;
    for (const auto &[id, s] : sessions_)
        if (s.incoming_clipboard) return;
    // A second of quiet: a burst of clipboards is trimmed once, after the last.
    if (now() - large_work_at < std::chrono::seconds(1)) return;
    memory_owed = false;
    spare::clipboard_text().drop();
#ifdef __GLIBC__
    // The trims walk each heap under its lock and hand memory back page by page: off the
    // main loop's work, once, after the work that left the memory has ended.
    mallopt(M_TRIM_THRESHOLD, kept_when_quiet);
    if (!run_blocking || !run_task) {  // no workers of its own (a test's run time)
        trim_own_heap(std::make_shared<Trim>(1));
        return;
    }
    // The pool, both I/O workers and the main loop.
    auto trim = std::make_shared<Trim>(AsyncRuntime::blocking_threads + 3);
    asio::post(io, [trim] { trim_own_heap(trim); });
    run_task([trim] { trim_own_heap(trim); });
    for (int i = 0; i < AsyncRuntime::blocking_threads; ++i) run_blocking([trim] { trim_pool_heap(trim); });
    trim_own_heap(trim);
#endif
}

}  // namespace runtime
