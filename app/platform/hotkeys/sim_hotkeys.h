// Hot keys for tests: combinations can be marked as taken by another program.
#pragma once

#include <map>
#include <set>
#include <utility>

#include "platform/hotkeys/hotkeys.h"

namespace platform {

class SimHotkeys final : public Hotkeys {
public:
    struct Registered {
        std::uint16_t mac_code;
        std::uint32_t modifiers;
        HotkeyId id;
    };

    bool install_handler(std::function<int(HotkeyId)> h) override {
        handler = std::move(h);
        ++handler_installs;
        return true;
    }
    bool handler_installed() const override { return static_cast<bool>(handler); }
    void remove_handler() override { handler = nullptr; }
    int register_key(std::uint16_t code, std::uint32_t mods, HotkeyId id, std::optional<Ref> &ref) override {
        if (refuse_all) return hotkey_status::unavailable;
        if (taken.count({code, mods})) return hotkey_status::taken;
        ref = next++;
        keys.emplace(*ref, Registered{code, mods, id});
        return hotkey_status::ok;
    }
    void unregister_key(Ref ref) override { keys.erase(ref); }

    // Presses a registered combination; answers the handler's status, or none when
    // nothing is registered for it.
    std::optional<int> press(std::uint16_t code, std::uint32_t mods) {
        for (const auto &[r, k] : keys)
            if (k.mac_code == code && k.modifiers == mods && handler) return handler(k.id);
        return std::nullopt;
    }

    std::function<int(HotkeyId)> handler;
    int handler_installs = 0;
    std::map<Ref, Registered> keys;
    std::set<std::pair<std::uint16_t, std::uint32_t>> taken;
    Ref next = 1;
    bool refuse_all = false;
};

}  // namespace platform
