// What an X grab's status is called in the test programs' JSON lines. Xlib's macros break
// Qt's headers: include this after them.
#pragma once

#include <X11/Xlib.h>

inline const char *grab_text(int status) {
    switch (status) {
    case GrabSuccess: return "success";
    case AlreadyGrabbed: return "already_grabbed";
    case GrabInvalidTime: return "invalid_time";
    case GrabNotViewable: return "not_viewable";
    case GrabFrozen: return "frozen";
    }
    return "unknown";
}
