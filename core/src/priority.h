#pragma once

#include <cstdint>

namespace priority {

// The shortest time slice Linux grants a thread that asks (0.1 ms).
constexpr std::uint64_t shortest_slice_ns = 100'000;

// How a raised thread works: in bursts of microseconds (input records), or also at length
// (a data link's bulk traffic).
enum class Bursts { Short, Long };

// Asks for the most responsive scheduling the system allows this thread; refusal is ignored.
// A thread of short bursts also asks for the shortest time slice. Threads it makes start
// plain.
void raise_current_thread(Bursts bursts);

// Puts this thread's work behind everything interactive: normal priority, and a woken
// thread of this kind never takes the processor from one that is running (Linux's batch
// class). For background jobs; refusal is ignored.
void lower_current_thread();

}  // namespace priority
