// The local cursor: where it is, moving it, hiding it.
#pragma once

#include <functional>
#include <optional>

#include "platform/event_tap/event_tap.h"
#include "platform/types.h"

namespace platform {

class Cursor {
public:
    virtual ~Cursor() = default;
    virtual std::optional<Point> location() = 0;
    // Moves the cursor; the move is synthetic. False when it cannot be done.
    virtual bool warp(Point to) = 0;
    // Hides and shows the cursor even while the application is in the background;
    // the calls pair up (one show undoes one hide). False when the system refused.
    virtual bool hide() = 0;
    virtual bool show() = 0;
    // Whether a warp shows up later in the motion deltas the tap reads.
    virtual bool warp_appears_in_motion() const = 0;
};

// The user's own pointer activity (motion, buttons, scrolling; synthetic events
// included, marked as such).
class MotionMonitor {
public:
    virtual ~MotionMonitor() = default;
    virtual bool start(std::function<void(const TapEvent &)> handler) = 0;
    virtual void stop() = 0;
};

}  // namespace platform
