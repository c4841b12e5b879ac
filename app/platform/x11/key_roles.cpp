#include "platform/x11/key_roles.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>

#include "platform/x11/keycodes.h"

namespace platform::x11 {
namespace {

constexpr std::int16_t menu = 0x100 + 0x65;  // the program's code of Menu (input/hid_key_map.h)
constexpr std::int16_t by_place = -1, nothing = -2;

bool modifier_or_caps(std::uint16_t code) { return code == caps_lock_key || modifier_key(code); }

// The Mac code of the modifier or Caps Lock a keysym is; -1 for any other keysym.
std::int16_t role_of(KeySym sym) {
    switch (sym) {
    case XK_Shift_L: return 0x38;
    case XK_Shift_R: return 0x3C;
    case XK_Control_L: return 0x3B;
    case XK_Control_R: return 0x3E;
    case XK_Alt_L:
    case XK_Meta_L: return 0x3A;
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch: return 0x3D;
    case XK_Super_L:
    case XK_Hyper_L: return 0x37;
    case XK_Super_R:
    case XK_Hyper_R: return 0x36;
    case XK_Caps_Lock: return caps_lock_key;
    default: return by_place;
    }
}

// A modifier's or Caps Lock's place made an ordinary key (caps:escape, say): the key it types
// where that has a place of its own; anything else sends nothing rather than a modifier.
std::int16_t plain_key_on_a_modifier_place(KeySym sym) {
    switch (sym) {
    case XK_Escape: return 0x35;
    case XK_BackSpace: return 0x33;
    case XK_Menu: return menu;
    default: return nothing;
    }
}

}  // namespace

KeyRoles::KeyRoles(Display *dpy) : dpy_(dpy) {
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(dpy_, &opcode, &xkb_event_, &error, &major, &minor)) {
        xkb_event_ = -1;
        return;
    }
    // Without these, an XKB client hears of a new keymap from no event at all.
    const unsigned changes = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(dpy_, XkbUseCoreKbd, changes, changes);
}

void KeyRoles::note(const XEvent &e) {
    if (e.type == MappingNotify) {
        XMappingEvent mapping = e.xmapping;
        XRefreshKeyboardMapping(&mapping);
        stale_ = true;
    } else if (xkb_event_ >= 0 && e.type == xkb_event_) {
        const auto &xkb = reinterpret_cast<const XkbAnyEvent &>(e);
        if (xkb.xkb_type == XkbMapNotify || xkb.xkb_type == XkbNewKeyboardNotify) stale_ = true;
    }
}

void KeyRoles::read() {
    stale_ = false;
    role_.fill(by_place);
    masks_.fill(0);
    spare_.reset();
    std::array<bool, 256> empty{};
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(dpy_, &min, &max);
    if (KeySym *syms = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(min), max - min + 1, &per)) {
        for (int kc = min; kc <= max && per > 0; ++kc) {
            empty[static_cast<std::size_t>(kc)] = std::all_of(
                syms + (kc - min) * per, syms + (kc - min + 1) * per, [](KeySym s) { return s == NoSymbol; });
            const KeySym sym = syms[(kc - min) * per];  // group 1, level 1
            std::int16_t role = role_of(sym);
            const auto place = x_keycode_to_mac(static_cast<std::uint8_t>(kc));
            if (role == by_place && place && modifier_or_caps(*place))
                role = plain_key_on_a_modifier_place(sym);
            role_[static_cast<std::size_t>(kc)] = role;
        }
        XFree(syms);
    }
    if (XModifierKeymap *map = XGetModifierMapping(dpy_)) {
        for (int i = 0; i < 8 * map->max_keypermod; ++i)
            if (map->modifiermap[i])
                masks_[map->modifiermap[i]] |= std::uint8_t(1u << (i / map->max_keypermod));
        XFreeModifiermap(map);
    }
    for (int kc = max; kc >= min; --kc)
        if (empty[static_cast<std::size_t>(kc)] && !masks_[static_cast<std::size_t>(kc)]) {
            spare_ = static_cast<std::uint8_t>(kc);
            break;
        }
}

std::optional<std::uint8_t> KeyRoles::spare_keycode() {
    if (stale_) read();
    return spare_;
}

std::optional<std::uint16_t> KeyRoles::key_code(int keycode) {
    if (keycode < 0 || keycode > 255) return std::nullopt;
    if (stale_) read();
    const std::int16_t role = role_[static_cast<std::size_t>(keycode)];
    if (role == nothing) return std::nullopt;
    if (role != by_place) return static_cast<std::uint16_t>(role);
    return x_keycode_to_mac(static_cast<std::uint8_t>(keycode));
}

std::optional<std::uint8_t> KeyRoles::keycode_for(std::uint16_t code) {
    const auto place = mac_to_x_keycode(code);
    if (!modifier_or_caps(code)) return place;
    if (stale_) read();
    if (place && role_[*place] == code) return place;
    for (int kc = 8; kc < 256; ++kc)
        if (role_[static_cast<std::size_t>(kc)] == code) return static_cast<std::uint8_t>(kc);
    return place;
}

bool KeyRoles::modifier(int keycode) {
    if (keycode < 0 || keycode > 255) return false;
    if (stale_) read();
    const std::int16_t role = role_[static_cast<std::size_t>(keycode)];
    return masks_[static_cast<std::size_t>(keycode)] != 0 ||
           (role >= 0 && modifier_or_caps(static_cast<std::uint16_t>(role)));
}

unsigned KeyRoles::modifier_mask(int keycode) {
    if (keycode < 0 || keycode > 255) return 0;
    if (stale_) read();
    return masks_[static_cast<std::size_t>(keycode)];
}

}  // namespace platform::x11
