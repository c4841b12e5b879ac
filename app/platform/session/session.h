// What the desktop session tells the program: its screen locked, it gave way to another
// user's session, or the program came to the front. Delivered on the main thread.
#pragma once

#include <functional>

namespace platform {

class Session {
public:
    struct Handlers {
        std::function<void()> locked;
        std::function<void()> resigned;
        std::function<void()> activated;
    };

    virtual ~Session() = default;
    virtual void start(Handlers handlers) = 0;
    // Nothing more is delivered.
    virtual void stop() = 0;
};

}  // namespace platform
