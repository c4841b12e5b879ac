// System-wide switch shortcuts: an arrow with the chosen chord moves control to the
// device toward that side; Ctrl+Alt+Super+L toggles the pointer lock. The chords are
// Ctrl+Alt+Shift+Super and Ctrl+Alt+Super: the desktops own them without Super.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "arrangement/geometry.h"
#include "input/peer_input.h"
#include "platform/hotkeys/hotkeys.h"

namespace input {

class SwitchHotkeys {
public:
    static constexpr std::uint32_t signature = 0x5158484B;  // "QXHK"
    static constexpr int eventNotHandledErr = -9874;

    explicit SwitchHotkeys(platform::Hotkeys &keys) : keys_(keys) {}
    ~SwitchHotkeys();
    SwitchHotkeys(const SwitchHotkeys &) = delete;
    SwitchHotkeys &operator=(const SwitchHotkeys &) = delete;

    std::function<void(arrangement::Side)> pressed;
    std::function<void()> togglePointerLock;

    // Replaces every registration; true when everything asked for was registered.
    bool register_hotkeys(std::optional<SwitchModifiers> chord, bool lockEnabled);
    void unregister();
    // The handler the platform calls for a pressed hot key.
    int handle(const platform::HotkeyId *id);
    void fire(std::uint32_t id);

    std::size_t registered() const { return hotKeys_.size(); }

    struct Arrow {
        std::uint16_t keyCode;
        arrangement::Side side;
    };
    static const Arrow arrows[4];

private:
    platform::Hotkeys &keys_;
    std::vector<platform::Hotkeys::Ref> hotKeys_;
};

std::uint32_t chord_mask(SwitchModifiers chord);

}  // namespace input
