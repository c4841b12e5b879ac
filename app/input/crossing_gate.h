// The push-through gate: pointer motion against a shared edge becomes a crossing
// after enough outward travel held for the switch delay.
#pragma once

#include <limits>
#include <optional>

#include "arrangement/edges.h"

namespace input {

class CrossingGate {
public:
    enum class Step { none, started, cross };

    static constexpr double minus_infinity = -std::numeric_limits<double>::infinity();
    static constexpr double min_push = 30;     // points of outward travel
    static constexpr double max_pause = 0.25;  // seconds between outward moves

    std::optional<arrangement::PeerPortal> portal;
    double began = 0;
    double lastPush = 0;
    double pushed = 0;
    double warmUntil = minus_infinity;
    double coolUntil = minus_infinity;

    Step push(const std::optional<arrangement::PeerPortal> &at_portal, double by, double at, double delay);
    bool is_due(double at, double delay) const;
    void reset() {
        portal.reset();
        pushed = 0;
    }
};

}  // namespace input
