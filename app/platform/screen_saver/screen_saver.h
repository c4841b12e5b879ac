// The desktop's screen saver as presence uses it: keeping the display awake while a peer
// is in use, counting as user activity, locking the screen, and hearing when it locks.
#pragma once

#include <functional>

namespace platform {

class ScreenSaver {
public:
    virtual ~ScreenSaver() = default;
    // Asks the screen saver to keep the display awake until `release`. Answers come later:
    // while a request is on its way another is not sent, and a refused one is asked again
    // at the next call. A grant that arrives after `release` is given back at once.
    virtual void hold() = 0;
    virtual void release() = 0;
    // Whether the screen saver granted the hold and it was not released since.
    virtual bool held() const = 0;
    // Counts as the user touching the machine: the screen saver's idle time starts again.
    virtual void declare_activity() = 0;
    // Locks the screen now.
    virtual void lock() = 0;
    // Lock changes (true: locked, false: unlocked) go to `changed` until `unobserve`.
    virtual void observe(std::function<void(bool locked)> changed) = 0;
    virtual void unobserve() = 0;
    // Waits for a release still on its way (each call is bounded); for the end of the
    // program, where nothing would deliver it afterwards.
    virtual void settle() = 0;
};

}  // namespace platform
