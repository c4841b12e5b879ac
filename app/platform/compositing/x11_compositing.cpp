#include "platform/compositing/compositing.h"

#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "platform/qt_xcb.h"

namespace platform {

bool compositing_manager_running() {
    xcb_connection_t *connection = qt_xcb_connection();
    if (!connection) return true;
    const std::string name = "_NET_WM_CM_S" + std::to_string(display_screen());
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr);
    // Nobody ever made the selection's name: nobody owns it.
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

}  // namespace platform
