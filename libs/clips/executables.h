// Where the three executables of an installed tree find each other: the application in
// bin/, the helper and the provider in libexec/mavrole/. Always through /proc/self/exe,
// never through PATH.
#pragma once

#include <string>

namespace clips {

inline constexpr const char *helper_name = "mavrole-files";
inline constexpr const char *provider_name = "mavrole-files-provider";
// "mavrole-files publish --names-on-stdin <clip>": the names come on the helper's standard
// input, each ended by a NUL byte, for sets whose names would overflow a command line.
inline constexpr const char *names_on_stdin = "--names-on-stdin";

// The folder of the running executable (empty when /proc/self/exe cannot be read).
std::string self_folder();
// The helper or provider: beside the running executable when it runs from libexec/mavrole
// (or a build tree), else in ../libexec/mavrole from the application's bin/.
std::string libexec_executable(const char *name);

}  // namespace clips
