// Whether windows are composited: only then does a translucent window blend with what is
// behind it. Without a compositing manager an X server shows the transparent parts of a
// window as black.
#pragma once

namespace platform {

// On X11: whether a compositing manager owns the screen's _NET_WM_CM_Sn selection, asked
// of the X server at each call. Elsewhere (Wayland, offscreen) windows are always
// composited.
bool compositing_manager_running();

}  // namespace platform
