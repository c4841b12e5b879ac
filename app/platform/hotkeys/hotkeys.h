// System-wide hot keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// Modifier masks of a hot key (the classic Mac event manager's bits).
namespace hotkey_modifiers {
inline constexpr std::uint32_t command = 0x100, shift = 0x200, option = 0x800, control = 0x1000;
}

// Status of a registration: 0 registered, otherwise why not.
namespace hotkey_status {
inline constexpr int ok = 0;
inline constexpr int taken = -9878;      // another program holds the combination
inline constexpr int unavailable = -50;  // no key for the code, or no display
}  // namespace hotkey_status

struct HotkeyId {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
};

class Hotkeys {
public:
    using Ref = std::uint64_t;
    virtual ~Hotkeys() = default;
    // Installs the handler that receives every pressed hot key; answers false when
    // it cannot. Installing again replaces it.
    virtual bool install_handler(std::function<int(HotkeyId)> handler) = 0;
    virtual bool handler_installed() const = 0;
    virtual void remove_handler() = 0;
    // Registers mac_code with the modifiers; answers the status and, on success, a ref.
    virtual int register_key(std::uint16_t mac_code, std::uint32_t modifiers, HotkeyId id,
                             std::optional<Ref> &ref) = 0;
    virtual void unregister_key(Ref ref) = 0;
};

}  // namespace platform
