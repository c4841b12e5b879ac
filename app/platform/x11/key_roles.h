// What this X server's keymap makes of its keys: which are modifiers (Shift, Control, Alt,
// Super, AltGr) and Caps Lock, wherever they sit. Keys travel by their place on the keyboard
// (keycodes.h), except these: a key the keymap makes a modifier is that modifier's key,
// whatever its place, so that Caps Lock made a Control (ctrl:nocaps), Alt and Super swapped
// or Control and Alt swapped act as the modifier they are here on the computer driven, as a
// modifier-key setting does. AltGr (ISO_Level3_Shift) counts as the right Alt.
//
// Read from the server when first asked and again after the keymap changed (setxkbmap, a
// desktop's keyboard settings), which `note` is told of.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

typedef struct _XDisplay Display;
union _XEvent;

namespace platform::x11 {

class KeyRoles {
public:
    explicit KeyRoles(Display *dpy);

    // Sees every event of the connection; a change of the keymap makes it read again.
    void note(const _XEvent &e);

    // The Mac key code a keycode acts as: the modifier or Caps Lock the keymap makes it, or
    // else the key of its place (none for a key without one).
    std::optional<std::uint16_t> key_code(int keycode);
    // The keycode to press for a key code: for a modifier or Caps Lock, a key the keymap
    // makes that (its own place first), or else its place.
    std::optional<std::uint8_t> keycode_for(std::uint16_t code);
    // Whether the keycode is a modifier or Caps Lock, or in the server's modifier map (Num
    // Lock and Mode_switch too).
    bool modifier(int keycode);
    // The modifier bits (ShiftMask ... Mod5Mask) the server's modifier map gives the keycode.
    unsigned modifier_mask(int keycode);
    // A keycode the keymap gives nothing (no keysym, no modifier): pressed, it types nothing
    // and changes no state. None when every keycode has something.
    std::optional<std::uint8_t> spare_keycode();

private:
    void read();
    Display *dpy_;
    int xkb_event_ = -1;
    bool stale_ = true;
    // By keycode, the Mac code of the modifier or Caps Lock it is, -1 for none.
    std::array<std::int16_t, 256> role_{};
    std::array<std::uint8_t, 256> masks_{};
    std::optional<std::uint8_t> spare_;
};

}  // namespace platform::x11
