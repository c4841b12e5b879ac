#include "input/crossing_gate.h"

#include <algorithm>

namespace input {

CrossingGate::Step CrossingGate::push(const std::optional<arrangement::PeerPortal> &at_portal, double by,
                                      double at, double delay) {
    if (!at_portal || at < coolUntil) {
        reset();
        return Step::none;
    }
    if (at < warmUntil) return by > 0 ? Step::cross : Step::none;
    Step answer = Step::none;
    const bool continues = portal && *portal == *at_portal && lastPush <= at && at - lastPush <= max_pause;
    if (!continues) {
        if (by <= 0) {
            reset();
            return Step::none;
        }
        portal = at_portal;
        began = at;
        pushed = 0;
        answer = Step::started;
    }
    if (by > 0) lastPush = at;
    pushed = std::max(0.0, pushed + by);
    return is_due(at, delay) ? Step::cross : answer;
}

bool CrossingGate::is_due(double at, double delay) const {
    return portal && pushed >= min_push && at - began >= delay;
}

}  // namespace input
