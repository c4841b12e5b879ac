#include "input/switch_hotkeys.h"

#include "input/log.h"

namespace input {

namespace mods = platform::hotkey_modifiers;

const SwitchHotkeys::Arrow SwitchHotkeys::arrows[4] = {
    {123, arrangement::Side::left},
    {124, arrangement::Side::right},
    {125, arrangement::Side::bottom},
    {126, arrangement::Side::top},
};

namespace {
constexpr std::uint16_t key_l = 37;
constexpr std::uint32_t lock_id = 4;
}  // namespace

// Every chord holds Super (the command bit) besides: without it each one is a desktop's own
// (Ctrl+Alt+arrows switch workspaces, Ctrl+Alt+Shift+arrows move a window there, Ctrl+Alt+L
// locks the screen), taken at home and owed to the driven computer while driving.
std::uint32_t chord_mask(SwitchModifiers chord) {
    switch (chord) {
    case SwitchModifiers::controlAltShift: return mods::control | mods::option | mods::shift | mods::command;
    case SwitchModifiers::controlAlt: return mods::control | mods::option | mods::command;
    }
    return 0;
}

SwitchHotkeys::~SwitchHotkeys() {
    unregister();
    if (keys_.handler_installed()) keys_.remove_handler();
}

void SwitchHotkeys::unregister() {
    for (auto ref : hotKeys_) keys_.unregister_key(ref);
    hotKeys_.clear();
}

bool SwitchHotkeys::register_hotkeys(std::optional<SwitchModifiers> chord, bool lockEnabled) {
    unregister();
    bool ok = true;
    if (!chord && !lockEnabled) return true;
    if (!keys_.handler_installed())
        keys_.install_handler([this](platform::HotkeyId id) { return handle(&id); });
    if (lockEnabled) {
        std::optional<platform::Hotkeys::Ref> ref;
        const int status = keys_.register_key(key_l, mods::control | mods::option | mods::command,
                                              {signature, lock_id}, ref);
        if (status == platform::hotkey_status::ok && ref)
            hotKeys_.push_back(*ref);
        else
            ok = false;
    }
    if (!chord) return ok;
    for (std::uint32_t id = 0; id < 4; ++id) {
        std::optional<platform::Hotkeys::Ref> ref;
        const int status = keys_.register_key(arrows[id].keyCode, chord_mask(*chord), {signature, id}, ref);
        if (status == platform::hotkey_status::ok && ref) {
            hotKeys_.push_back(*ref);
        } else {
            qCCritical(input_log, "cannot register switch shortcut %ld: %d", static_cast<long>(id), status);
            ok = false;
        }
    }
    return ok;
}

int SwitchHotkeys::handle(const platform::HotkeyId *id) {
    if (!id || id->signature != signature) return eventNotHandledErr;
    fire(id->id);
    return 0;
}

void SwitchHotkeys::fire(std::uint32_t id) {
    if (id == lock_id) {
        if (togglePointerLock) togglePointerLock();
    } else if (id < 4) {
        if (pressed) pressed(arrows[id].side);
    }
}

}  // namespace input
