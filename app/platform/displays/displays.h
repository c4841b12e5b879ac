// This computer's screens in the X screen's pixels, whatever the desktop's font DPI or Qt's
// scale: origin at the top-left corner of the primary screen, y growing downwards; the scale
// is the screen's device pixel ratio (its windows follow it, input geometry never does).
#pragma once

#include <functional>
#include <vector>

#include "platform/types.h"

namespace platform {

using ScreenInfo = Rect;

class Displays {
public:
    virtual ~Displays() = default;
    virtual std::vector<ScreenInfo> screens() const = 0;
    // Called on the main thread whenever a screen is added, removed or changes geometry.
    virtual void observe(std::function<void()> changed) = 0;
};

}  // namespace platform
