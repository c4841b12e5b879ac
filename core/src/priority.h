#pragma once

namespace priority {

// Asks for the most responsive scheduling the system allows this thread; refusal is ignored.
void raise_current_thread();

}  // namespace priority
