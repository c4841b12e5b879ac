// The X connection Qt's windows use, and the screen this program's display names: for the
// facilities that place windows or ask about the desktop through Qt's own connection.
#pragma once

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>

#include <xcb/xcb.h>

namespace platform {

// None elsewhere than X11, and before the application exists.
inline xcb_connection_t *qt_xcb_connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The screen number of $DISPLAY (0 when it names none).
inline int display_screen() {
    char *host = nullptr;
    int display = 0, screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
    std::free(host);
    return screen;
}

}  // namespace platform
