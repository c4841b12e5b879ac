// Hiding the local cursor: while the pointer is on a peer's screen, and after a peer
// stopped driving this machine until the user's own mouse moves.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "input/clock.h"
#include "platform/cursor/cursor.h"

namespace input {

// Pairs every successful hide of the system cursor with exactly one show.
class PointerVisibility {
public:
    explicit PointerVisibility(platform::Cursor &cursor) : cursor_(cursor) {}
    void hide();
    void show();
    bool hidden() const { return hidden_; }

private:
    platform::Cursor &cursor_;
    bool hidden_ = false;
};

// Keeps the cursor blank over some points. X hides the cursor for background
// programs as well, so nothing needs to sit under the pointer: the cover reports at
// once (after the current event) that it holds the cursor.
class CursorCover {
public:
    CursorCover(const Clock &clock, std::vector<platform::Point> over, std::function<void()> owned);
    void remove() { removed_ = true; }
    const std::vector<platform::Point> &points() const { return points_; }

private:
    std::vector<platform::Point> points_;
    bool removed_ = false;
    Lifetime lifetime_;
};

class CursorHider {
public:
    CursorHider(PointerVisibility &visibility, platform::MotionMonitor &monitor, platform::Cursor &cursor,
                Clock clock);
    ~CursorHider();
    void hideUntilLocalMotion();
    void reveal();
    bool hiding() const { return monitoring_; }

private:
    void motion(const platform::TapEvent &e);

    PointerVisibility &visibility_;
    platform::MotionMonitor &monitor_;
    platform::Cursor &cursor_;
    Clock clock_;
    bool monitoring_ = false;
    std::unique_ptr<CursorCover> cover_;
    Lifetime lifetime_;
};

}  // namespace input
