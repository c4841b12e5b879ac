#include "clipboard/selection_reader.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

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

// What a property held: its type and bytes.
struct Taken {
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray bytes;
};

// Properties are read this much at a time: the X server answers one request at a time,
// and a megabyte in one reply held up the input it delivers meanwhile by tens of
// milliseconds.
constexpr std::uint32_t slice_bytes = 64 << 10;

// Reads the whole property, slice by slice, and deletes it with the last slice: for a
// piecewise transfer, that asks for the next piece.
std::optional<Taken> take(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property) {
    Taken taken;
    std::uint32_t offset = 0;  // in 32-bit units, as the protocol counts
    while (true) {
        auto cookie =
            xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, slice_bytes / 4);
        Property reply{xcb_get_property_reply(c, cookie, nullptr)};
        if (!reply) return std::nullopt;
        taken.type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        if (taken.bytes.size() + length > most) return std::nullopt;
        taken.bytes.append(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
        if (reply->bytes_after == 0) return taken;
        if (length == 0 || length % 4 != 0) return std::nullopt;  // a server that does not count as asked
        offset += static_cast<std::uint32_t>(length) / 4;
    }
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
    auto first = take(c, window_, property_);
    if (!first) return std::nullopt;
    if (first->type != incr_) return std::move(first->bytes);

    // Piece by piece: taking the INCR note asked for the first piece, an empty one ends.
    // The note holds the least size of the whole: room for it is made once.
    xcb_flush(c);
    QByteArray whole;
    if (first->bytes.size() == 4) {
        std::uint32_t hint = 0;
        std::memcpy(&hint, first->bytes.constData(), sizeof hint);
        whole.reserve(static_cast<qsizetype>(std::min<std::uint64_t>(hint, most)));
    }
    while (true) {
        Event piece = wait_for(c, deadline, [&](const xcb_generic_event_t &e) {
            if ((e.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
            const auto &p = reinterpret_cast<const xcb_property_notify_event_t &>(e);
            return p.window == window_ && p.atom == property_ && p.state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!piece) return std::nullopt;
        auto value = take(c, window_, property_);
        xcb_flush(c);
        if (!value) return std::nullopt;
        if (value->bytes.isEmpty()) return whole;
        if (whole.size() + value->bytes.size() > most) return std::nullopt;
        whole.append(value->bytes);
    }
}

std::optional<std::vector<std::string>> SelectionReader::targets(std::chrono::milliseconds limit) {
    auto bytes = read("TARGETS", limit);
    if (!bytes) return std::nullopt;
    const auto count = static_cast<std::size_t>(bytes->size()) / sizeof(xcb_atom_t);
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        xcb_atom_t atom = XCB_ATOM_NONE;
        std::memcpy(&atom, bytes->constData() + i * sizeof atom, sizeof atom);
        cookies.push_back(xcb_get_atom_name(connection_, atom));
    }
    std::vector<std::string> names;
    for (auto cookie : cookies) {
        std::unique_ptr<xcb_get_atom_name_reply_t, Freed> reply{
            xcb_get_atom_name_reply(connection_, cookie, nullptr)};
        if (!reply) continue;
        std::string name(xcb_get_atom_name_name(reply.get()),
                         static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace clipboard
