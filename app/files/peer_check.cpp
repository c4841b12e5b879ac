#include "files/peer_check.h"

#include <sys/socket.h>
#include <unistd.h>

namespace files {

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return false;
    return cred.uid == ::geteuid() && cred.pid > 0;
}

}  // namespace files
