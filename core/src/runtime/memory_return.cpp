// Returning freed memory to the system once large clipboards and transfers have ended.
//
// The library keeps freed heap memory for reuse (see quic/endpoint.cpp) and glibc gives
// every thread that allocates at once an arena of its own; after a few 8 MiB clipboards,
// decoded, encoded and rendered on several threads, a host kept some 200 MiB it no longer
// used, for as long as it ran. A program that runs for weeks must give that back.
#include "runtime/state.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace runtime {

void Runtime::large_work_done() {
    memory_owed = true;
    large_work_at = now();
}

void Runtime::return_memory_when_quiet() {
    // Transfers in progress keep buffers in use and would soon fill the heaps again.
    if (download || !uploads.empty() || !streams.reads.empty()) {
        large_work_done();
        return;
    }
    if (!memory_owed || snapshot_building || offer_build) return;
    for (const auto &[id, s] : sessions)
        if (s.incoming_clipboard) return;
    // A second of quiet: a burst of clipboards is trimmed once, after the last.
    if (now() - large_work_at < std::chrono::seconds(1)) return;
    memory_owed = false;
    // On the pool for blocking work, behind input and the main loop: the trim walks every
    // arena's free memory, each under its lock, and hands it back page by page.
    blocking([] {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    });
}

}  // namespace runtime
