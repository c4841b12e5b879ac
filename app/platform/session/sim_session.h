// A session for tests: the test locks it, switches users away from it and back, and
// activates the program.
#pragma once

#include "session.h"

namespace platform {

class SimSession : public Session {
public:
    void start(Handlers h) override { handlers = std::move(h); }
    void stop() override { handlers = {}; }

    void lock() { call(handlers.locked); }
    void resign() { call(handlers.resigned); }
    void bring_back() { call(handlers.returned); }
    void activate() { call(handlers.activated); }

    Handlers handlers;

private:
    static void call(const std::function<void()> &f) {
        if (f) f();
    }
};

}  // namespace platform
