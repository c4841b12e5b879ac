// Reports that the network path changed (an address, a link or a route came or went).
// Updates are delivered on the main thread; they carry nothing, the receiver only learns
// that something changed.
#pragma once

#include <functional>

namespace platform {

class NetworkPath {
public:
    virtual ~NetworkPath() = default;
    virtual void start(std::function<void()> changed) = 0;
    virtual void cancel() = 0;
    // True while no interface but loopback is up with an address: no other computer can
    // reach this one (a machine without a network, or a network namespace of its own).
    virtual bool only_loopback() const = 0;
};

}  // namespace platform
