// Alone in its file: Xlib's internal header defines macros (min, max, Data) that other
// headers must not see.
#include "platform/x11/auto_reset.h"

#include <X11/Xlibint.h>
#include <X11/extensions/XKBproto.h>
#include <X11/extensions/XKBstr.h>

namespace platform::x11 {

bool set_auto_reset(Display *dpy, int xkb_opcode, int device, unsigned controls, unsigned values, bool want) {
    xkbPerClientFlagsReq *req = nullptr;
    xkbPerClientFlagsReply rep;
    LockDisplay(dpy);
    GetReq(kbPerClientFlags, req);
    req->reqType = static_cast<CARD8>(xkb_opcode);
    req->xkbReqType = X_kbPerClientFlags;
    req->deviceSpec = static_cast<CARD16>(device);
    req->change = XkbPCF_AutoResetControlsMask;
    req->value = want ? XkbPCF_AutoResetControlsMask : 0;
    req->ctrlsToChange = controls;
    req->autoCtrls = want ? controls : 0;
    req->autoCtrlValues = want ? values & controls : 0;
    const Status ok = _XReply(dpy, reinterpret_cast<xReply *>(&rep), 0, xFalse);
    UnlockDisplay(dpy);
    SyncHandle();
    return ok != 0;
}

}  // namespace platform::x11
