// Devices that let a pairing go unfinished (the user declined it, it lapsed, or the
// device gave it up itself) wait before they may start another: only one pairing runs
// at a time, so a device that asks again at once could keep every other one out and put
// the same question in front of the user over and over. A device is recognised by its
// id, its certificate and its address, since a stranger can change the first two at will.
#pragma once

#include <asio/ip/address.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/clock.h"

namespace runtime {

struct PairingRequester {
    std::string peer_id;        // empty: not known
    std::string fingerprint;    // empty: not known
    asio::ip::address address;  // unspecified: not known
};

class PairingHolds {
public:
    static constexpr seconds first_hold{30};
    static constexpr seconds longest_hold{600};
    static constexpr std::size_t capacity = 512;

    // Holds the requester off from `now`: for `first_hold`, or twice as long as its last hold
    // while that one is still remembered (up to `longest_hold`).
    void hold(const PairingRequester &who, Instant now);
    // Whether the requester matches a hold that has not ended.
    bool held(const PairingRequester &who, Instant now) const;
    // Forgets holds that ended as long ago as they lasted: the next one starts short again.
    void forget_old(Instant now);
    std::size_t size() const { return holds_.size(); }

private:
    struct Hold {
        PairingRequester who;
        Instant until;
        seconds length;
    };
    static bool matches(const Hold &h, const PairingRequester &who);

    std::vector<Hold> holds_;
};

}  // namespace runtime
