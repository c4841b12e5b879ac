// The XKB auto-reset of one keyboard's boolean controls: values the server itself gives
// those controls back when this client's connection closes, however the program ended.
// Xlib asks it only for the core keyboard; this asks it for any keyboard device.
#pragma once

typedef struct _XDisplay Display;

namespace platform::x11 {

// Registers (`values` for the controls in `controls`) or, with `want` false, withdraws
// the auto-reset on `device`. One round trip; false when the server refused it.
bool set_auto_reset(Display *dpy, int xkb_opcode, int device, unsigned controls, unsigned values, bool want);

}  // namespace platform::x11
