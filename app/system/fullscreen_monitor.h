// Watches whether the window in front fills a screen, so that the pointer does not cross
// into a peer's screen while a full-screen game, video or presentation is in front, and
// reports each change of the answer through one closure. The platform's watch tells of
// changes as they happen; nothing here polls.
#pragma once

#include <functional>

#include "platform/fullscreen/fullscreen.h"

namespace system_services {

class FullscreenMonitor {
public:
    explicit FullscreenMonitor(platform::FullscreenWatch &watch) : watch_(watch) {}
    ~FullscreenMonitor();
    FullscreenMonitor(const FullscreenMonitor &) = delete;
    FullscreenMonitor &operator=(const FullscreenMonitor &) = delete;

    // Receives every change of the answer.
    std::function<void(bool)> changed;

    // On: watches (the first answer is reported only when it differs from the last one).
    // Off: stops watching, and reports false when true was the last report, so that the
    // owner never keeps a stale full-screen state.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // The last answer reported.
    bool previous() const { return previous_; }

private:
    void answer(bool fullscreen, long revision);

    platform::FullscreenWatch &watch_;
    bool enabled_ = false;
    bool previous_ = false;
    long revision_ = 0;  // an answer given under an earlier setEnabled is dropped
};

}  // namespace system_services
