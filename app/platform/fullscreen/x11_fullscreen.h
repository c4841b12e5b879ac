// The window in front on X11, as a window manager describes it (EWMH): the root's
// _NET_ACTIVE_WINDOW and that window's _NET_WM_STATE, read again when the server tells
// of a change (PropertyNotify on both, the window's own structure events, screen changes).
// Nothing is polled. A window that is gone, or a root without the property, is no
// full-screen window.
#pragma once

#include "platform/fullscreen/fullscreen.h"
#include "platform/x11/connection.h"

namespace platform {

class X11FullscreenWatch final : public FullscreenWatch {
public:
    explicit X11FullscreenWatch(x11::Connection &conn);
    ~X11FullscreenWatch() override;

    void start(std::function<void(bool)> answer) override;
    void stop() override;

    // The answer now, asked of the server.
    bool read();

private:
    void handle(union _XEvent &event);
    void follow(unsigned long window);
    void report();
    unsigned long atom(const char *name);

    x11::Connection &conn_;
    std::function<void(bool)> answer_;
    unsigned long active_ = 0;  // the window whose events are selected
    unsigned long net_active_window_ = 0, net_wm_state_ = 0, fullscreen_ = 0, window_type_ = 0, desktop_ = 0;
    long root_mask_ = 0;  // what was selected on the root before
};

}  // namespace platform
