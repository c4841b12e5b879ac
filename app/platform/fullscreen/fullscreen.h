// Whether the window in front fills a screen: its window manager state says full screen,
// or its frame covers one of the displays.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "platform/types.h"

namespace platform {

class FullscreenWatch {
public:
    virtual ~FullscreenWatch() = default;
    // Answers at once and again whenever the answer may have changed (the same answer
    // may come twice), until `stop`. Calls on the main thread.
    virtual void start(std::function<void(bool fullscreen)> answer) = 0;
    virtual void stop() = 0;
};

// Frames within this many points of a display on every side count as covering it.
inline constexpr double frame_tolerance = 2;

// Whether the frame matches one of the displays within the tolerance (strictly below it
// on position and size alike).
inline bool covers_display(const Rect &frame, const std::vector<Rect> &displays) {
    for (const Rect &d : displays) {
        if (std::abs(frame.x - d.x) < frame_tolerance && std::abs(frame.y - d.y) < frame_tolerance &&
            std::abs(frame.width - d.width) < frame_tolerance &&
            std::abs(frame.height - d.height) < frame_tolerance)
            return true;
    }
    return false;
}

}  // namespace platform
