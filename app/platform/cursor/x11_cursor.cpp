#include "platform/cursor/x11_cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cmath>

namespace platform {

bool X11Cursor::warp(Point to) {
    if (!conn_.alive() || !std::isfinite(to.x) || !std::isfinite(to.y)) return false;
    // Never onto a point outside the screens.
    const auto &monitors = conn_.monitors();
    const Rect *home = nullptr;
    for (const auto &m : monitors)
        if (arrangement::contains(m, to)) home = &m;
    if (!home && !monitors.empty()) to = arrangement::clamp_into(monitors.front(), to);
    int x = 0, y = 0;
    conn_.to_pixels(to, x, y);
    XWarpPointer(conn_.display(), None, conn_.root(), 0, 0, 0, 0, x, y);
    XFlush(conn_.display());
    return conn_.alive();
}

bool X11Cursor::hide() {
    if (!conn_.alive()) return false;
    XFixesHideCursor(conn_.display(), conn_.root());
    XFlush(conn_.display());
    return conn_.alive();
}

bool X11Cursor::show() {
    if (!conn_.alive()) return false;
    XFixesShowCursor(conn_.display(), conn_.root());
    XFlush(conn_.display());
    return conn_.alive();
}

}  // namespace platform
