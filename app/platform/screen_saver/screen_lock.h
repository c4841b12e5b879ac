// The screen lock as the program watches it while it drives another computer: which locks
// are asked for (of the screen savers on the session bus), whether the screen is locked, and
// asking for the lock again. Delivered on the main thread.
#pragma once

#include <functional>

namespace platform {

class ScreenLock {
public:
    // What a lock is asked for again through: the call heard of a screen saver, or the
    // lock of this session that logind passes on to every locker of the session.
    enum class Again { heard_call, session };

    virtual ~ScreenLock() = default;
    // Each lock asked of a screen saver goes to `asked` until `stop`.
    virtual void start(std::function<void()> asked) = 0;
    virtual void stop() = 0;
    // Whether the screen is locked now, as the desktop says (answered once, soon).
    virtual void locked(std::function<void(bool)> answer) = 0;
    virtual void ask_again(Again how) = 0;
};

}  // namespace platform
