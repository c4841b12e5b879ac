// What a peer's super, control and alt keys become on this device.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "mavrole_core.h"

namespace remap {

enum class Modifier : std::uint8_t { Control = 0, Super = 1, Alt = 2, Shift = 3, None = 4 };

// "control", "super", "alt", "shift", "none".
const char *modifier_name(Modifier modifier);
std::optional<Modifier> modifier_from_name(std::string_view name);

struct ModifierMap {
    Modifier super = Modifier::Super;
    Modifier control = Modifier::Control;
    Modifier alt = Modifier::Alt;

    bool operator==(const ModifierMap &) const = default;
    bool is_identity() const { return *this == ModifierMap{}; }

    // Rewrites a record's modifier key and bits in place; false when the key is mapped to none
    // and the record must not be replayed.
    bool apply(QxInputEvent &event) const;

    // The configured map between a Mac and another desktop or mobile platform, else identity.
    static ModifierMap between(const ModifierMap &configured, std::string_view a, std::string_view b);
};

}  // namespace remap
