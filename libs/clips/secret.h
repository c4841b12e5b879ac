// The program's secret for one run: it lets the file provider that the program started
// (through the helper) fetch from the program's file server, and nobody else. Whoever
// starts the helper or the provider hands it the secret on descriptor 3, a pipe holding it
// and already closed for writing: never in arguments or the environment, which other
// processes can read. An identity on disk (the provider's path) would not do: an upgrade
// replaces that file under a running program.
#pragma once

#include <string>
#include <string_view>

namespace clips {

inline constexpr int secret_descriptor = 3;
// On the helper's descriptor 4: the provider the program opened at its start. The helper
// runs that very file, whatever replaced or removed the installed one since.
inline constexpr int provider_descriptor = 4;
// Hex digits of 32 random bytes.
inline constexpr std::size_t secret_size = 64;

// A fresh secret; empty when the system gives no randomness.
std::string new_secret();
// A pipe's read end holding the secret (close-on-exec, numbered above the descriptors a
// child is given, so handing it over never overwrites another), or -1.
int secret_pipe(const std::string &secret);
// The secret on descriptor 3, which is closed after; empty (and descriptor 3 left alone)
// when it is not a pipe holding one.
std::string take_secret();
// Compares in a time that does not depend on where the two differ.
bool same_secret(std::string_view a, std::string_view b);
// The descriptor moved above those a child is given (close-on-exec); the original closed.
int high_descriptor(int fd);

}  // namespace clips
