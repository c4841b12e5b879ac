// Floating panels (the control HUD, its notices) are no windows of their own to switch to:
// a desktop's task bar and pager leave them out.
#pragma once

class QWindow;

namespace platform {

// On X11: adds _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER to the window's
// _NET_WM_STATE, creating its native window first; call it before the window is shown
// (the window manager reads the state when the window is mapped). Elsewhere (Wayland,
// offscreen) nothing.
void keep_off_task_lists(QWindow *window);

}  // namespace platform
