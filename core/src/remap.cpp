#include "remap.h"

namespace remap {
namespace {

struct Group {
    std::uint32_t left_key, right_key;
    std::uint32_t generic_bit, left_bit, right_bit;
};

// Indexed by Modifier: control, super, alt, shift.
constexpr Group groups[] = {
    {0xE0, 0xE4, 0x02, 0x0400, 0x0800},
    {0xE3, 0xE7, 0x08, 0x4000, 0x8000},
    {0xE2, 0xE6, 0x04, 0x1000, 0x2000},
    {0xE1, 0xE5, 0x01, 0x0100, 0x0200},
};

const Group &group(Modifier m) { return groups[static_cast<int>(m)]; }

constexpr std::uint32_t remapped_bits =
    0x02 | 0x0400 | 0x0800 | 0x08 | 0x4000 | 0x8000 | 0x04 | 0x1000 | 0x2000;

}  // namespace

const char *modifier_name(Modifier modifier) {
    switch (modifier) {
    case Modifier::Control: return "control";
    case Modifier::Super: return "super";
    case Modifier::Alt: return "alt";
    case Modifier::Shift: return "shift";
    case Modifier::None: return "none";
    }
    return "none";
}

std::optional<Modifier> modifier_from_name(std::string_view name) {
    for (Modifier m : {Modifier::Control, Modifier::Super, Modifier::Alt, Modifier::Shift, Modifier::None})
        if (name == modifier_name(m)) return m;
    return std::nullopt;
}

bool ModifierMap::apply(QxInputEvent &event) const {
    if (is_identity()) return true;
    const std::pair<Modifier, Modifier> sources[] = {
        {Modifier::Super, super}, {Modifier::Control, control}, {Modifier::Alt, alt}};

    if (event.kind == 5 || event.kind == 6) {
        for (auto [source, target] : sources) {
            const Group &from = group(source);
            if (event.code != from.left_key && event.code != from.right_key) continue;
            if (target == Modifier::None) return false;
            bool left = event.code == from.left_key;
            event.code = left ? group(target).left_key : group(target).right_key;
            break;
        }
    }

    std::uint32_t incoming = event.modifiers;
    std::uint32_t out = incoming & ~remapped_bits;
    for (auto [source, target] : sources) {
        if (target == Modifier::None) continue;
        const Group &from = group(source);
        const Group &to = group(target);
        if (incoming & from.generic_bit) out |= to.generic_bit;
        if (incoming & from.left_bit) out |= to.left_bit;
        if (incoming & from.right_bit) out |= to.right_bit;
    }
    event.modifiers = out;
    return true;
}

ModifierMap ModifierMap::between(const ModifierMap &configured, std::string_view a, std::string_view b) {
    auto other = [](std::string_view p) { return p == "windows" || p == "linux" || p == "android"; };
    if ((a == "macos" && other(b)) || (b == "macos" && other(a))) return configured;
    return ModifierMap{};
}

}  // namespace remap
