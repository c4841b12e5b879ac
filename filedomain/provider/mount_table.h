// Whether the provider's own file system still shows in the mount namespace it was
// mounted in. A mount namespace made while the domain was mounted (a sandbox, "ip netns
// exec", "unshare -m") holds a copy of the mount that no unmount here removes, and that
// copy keeps the connection, and so the provider, alive for as long as the namespace
// lives. The provider therefore watches its own namespace rather than wait for the
// connection to end.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace fileprovider {

// The device number of the file system whose root is at `path`, from the attributes the
// kernel holds: no request reaches any FUSE daemon, so this answers for a mount whose
// daemon is not serving (yet, or any more).
std::optional<dev_t> device_at(const std::string &path);

// This process's mount table (/proc/self/mountinfo).
class MountTable {
public:
    MountTable();
    ~MountTable();
    MountTable(const MountTable &) = delete;
    MountTable &operator=(const MountTable &) = delete;

    // -1 when the table cannot be read; polls POLLPRI once the table changed since the
    // last poll.
    int fd() const { return fd_; }
    // Whether some mount here shows the file system with this device number; true when
    // the table cannot be read, so a provider never ends on a guess.
    bool shows(dev_t device);

private:
    int fd_ = -1;
};

}  // namespace fileprovider
