// The input guard: a small program beside this one (libexec/mavrole/mavrole-input-guard)
// that outlives it only until it has released what this program held down through XTest.
// It watches a window of this program's X connection (the server destroys it as the
// connection closes, after every request the program sent) and the program's process;
// then it releases what the program's record lists (x11/held_record.h) and exits. After a
// normal quit the record lists nothing and the guard just ends.
#pragma once

#include <cstdint>

namespace platform {

// Starts the guard of the run `run`, whose window is `window`, on the named display,
// detached (no child of ours to wait for). False, with a warning in the log, when the guard
// program is missing or cannot start.
bool start_input_guard(const char *display, unsigned long window, std::uint64_t run);

}  // namespace platform
