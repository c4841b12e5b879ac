#include "platform/hotkeys/x11_hotkeys.h"

#include <X11/Xlib.h>

#include "platform/x11/keycodes.h"

namespace platform {
namespace {

// Caps Lock and Num Lock must not keep a hot key from firing: each grab is made
// with every combination of the two.
constexpr unsigned lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned ignored = LockMask | Mod2Mask;

unsigned x_modifiers(std::uint32_t mods) {
    unsigned m = 0;
    if (mods & hotkey_modifiers::control) m |= ControlMask;
    if (mods & hotkey_modifiers::option) m |= Mod1Mask;
    if (mods & hotkey_modifiers::shift) m |= ShiftMask;
    if (mods & hotkey_modifiers::command) m |= Mod4Mask;
    return m;
}

}  // namespace

X11Hotkeys::X11Hotkeys(x11::Connection &conn) : conn_(conn) {
    conn_.on_event("hotkeys", [this](XEvent &e) {
        // While capturing, every key comes to the grab; the tap handles the chords.
        if (e.type != KeyPress || conn_.grabbed() || !handler_) return;
        for (const auto &[ref, g] : grabs_) {
            if (static_cast<int>(e.xkey.keycode) == g.keycode && (e.xkey.state & ~ignored & 0xFF) == g.mods) {
                handler_(g.id);
                return;
            }
        }
    });
}

X11Hotkeys::~X11Hotkeys() {
    conn_.on_event("hotkeys", nullptr);
    for (const auto &[ref, g] : grabs_) ungrab(g);
    conn_.flush();
}

bool X11Hotkeys::install_handler(std::function<int(HotkeyId)> handler) {
    handler_ = std::move(handler);
    return true;
}

void X11Hotkeys::ungrab(const Grab &g) {
    if (!conn_.alive()) return;
    for (unsigned v : lock_variants) XUngrabKey(conn_.display(), g.keycode, g.mods | v, conn_.root());
}

int X11Hotkeys::register_key(std::uint16_t mac_code, std::uint32_t modifiers, HotkeyId id,
                             std::optional<Ref> &ref) {
    const auto kc = x11::mac_to_x_keycode(mac_code);
    if (!kc || !conn_.alive()) return hotkey_status::unavailable;
    const Grab g{*kc, x_modifiers(modifiers), id};
    const int error = conn_.checked([&] {
        for (unsigned v : lock_variants)
            XGrabKey(conn_.display(), g.keycode, g.mods | v, conn_.root(), False, GrabModeAsync,
                     GrabModeAsync);
    });
    if (error != 0) {
        // Some variants may have been granted: take them back.
        ungrab(g);
        conn_.flush();
        return error == BadAccess ? hotkey_status::taken : hotkey_status::unavailable;
    }
    ref = next_++;
    grabs_.emplace(*ref, g);
    return hotkey_status::ok;
}

void X11Hotkeys::unregister_key(Ref ref) {
    auto it = grabs_.find(ref);
    if (it == grabs_.end()) return;
    ungrab(it->second);
    conn_.flush();
    grabs_.erase(it);
}

}  // namespace platform
