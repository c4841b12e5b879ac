#include "runtime/trust/holds.h"

#include <algorithm>

namespace runtime {

bool PairingHolds::matches(const Hold &h, const PairingRequester &who) {
    return (!who.peer_id.empty() && h.who.peer_id == who.peer_id) ||
           (!who.fingerprint.empty() && h.who.fingerprint == who.fingerprint) ||
           (!who.address.is_unspecified() && h.who.address == who.address);
}

void PairingHolds::hold(const PairingRequester &who, Instant now) {
    forget_old(now);
    seconds length = first_hold;
    for (const Hold &h : holds_)
        if (matches(h, who)) length = std::max(length, std::min(h.length * 2, longest_hold));
    if (holds_.size() >= capacity) {
        // Room for the newest: the hold that ends first goes.
        auto first = std::min_element(holds_.begin(), holds_.end(),
                                      [](const Hold &a, const Hold &b) { return a.until < b.until; });
        holds_.erase(first);
    }
    holds_.push_back(Hold{who, now + length, length});
}

bool PairingHolds::held(const PairingRequester &who, Instant now) const {
    return std::any_of(holds_.begin(), holds_.end(),
                       [&](const Hold &h) { return now < h.until && matches(h, who); });
}

void PairingHolds::forget_old(Instant now) {
    std::erase_if(holds_, [&](const Hold &h) { return now >= h.until + h.length; });
}

}  // namespace runtime
