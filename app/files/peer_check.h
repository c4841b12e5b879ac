// Who is at the other end of a connected UNIX socket: the kernel's record of the
// connecting process (SO_PEERCRED) and the executable it runs (/proc/PID/exe).
#pragma once

#include <string>

namespace files {

// True when the peer runs as this user and its executable is `executable` (compared
// canonically). Read while the peer waits for its answer: /proc/PID/exe vanishes when
// the peer exits, and then the peer is refused.
bool peer_runs(int fd, const std::string &executable);

// Our own file provider beside the application (never found through PATH).
std::string provider_executable();

}  // namespace files
