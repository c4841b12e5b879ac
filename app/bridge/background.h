// Work that must never take the processor from input: the decoding and encoding of large
// clipboards. On a busy machine such a thread at the same priority as the threads that
// replay input holds them up for whole time slices.
#pragma once

namespace bridge {

// Puts the calling thread behind the others: batch scheduling and a higher nice value.
// Cheap and harmless to call again.
void lower_current_thread();

}  // namespace bridge
