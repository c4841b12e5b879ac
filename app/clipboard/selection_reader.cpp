#include "clipboard/selection_reader.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

namespace clipboard {

namespace {

using Clock = std::chrono::steady_clock;

// More than any clipboard the core takes, even an image it must shrink first.
constexpr qsizetype most = 256 << 20;

struct Freed {
    void operator()(void *p) const { std::free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, Freed>;
using Property = std::unique_ptr<xcb_get_property_reply_t, Freed>;

// The next event `wanted` takes, or none by the deadline or once the connection fails.
// The connection selects nothing but its own window's property changes, so the events
// passed over are the owner's notes for earlier steps.
Event wait_for(xcb_connection_t *c, Clock::time_point deadline,
               const std::function<bool(const xcb_generic_event_t &)> &wanted) {
    while (true) {
        while (Event e{xcb_poll_for_event(c)})
            if (wanted(*e)) return e;
        if (xcb_connection_has_error(c)) return nullptr;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return nullptr;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

// Reads the whole property and deletes it: for a piecewise transfer, that asks for the
// next piece.
Property take(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property) {
    auto cookie = xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, most / 4);
    return Property{xcb_get_property_reply(c, cookie, nullptr)};
}

QByteArray bytes_of(xcb_get_property_reply_t *reply) {
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                      xcb_get_property_value_length(reply));
}

}  // namespace

std::unique_ptr<SelectionReader> SelectionReader::open() {
    int number = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<SelectionReader> reader(new SelectionReader());
    reader->connection_ = c;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && screens.rem > 1; ++i) xcb_screen_next(&screens);
    reader->window_ = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, reader->window_, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    reader->clipboard_ = reader->atom("CLIPBOARD");
    reader->property_ = reader->atom("MAVROLE_CLIPBOARD");
    reader->incr_ = reader->atom("INCR");
    if (!reader->clipboard_ || !reader->property_ || !reader->incr_) return nullptr;
    return reader;
}

SelectionReader::~SelectionReader() {
    if (connection_) xcb_disconnect(connection_);
}

std::uint32_t SelectionReader::atom(const std::string &name) {
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    std::unique_ptr<xcb_intern_atom_reply_t, Freed> reply{
        xcb_intern_atom_reply(connection_, cookie, nullptr)};
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::optional<QByteArray> SelectionReader::read(const std::string &type, std::chrono::milliseconds limit) {
    xcb_connection_t *c = connection_;
    const xcb_atom_t target = atom(type);
    if (target == XCB_ATOM_NONE) return std::nullopt;
    const auto deadline = Clock::now() + limit;
    xcb_delete_property(c, window_, property_);
    xcb_convert_selection(c, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(c);

    Event notified = wait_for(c, deadline, [&](const xcb_generic_event_t &e) {
        return (e.response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
               reinterpret_cast<const xcb_selection_notify_event_t &>(e).requestor == window_;
    });
    if (!notified || reinterpret_cast<xcb_selection_notify_event_t *>(notified.get())->property == XCB_NONE)
        return std::nullopt;
    Property first = take(c, window_, property_);
    if (!first) return std::nullopt;
    if (first->type != incr_) return bytes_of(first.get());

    // Piece by piece: taking the INCR note asked for the first piece, an empty one ends.
    xcb_flush(c);
    QByteArray whole;
    while (true) {
        Event piece = wait_for(c, deadline, [&](const xcb_generic_event_t &e) {
            if ((e.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
            const auto &p = reinterpret_cast<const xcb_property_notify_event_t &>(e);
            return p.window == window_ && p.atom == property_ && p.state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!piece) return std::nullopt;
        Property value = take(c, window_, property_);
        xcb_flush(c);
        if (!value) return std::nullopt;
        const int length = xcb_get_property_value_length(value.get());
        if (length == 0) return whole;
        if (whole.size() + length > most) return std::nullopt;
        whole.append(static_cast<const char *>(xcb_get_property_value(value.get())), length);
    }
}

}  // namespace clipboard
