// Watches the kernel's route netlink messages about links, IPv4 addresses and IPv4 routes
// on a thread of its own. After each burst it reads the network snapshot again and calls
// `changed`, on that thread, when the snapshot differs from the last one (or cannot be
// read: then nothing tells that it stayed the same).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "network_snapshot.h"

namespace platform {

class NetworkWatch {
public:
    // Nothing when no route netlink socket can be opened and bound. Reads the first
    // snapshot itself: the caller waits for a few system calls.
    static std::unique_ptr<NetworkWatch> start(std::function<void()> changed);
    // Returns once the thread has ended: `changed` is not called any more.
    ~NetworkWatch();

    NetworkWatch(const NetworkWatch &) = delete;
    NetworkWatch &operator=(const NetworkWatch &) = delete;

private:
    NetworkWatch(int messages, int stop, std::optional<NetworkSnapshot> first, std::function<void()> changed);
    void run(std::optional<NetworkSnapshot> last);

    int messages_;
    int stop_;
    std::function<void()> changed_;
    std::thread thread_;
};

}  // namespace platform
