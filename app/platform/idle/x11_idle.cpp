#include "platform/idle/x11_idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace platform {

std::optional<double> X11IdleTime::idle_seconds() {
    if (!conn_.alive()) return std::nullopt;
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(conn_.display(), &event, &error)) return std::nullopt;
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    std::optional<double> seconds;
    if (XScreenSaverQueryInfo(conn_.display(), conn_.root(), info) && conn_.alive())
        seconds = info->idle / 1000.0;
    XFree(info);
    conn_.schedule_drain();
    return seconds;
}

}  // namespace platform
