#include "platform/x11/held_record.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <sys/random.h>

#include <optional>
#include <random>

namespace platform::x11 {
namespace {

// The owner, the run's token as two 32-bit words (low first), then the keys and the buttons
// as eight 32-bit words each.
constexpr int words = 8;
constexpr int run_length = 2;
constexpr int record_length = 1 + run_length + 2 * words;

Atom record_atom(Display *dpy) { return XInternAtom(dpy, "_MAVROLE_HELD_INPUT", False); }
// On the owner window: the token of the run it belongs to.
Atom run_atom(Display *dpy) { return XInternAtom(dpy, "_MAVROLE_HELD_INPUT_RUN", False); }

std::uint64_t new_token() {
    std::uint64_t token = 0;
    while (token == 0)
        if (getrandom(&token, sizeof token, 0) != static_cast<ssize_t>(sizeof token))
            token = (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
    return token;
}

void put_run(std::uint64_t run, long *out) {
    out[0] = static_cast<long>(run & 0xFFFFFFFFu);
    out[1] = static_cast<long>(run >> 32);
}

std::uint64_t get_run(const unsigned long *in) {
    return (in[0] & 0xFFFFFFFFu) | (static_cast<std::uint64_t>(in[1] & 0xFFFFFFFFu) << 32);
}

// A CARDINAL property of `length` 32-bit words; none when absent, of another form or when
// the window does not exist.
template <typename Read>
bool read_words(Display *dpy, unsigned long window, Atom atom, unsigned long length, Read read) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(dpy, window, atom, 0, static_cast<long>(length), False, XA_CARDINAL,
                                          &type, &format, &count, &after, &data);
    const bool ok = status == Success && type == XA_CARDINAL && format == 32 && count == length && after == 0;
    // Format 32 arrives as longs, whatever their size.
    if (ok) read(reinterpret_cast<const unsigned long *>(data));
    if (data) XFree(data);
    return ok;
}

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
    std::optional<HeldInput> held;
    read_words(dpy, DefaultRootWindow(dpy), atom, record_length, [&](const unsigned long *v) {
        held.emplace();
        held->owner = v[0];
        held->run = get_run(v + 1);
        get(v + 1 + run_length, held->keys);
        get(v + 1 + run_length + words, held->buttons);
    });
    return held;
}

}  // namespace

HeldInput start_run(Display *dpy, unsigned long owner) {
    HeldInput held;
    held.owner = owner;
    held.run = new_token();
    long data[run_length];
    put_run(held.run, data);
    XChangeProperty(dpy, owner, run_atom(dpy), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(data), run_length);
    return held;
}

void record_held(Display *dpy, const HeldInput &held) {
    long data[record_length];
    data[0] = static_cast<long>(held.owner);
    put_run(held.run, data + 1);
    put(held.keys, data + 1 + run_length);
    put(held.buttons, data + 1 + run_length + words);
    XChangeProperty(dpy, DefaultRootWindow(dpy), record_atom(dpy), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(data), record_length);
}

// The window carries the token from before the run's first record: a window without it, or
// with another, is not the run's but another client's that got the same id.
bool run_alive(Display *dpy, unsigned long owner, std::uint64_t run) {
    std::uint64_t carried = 0;
    return read_words(dpy, owner, run_atom(dpy), run_length,
                      [&](const unsigned long *v) { carried = get_run(v); }) &&
           carried == run;
}

int release_held(Display *dpy, std::uint64_t run) {
    const Atom atom = record_atom(dpy);
    const auto held = read_held(dpy, atom);
    if (!held) return 0;
    if (run ? held->run != run : run_alive(dpy, held->owner, held->run)) return 0;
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
