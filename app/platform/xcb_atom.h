// An X atom by name, and a property of atoms or windows, over an XCB connection (Qt's own,
// in the facilities that place windows).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace platform {

// XCB_ATOM_NONE when the server does not answer.
inline xcb_atom_t xcb_atom(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return out;
}

// A property made of 32-bit values of that type (ATOM, WINDOW); empty when there is none.
inline std::vector<std::uint32_t> xcb_property_values(xcb_connection_t *connection, xcb_window_t window,
                                                      xcb_atom_t property, xcb_atom_t type) {
    std::vector<std::uint32_t> out;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr);
    if (reply && reply->format == 32 && reply->type == type) {
        const auto *v = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        out.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

}  // namespace platform
