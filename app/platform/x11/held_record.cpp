#include "platform/x11/held_record.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <optional>

namespace platform::x11 {
namespace {

// The owner, then the keys and the buttons as eight 32-bit words each.
constexpr int words = 8;
constexpr int record_length = 1 + 2 * words;

Atom record_atom(Display *dpy) { return XInternAtom(dpy, "_MAVROLE_HELD_INPUT", False); }

void put(const std::bitset<256> &bits, long *out) {
    for (int w = 0; w < words; ++w) {
        unsigned long word = 0;
        for (int b = 0; b < 32; ++b)
            if (bits[static_cast<std::size_t>(w * 32 + b)]) word |= 1ul << b;
        out[w] = static_cast<long>(word);
    }
}

void get(const unsigned long *in, std::bitset<256> &bits) {
    for (int w = 0; w < words; ++w)
        for (int b = 0; b < 32; ++b)
            if (in[w] & (1ul << b)) bits[static_cast<std::size_t>(w * 32 + b)] = true;
}

std::optional<HeldInput> read_held(Display *dpy, Atom atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, record_length, False,
                                          XA_CARDINAL, &type, &format, &count, &after, &data);
    std::optional<HeldInput> held;
    if (status == Success && type == XA_CARDINAL && format == 32 && count == record_length) {
        // Format 32 arrives as longs, whatever their size.
        const auto *v = reinterpret_cast<const unsigned long *>(data);
        held.emplace();
        held->owner = v[0];
        get(v + 1, held->keys);
        get(v + 1 + words, held->buttons);
    }
    if (data) XFree(data);
    return held;
}

}  // namespace

void record_held(Display *dpy, const HeldInput &held) {
    long data[record_length];
    data[0] = static_cast<long>(held.owner);
    put(held.keys, data + 1);
    put(held.buttons, data + 1 + words);
    XChangeProperty(dpy, DefaultRootWindow(dpy), record_atom(dpy), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(data), record_length);
}

bool window_exists(Display *dpy, unsigned long window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) found = children[i] == window;
    if (children) XFree(children);
    return found;
}

int release_held(Display *dpy, unsigned long owner) {
    const Atom atom = record_atom(dpy);
    const auto held = read_held(dpy, atom);
    if (!held) return 0;
    if (owner ? held->owner != owner : window_exists(dpy, held->owner)) return 0;
    // The server drops the release of a key or button that is not down.
    int released = 0;
    for (unsigned kc = 8; kc < 256; ++kc)
        if (held->keys[kc]) {
            XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
            ++released;
        }
    for (unsigned b = 1; b < 256; ++b)
        if (held->buttons[b]) {
            XTestFakeButtonEvent(dpy, b, False, CurrentTime);
            ++released;
        }
    XDeleteProperty(dpy, DefaultRootWindow(dpy), atom);
    XSync(dpy, False);
    return released;
}

}  // namespace platform::x11
