// What the desktop session tells the program: its screen locked, it gave way to another
// user's session (or was not the active one at start), it is the active one again, or the
// program came to the front. Delivered on the main thread.
#pragma once

#include <functional>

namespace platform {

class Session {
public:
    struct Handlers {
        std::function<void()> locked;
        std::function<void()> resigned;
        std::function<void()> activated;
        // The session is the active one again after it gave way.
        std::function<void()> returned = nullptr;
        // The screen is locked now (logind's LockedHint, the screen saver active), after
        // `locked` said so.
        std::function<void()> lock_shown = nullptr;
    };

    virtual ~Session() = default;
    virtual void start(Handlers handlers) = 0;
    // Nothing more is delivered.
    virtual void stop() = 0;
};

}  // namespace platform
