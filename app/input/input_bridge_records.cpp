// Captured events become input records with HID usages and modifier bits; the key
// state keeps the records consistent on the driven peer.
#include <cmath>

#include "input/hid_key_map.h"
#include "input/input_bridge.h"

namespace input {

using arrangement::Point;
namespace type = platform::event_type;

namespace {

struct SideBit {
    std::uint32_t usage;
    std::uint32_t bit;
};
constexpr SideBit side_bits[] = {
    {0xE0, 0x400}, {0xE1, 0x100}, {0xE2, 0x1000}, {0xE3, 0x4000},
    {0xE4, 0x800}, {0xE5, 0x200}, {0xE6, 0x2000}, {0xE7, 0x8000},
};

bool is_modifier_usage(std::uint32_t usage) { return usage >= 0xE0 && usage <= 0xE7; }

}  // namespace

std::uint32_t InputBridge::canonical_modifiers(std::uint64_t flags) const {
    std::uint32_t m = 0;
    if (flags & 0x20000) m |= 0x1;
    if (flags & 0x40000) m |= 0x2;
    if (flags & 0x80000) m |= 0x4;
    if (flags & 0x100000) m |= 0x8;
    if (flags & 0x10000) m |= 0x10;
    for (const auto &s : side_bits)
        if (pressedModifierUsages_.count(s.usage)) m |= s.bit;
    return m;
}

std::optional<bool> InputBridge::modifier_is_down(std::uint16_t code, std::uint64_t flags) {
    std::uint64_t bit = 0;
    switch (code) {
    case 0x36: bit = 0x10; break;
    case 0x37: bit = 0x08; break;
    case 0x38: bit = 0x02; break;
    case 0x3A: bit = 0x20; break;
    case 0x3B: bit = 0x01; break;
    case 0x3C: bit = 0x04; break;
    case 0x3D: bit = 0x40; break;
    case 0x3E: bit = 0x2000; break;
    default: return std::nullopt;
    }
    return (flags & bit) != 0;
}

void InputBridge::synchronize_modifier_state() {
    pressedModifierUsages_.clear();
    const auto down = p_.tap.keys_down();
    for (auto code : modifierKeyCodes)
        if (down.count(code))
            if (auto usage = HIDKeyMap::mac_to_hid(code)) pressedModifierUsages_.insert(*usage);
}

std::vector<QxInputEvent> InputBridge::make_inputs(const platform::TapEvent &event, Point delta,
                                                   Point position) {
    std::vector<QxInputEvent> out;
    auto record = [&](std::uint32_t kind) {
        QxInputEvent r{};
        r.kind = kind;
        r.x = position.x;
        r.y = position.y;
        return r;
    };
    auto finish = [&](QxInputEvent r) {
        r.modifiers = canonical_modifiers(event.flags);
        r.buttons = pressedButtons_;
        out.push_back(r);
    };

    switch (event.type) {
    case type::left_down:
    case type::right_down:
    case type::other_down: {
        if (event.button < 32) pressedButtons_ |= 1u << event.button;
        auto r = record(2);
        r.code = event.button + 1;
        finish(r);
        break;
    }
    case type::left_up:
    case type::right_up:
    case type::other_up: {
        if (event.button > 31 || !(pressedButtons_ & (1u << event.button))) break;
        pressedButtons_ &= ~(1u << event.button);
        auto r = record(3);
        r.code = event.button + 1;
        finish(r);
        break;
    }
    case type::mouse_moved:
    case type::left_dragged:
    case type::right_dragged:
    case type::other_dragged: {
        auto r = record(1);
        r.delta_x = delta.x;
        r.delta_y = delta.y;
        finish(r);
        break;
    }
    case type::key_down: {
        const auto usage = HIDKeyMap::mac_to_hid(event.key_code);
        if (!usage || staleKeys_.count(*usage)) break;
        pressedKeys_.insert(*usage);
        auto r = record(5);
        r.code = *usage;
        r.key_symbol = event.unicode;
        r.flags = r.repeat_count = event.autorepeat ? 1 : 0;
        finish(r);
        break;
    }
    case type::key_up: {
        const auto usage = HIDKeyMap::mac_to_hid(event.key_code);
        if (!usage) break;
        if (staleKeys_.erase(*usage)) break;
        pressedKeys_.erase(*usage);
        auto r = record(6);
        r.code = *usage;
        r.flags = r.repeat_count = event.autorepeat ? 1 : 0;
        finish(r);
        break;
    }
    case type::flags_changed: {
        if (event.key_code == 0x39) {
            for (std::uint32_t kind : {5u, 6u}) {
                auto r = record(kind);
                r.code = 0x39;
                r.modifiers = canonical_modifiers(event.flags);
                out.push_back(r);  // buttons 0 in the Caps Lock pair
            }
            break;
        }
        const auto down = modifier_is_down(event.key_code, event.flags);
        const auto usage = HIDKeyMap::mac_to_hid(event.key_code);
        if (!down || !usage) break;
        if (*down) {
            pressedModifierUsages_.insert(*usage);
            pressedKeys_.insert(*usage);
        } else {
            pressedModifierUsages_.erase(*usage);
            pressedKeys_.erase(*usage);
        }
        auto r = record(*down ? 5 : 6);
        r.code = *usage;
        finish(r);
        break;
    }
    case type::scroll_wheel: {
        double f = peerInput.scroll_speed;
        if (peerInput.invert_scroll) f = -f;
        auto r = record(4);
        r.scroll_x = std::trunc(event.scroll_x) * f;
        r.scroll_y = std::trunc(event.scroll_y) * f;
        if (event.continuous) r.flags = 2;
        finish(r);
        break;
    }
    default: break;
    }
    return out;
}

void InputBridge::hand_over_held_keys() {
    auto held = std::move(pressedKeys_);
    pressedKeys_.clear();
    const std::uint32_t modifiers = canonical_modifiers(p_.tap.flags_state());
    for (auto usage : held) {
        if (!is_modifier_usage(usage)) {
            staleKeys_.insert(usage);
            continue;
        }
        pressedKeys_.insert(usage);
        QxInputEvent r{};
        r.kind = 5;
        r.code = usage;
        r.modifiers = modifiers;
        send_record(r);
    }
}

}  // namespace input
