// Who is at the other end of a connected UNIX socket: the kernel's record of the
// connecting process (SO_PEERCRED).
#pragma once

namespace files {

// True when the peer runs as this user. Which program it is, the program's secret tells
// (clips/secret.h): the executable's path would not, since an upgrade replaces that file.
bool peer_is_this_user(int fd);

}  // namespace files
