// The cursor through XQueryPointer, XWarpPointer and XFixes.
#pragma once

#include "platform/cursor/cursor.h"
#include "platform/x11/connection.h"

namespace platform {

class X11Cursor final : public Cursor {
public:
    explicit X11Cursor(x11::Connection &conn) : conn_(conn) {}
    std::optional<Point> location() override { return conn_.pointer(); }
    bool warp(Point to) override;
    bool hide() override;
    bool show() override;
    // A warp moves the pointer without raw motion.
    bool warp_appears_in_motion() const override { return false; }

private:
    x11::Connection &conn_;
};

}  // namespace platform
