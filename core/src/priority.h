#pragma once

namespace priority {

// Asks for the most responsive scheduling the system allows this thread; refusal is ignored.
void raise_current_thread();

// Puts this thread's work behind everything interactive: normal priority, and a woken
// thread of this kind never takes the processor from one that is running (Linux's batch
// class). For background jobs; refusal is ignored.
void lower_current_thread();

}  // namespace priority
