// A cursor and a motion monitor for tests.
#pragma once

#include <vector>

#include "platform/cursor/cursor.h"

namespace platform {

class SimCursor final : public Cursor {
public:
    std::optional<Point> location() override { return position; }
    bool warp(Point to) override {
        warps.push_back(to);
        if (position) position = to;
        return true;
    }
    bool hide() override {
        ++hides;
        hidden = true;
        return hide_works;
    }
    bool show() override {
        ++shows;
        hidden = false;
        return true;
    }
    bool warp_appears_in_motion() const override { return warps_in_motion; }

    std::optional<Point> position = Point{};
    std::vector<Point> warps;
    int hides = 0;
    int shows = 0;
    bool hidden = false;
    bool hide_works = true;
    bool warps_in_motion = false;
};

class SimMotionMonitor final : public MotionMonitor {
public:
    bool start(std::function<void(const TapEvent &)> h) override {
        if (!allow) return false;
        handler = std::move(h);
        ++starts;
        return true;
    }
    void stop() override { handler = nullptr; }
    void feed(const TapEvent &e) {
        if (handler) handler(e);
    }

    std::function<void(const TapEvent &)> handler;
    bool allow = true;
    int starts = 0;
};

}  // namespace platform
