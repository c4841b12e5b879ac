#include "platform/panels/panels.h"

#include <QWindow>

#include <vector>

#include <xcb/xcb.h>

#include "platform/qt_xcb.h"
#include "platform/xcb_atom.h"

namespace platform {

void keep_off_task_lists(QWindow *window) {
    xcb_connection_t *connection = qt_xcb_connection();
    if (!connection || !window) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = xcb_atom(connection, "_NET_WM_STATE");
    if (state == XCB_ATOM_NONE) return;
    // Qt writes its own states (above, …) when it maps the window, keeping those it finds:
    // the skip states are added to what is there.
    std::vector<xcb_atom_t> states = xcb_property_values(connection, id, state, XCB_ATOM_ATOM);
    for (const char *name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t skip = xcb_atom(connection, name);
        if (skip == XCB_ATOM_NONE) continue;
        bool present = false;
        for (xcb_atom_t a : states) present = present || a == skip;
        if (!present) states.push_back(skip);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    xcb_flush(connection);
}

}  // namespace platform
